// Tool calls of kiv-mcp on the examples directory give the same diagnostics,
// IR and summary as the kiv program's JSON output on that directory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';

const server = process.env.KIV_MCP;
const kiv = process.env.KIV;
const examples = process.env.KIV_EXAMPLES;
assert.ok(server && kiv && examples, 'KIV_MCP, KIV and KIV_EXAMPLES must be set');

// Sends requests as JSON lines and collects the answer lines.
function mcp(requests) {
  return new Promise((resolve, reject) => {
    const child = spawn(server, []);
    const out = [];
    child.stdout.on('data', (d) => out.push(d));
    child.on('error', reject);
    child.on('close', (status) => {
      assert.equal(status, 0);
      resolve(Buffer.concat(out).toString('utf8').trimEnd().split('\n').map((l) => JSON.parse(l)));
    });
    child.stdin.end(requests.map((r) => JSON.stringify(r)).join('\n') + '\n');
  });
}

function kivJSON(...args) {
  const r = spawnSync(kiv, args, { encoding: 'utf8', maxBuffer: 1 << 28 });
  assert.ok(r.status === 0 || r.status === 1, `kiv ${args.join(' ')}: ${r.stderr}`);
  assert.equal(r.stderr, '');
  return JSON.parse(r.stdout);
}

const call = (id, name, args) => ({ jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args } });

test('kiv_ir, kiv_validate, kiv_compile and kiv_summary agree with kiv --json', async () => {
  const [ir, validate, compile, summary] = await mcp([
    call(1, 'kiv_ir', { path: examples }),
    call(2, 'kiv_validate', { paths: [examples] }),
    call(3, 'kiv_compile', { path: examples }),
    call(4, 'kiv_summary', { path: examples }),
  ]);
  const cliIR = kivJSON('ir', examples, '--json');
  const cliValidate = kivJSON('validate', examples, '--json');
  const cliCompile = kivJSON('compile', examples, '--json');
  const cliSummary = kivJSON('summary', examples, '--json');

  const s = ir.result.structuredContent;
  assert.equal(ir.result.isError, undefined);
  assert.ok(s.sourceCount > 0);
  // The one difference: no diagnostics is [] in a tool result, null in the envelope.
  assert.deepEqual(s.diagnostics, cliIR.diagnostics ?? []);
  for (const key of ['ok', 'diagnosticCount', 'errorCount', 'warningCount', 'sourceCount']) {
    assert.equal(s[key], cliIR[key], key);
  }
  // Same IR, members in the same order.
  assert.equal(JSON.stringify(s.ir), JSON.stringify(cliIR.ir));

  const v = validate.result.structuredContent;
  assert.equal(v.valid, cliValidate.ok);
  assert.deepEqual(v.diagnostics, cliValidate.diagnostics ?? []);

  const c = compile.result.structuredContent;
  assert.equal(c.ok, cliCompile.ok);
  assert.deepEqual(c.version, cliCompile.version);

  const m = summary.result.structuredContent;
  assert.equal(JSON.stringify(m.summary), JSON.stringify(cliSummary.summary));
});

test('kiv_explain_diagnostics agrees with kiv explain-diagnostics --json', async () => {
  const cli = kivJSON('explain-diagnostics', examples, '--json');
  const [answer] = await mcp([call(1, 'kiv_explain_diagnostics', { diagnostics: cli.diagnostics ?? [] })]);
  const s = answer.result.structuredContent;
  assert.equal(s.count, (cli.explanations ?? []).length);
  (cli.explanations ?? []).forEach((e, i) => {
    assert.equal(s.explanations[i].explanation, e.explanation);
    assert.equal(s.explanations[i].node, e.node ?? '');
  });
});

test('kiv_version agrees with kiv version --json', async () => {
  const [answer] = await mcp([call(1, 'kiv_version', {})]);
  assert.equal(JSON.stringify(answer.result.structuredContent), JSON.stringify(kivJSON('version', '--json')));
});
