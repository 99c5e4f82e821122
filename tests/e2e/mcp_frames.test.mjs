// The kiv-mcp binary fed raw bytes on standard input: exact output lines,
// debug lines on standard error and exit statuses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { openSync, closeSync } from 'node:fs';

const server = process.env.KIV_MCP;
assert.ok(server, 'KIV_MCP must name the kiv-mcp binary');

function run(input, env = {}) {
  return new Promise((resolve, reject) => {
    const childEnv = { ...process.env, ...env };
    if (env.KIV_MCP_DEBUG === undefined) delete childEnv.KIV_MCP_DEBUG;
    const child = spawn(server, [], { env: childEnv });
    const out = [];
    const err = [];
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    child.on('error', reject);
    child.on('close', (status) => resolve({
      status, stdout: Buffer.concat(out).toString('utf8'), stderr: Buffer.concat(err).toString('utf8'),
    }));
    child.stdin.end(Buffer.from(input, 'utf8'));
  });
}

const framed = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
const ping = (id) => `{"jsonrpc":"2.0","id":${id},"method":"ping"}`;
const pong = (id) => `{"jsonrpc":"2.0","id":${id},"result":{}}\n`;
const parseError = '{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}}\n';

test('both framings on one stream, answers one line each', async () => {
  const r = await run(`${ping(1)}\n${framed(ping(2))}${ping('"x"')}\r\n` +
    framed('{"jsonrpc":"2.0","id":4,"method":"initialize","params":{}}'));
  assert.equal(r.status, 0);
  assert.equal(r.stderr, '');
  assert.equal(r.stdout, pong(1) + pong(2) + pong('"x"') +
    '{"jsonrpc":"2.0","id":4,"result":{"capabilities":{"tools":{"listChanged":false}},' +
    '"protocolVersion":"2025-06-18","serverInfo":{"name":"kiv-mcp","version":"1.1.0"}}}\n');
});

test('errors of the protocol', async () => {
  const r = await run([
    '{not json}',
    '{"jsonrpc":"2.0","id":1,"method":"Initialize"}',
    '{"jsonrpc":"2.0","id":2}',
    '{"jsonrpc":"2.0","method":"ping"}',
    '{"jsonrpc":"2.0","id":3,"method":"notifications/initialized"}',
    '{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"nope"}}',
  ].join('\n') + '\n');
  assert.equal(r.status, 0);
  assert.equal(r.stdout, parseError +
    '{"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}}\n' +
    '{"jsonrpc":"2.0","id":3}\n' +
    '{"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"Invalid params: unknown tool \\"nope\\""}}\n');
});

test('broken frames end the server with status 1, only a message over the cap with a word why', async () => {
  const stop = 'kiv-mcp: stopping: Content-Length 67108865 exceeds the limit of 67108864 bytes\n';
  const cases = [
    ['only another header', 'Content-Type: x\r\n\r\n', '', ''],
    ['negative length', 'Content-Length: -5\r\n\r\n', '', ''],
    ['length of letters', 'Content-Length: abc\r\n\r\n', '', ''],
    ['length above 64 MiB', 'Content-Length: 67108865\r\n\r\n{}', '', stop],
    ['body cut short', 'Content-Length: 40\r\n\r\n{"jsonrpc"', '', ''],
    // The first request is handled (and logged); the failure itself is not reported.
    ['blank line between requests', `${ping(1)}\n\n${ping(2)}\n`, pong(1), 'kiv-mcp: ping received\n'],
  ];
  for (const [name, input, stdout, stderr] of cases) {
    const r = await run(input, { KIV_MCP_DEBUG: '1' });
    assert.equal(r.status, 1, name);
    assert.equal(r.stdout, stdout, name);
    assert.equal(r.stderr, stderr, name);
  }
  // Without the debug log the reason is the one line on standard error.
  const r = await run('Content-Length: 67108865\r\n\r\n{}');
  assert.equal(r.status, 1);
  assert.equal(r.stderr, stop);
});

test('end of input ends the server normally', async () => {
  for (const input of ['', 'Content-Length: 10\r\n', 'Content-Length: 10\r\n\r\n', 'Content-Le']) {
    const r = await run(input);
    assert.equal(r.status, 0, JSON.stringify(input));
    assert.equal(r.stdout, '');
  }
});

test('debug log only with KIV_MCP_DEBUG=1', async () => {
  const input = `${ping(1)}\n{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"kiv_validate","arguments":{}}}\n`;
  for (const value of [undefined, 'true', ' 1', '']) {
    const r = await run(input, value === undefined ? {} : { KIV_MCP_DEBUG: value });
    assert.equal(r.stderr, '', String(value));
  }
  const r = await run(input, { KIV_MCP_DEBUG: '1' });
  assert.equal(r.status, 0);
  assert.equal(r.stderr, 'kiv-mcp: ping received\n' +
    'kiv-mcp: tools/call received: kiv_validate\n' +
    'kiv-mcp: tools/call completed with tool error: kiv_validate\n');
  const lines = r.stdout.trimEnd().split('\n');
  assert.equal(lines.length, 2);
  const answer = JSON.parse(lines[1]);
  assert.equal(answer.result.isError, true);
  assert.equal(answer.result.content[0].text, '{\n  "error": "provide source, path, or paths"\n}');
});

test('a failed write ends the server with status 1', async () => {
  const full = openSync('/dev/full', 'w');
  const status = await new Promise((resolve, reject) => {
    const child = spawn(server, [], { stdio: ['pipe', full, 'pipe'] });
    child.on('error', reject);
    child.on('close', resolve);
    child.stdin.end(`${ping(1)}\n${ping(2)}\n`);
  });
  closeSync(full);
  assert.equal(status, 1);
});
