// The kiv-lsp binary fed raw bytes on standard input: exact responses, the
// "server error" log line and exit statuses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';

const server = process.env.KIV_LSP;
assert.ok(server, 'KIV_LSP must name the kiv-lsp binary');

function run(input) {
  return new Promise((resolve, reject) => {
    const child = spawn(server, []);
    const out = [];
    const err = [];
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    child.on('error', reject);
    child.on('close', (status) => resolve({
      status,
      stdout: Buffer.concat(out).toString('utf8'),
      events: Buffer.concat(err).toString('utf8').split('\n').filter((l) => l !== '').map((l) => JSON.parse(l)),
    }));
    child.stdin.end(Buffer.from(input, 'utf8'));
  });
}

const framed = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
const shutdown = '{"jsonrpc":"2.0","id":1,"method":"shutdown"}';
const shutdownReply = framed('{"jsonrpc":"2.0","id":1,"result":null}');

const cases = [
  { name: 'empty input', input: '', status: 0, stdout: '' },
  { name: 'end between messages', input: framed(shutdown), status: 0, stdout: shutdownReply },
  { name: 'end inside a header line', input: framed(shutdown) + 'Content-Le', status: 0, stdout: shutdownReply },
  { name: 'end inside a header block', input: framed(shutdown) + 'Content-Length: 9\r\n', status: 0, stdout: shutdownReply },
  { name: 'end after the header block', input: framed(shutdown) + 'Content-Length: 9\r\n\r\n', status: 0, stdout: shutdownReply },
  { name: 'header case and spacing', input: `  content-LENGTH :  ${shutdown.length} \r\nX-Other: y\r\n\r\n${shutdown}`, status: 0, stdout: shutdownReply },
  { name: 'empty body', input: 'Content-Length: 0\r\n\r\n', status: 0,
    stdout: framed('{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}}') },
  { name: 'body cut short', input: framed(shutdown) + 'Content-Length: 9\r\n\r\n{}', status: 1, stdout: shutdownReply,
    error: 'unexpected EOF' },
  { name: 'missing length', input: 'Content-Type: x\r\n\r\n{}', status: 1, stdout: '', error: 'missing Content-Length header' },
  { name: 'blank line first', input: '\r\n', status: 1, stdout: '', error: 'missing Content-Length header' },
  { name: 'negative length', input: 'Content-Length: -3\r\n\r\n{}', status: 1, stdout: '',
    error: 'invalid Content-Length "-3": negative length' },
  { name: 'length not a number', input: 'Content-Length: ten\r\n\r\n', status: 1, stdout: '', error: 'invalid syntax' },
  { name: 'length of 2^62', input: 'Content-Length: 4611686018427387904\r\n\r\n{}', status: 1, stdout: '',
    error: 'exceeds the limit of 67108864 bytes' },
  { name: 'length above 64 MiB', input: 'Content-Length: 67108865\r\n\r\n{}', status: 1, stdout: '',
    error: 'exceeds the limit of 67108864 bytes' },
];

for (const c of cases) {
  test(c.name, async () => {
    const r = await run(c.input);
    assert.equal(r.status, c.status);
    assert.equal(r.stdout, c.stdout);
    assert.equal(r.events[0].event, 'startup');
    const last = r.events.at(-1);
    if (c.status === 1) {
      assert.equal(last.event, 'server error');
      assert.ok(last.error.includes(c.error), last.error);
      assert.deepEqual(Object.keys(last), ['error', 'event', 'ts']);
    } else {
      assert.ok(!r.events.some((e) => e.event === 'server error'));
    }
  });
}

test('the end of input with an edit still waiting for its validation ends at once with 0', async () => {
  const change = '{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":' +
    '{"uri":"file:///nonexistent-kiv-dir/a.kiv","version":2},"contentChanges":[{"text":"broken {"}]}}';
  const r = await run(framed(change));
  assert.equal(r.status, 0);
  assert.ok(r.events.some((e) => e.event === 'file changed'));
});
