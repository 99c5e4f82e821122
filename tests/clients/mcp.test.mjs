// kiv-mcp driven by the official MCP TypeScript client over stdio: the
// client negotiates, lists the tools (and so checks every later structured
// result against the tool's output schema) and calls all six tools.
import { test as nodeTest, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { skipWithout } from './packages.mjs';

const skip = skipWithout('@modelcontextprotocol/sdk');
// Without the client's package every test below is reported as skipped.
const test = skip ? (name) => nodeTest(name, { skip }) : nodeTest;
const { Client } = skip ? {} : await import('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = skip ? {} : await import('@modelcontextprotocol/sdk/client/stdio.js');
const { McpError } = skip ? {} : await import('@modelcontextprotocol/sdk/types.js');

const server = process.env.KIV_MCP;
const examples = process.env.KIV_EXAMPLES;
assert.ok(server, 'KIV_MCP must name the kiv-mcp binary');
assert.ok(examples, 'KIV_EXAMPLES must name the examples directory');

const clean = 'language kiv 1.1\ncontext Billing\n';
const broken = 'language kiv 1.1\ncontext Billing\n}\n';

let client;
let tools;

before(async () => {
  if (skip) return;
  client = new Client({ name: 'kiv-mcp-test', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: server, args: [], stderr: 'pipe' });
  await client.connect(transport);
  tools = (await client.listTools()).tools;
});

after(async () => {
  await client?.close();
});

// Calls a tool and checks what every result holds: one text content that is
// the indented JSON of the structured content.
async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  assert.equal(result.content[0].text, JSON.stringify(result.structuredContent, null, 2).replace(/[<>&\u2028\u2029]/g,
    (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')));
  return result;
}

function checkCounts(s, statusKey) {
  assert.ok(Array.isArray(s.diagnostics));
  assert.equal(s.diagnosticCount, s.diagnostics.length);
  assert.equal(s.errorCount, s.diagnostics.filter((d) => d.severity === 'error').length);
  assert.equal(s.warningCount, s.diagnostics.filter((d) => d.severity === 'warning').length);
  assert.equal(s[statusKey], s.errorCount === 0);
}

test('initialize reports the server', () => {
  const info = client.getServerVersion();
  assert.equal(info.name, 'kiv-mcp');
  assert.equal(info.version, '1.1.0');
  assert.deepEqual(client.getServerCapabilities().tools, { listChanged: false });
});

test('tools/list offers the six tools with schemas', () => {
  assert.deepEqual(tools.map((t) => t.name),
    ['kiv_validate', 'kiv_compile', 'kiv_ir', 'kiv_explain_diagnostics', 'kiv_summary', 'kiv_version']);
  for (const t of tools) {
    assert.ok(t.title, t.name);
    assert.equal(t.inputSchema.type, 'object');
    assert.equal(t.outputSchema.type, 'object');
    assert.equal(t.inputSchema.oneOf, undefined);
  }
});

test('kiv_validate on clean and broken inline source', async () => {
  let r = await call('kiv_validate', { source: clean });
  assert.equal(r.isError, undefined);
  assert.deepEqual(r.structuredContent, {
    diagnosticCount: 0, diagnostics: [], errorCount: 0, sourceCount: 1, valid: true, warningCount: 0,
  });
  r = await call('kiv_validate', { source: broken, filename: 'broken.kiv' });
  assert.equal(r.isError, undefined);
  checkCounts(r.structuredContent, 'valid');
  assert.equal(r.structuredContent.valid, false);
  assert.ok(r.structuredContent.errorCount > 0);
  assert.equal(r.structuredContent.diagnostics[0].span.file, 'broken.kiv');
});

test('kiv_compile carries the version metadata', async () => {
  const r = await call('kiv_compile', { source: clean });
  checkCounts(r.structuredContent, 'ok');
  assert.equal(r.structuredContent.ok, true);
  assert.equal(r.structuredContent.version.compiler.version, '1.1.0');
  assert.equal(r.structuredContent.version.mcp.name, 'kiv-mcp');
  const bad = await call('kiv_compile', { source: broken });
  assert.equal(bad.structuredContent.ok, false);
});

test('kiv_ir returns the IR also with errors', async () => {
  const r = await call('kiv_ir', { source: clean });
  assert.equal(r.structuredContent.ok, true);
  assert.equal(r.structuredContent.ir.version.language, '1.1');
  const bad = await call('kiv_ir', { source: broken });
  assert.equal(bad.structuredContent.ok, false);
  assert.ok(bad.structuredContent.ir);
  assert.deepEqual(bad.structuredContent.ir.diagnostics, bad.structuredContent.diagnostics);
});

test('kiv_summary summarises the model', async () => {
  const r = await call('kiv_summary', { source: clean });
  assert.equal(r.structuredContent.ok, true);
  assert.ok(r.structuredContent.summary.contexts.some((c) => c.name === 'Billing'));
  assert.deepEqual(r.structuredContent.diagnosticsSummary,
    { diagnosticCount: 0, errorCount: 0, warningCount: 0, infoCount: 0 });
  const bad = await call('kiv_summary', { source: broken });
  assert.equal(bad.structuredContent.ok, false);
  assert.equal(bad.structuredContent.summary.diagnosticsSummary.errorCount, bad.structuredContent.errorCount);
});

test('kiv_explain_diagnostics explains in the order given', async () => {
  const bad = await call('kiv_validate', { source: broken });
  const given = [...bad.structuredContent.diagnostics].reverse();
  const r = await call('kiv_explain_diagnostics', { diagnostics: given });
  assert.equal(r.structuredContent.count, given.length);
  assert.deepEqual(r.structuredContent.diagnostics, given);
  r.structuredContent.explanations.forEach((e, i) => {
    assert.equal(e.code, given[i].code);
    assert.equal(e.node, given[i].node ?? '');
    assert.ok(e.explanation.startsWith(`${given[i].severity} ${given[i].code} `));
    assert.ok(e.explanation.includes(given[i].message));
  });
  const none = await call('kiv_explain_diagnostics', {});
  assert.deepEqual(none.structuredContent, { count: 0, diagnostics: [], explanations: [] });
});

test('kiv_version', async () => {
  const r = await call('kiv_version', {});
  assert.equal(r.structuredContent.compilerVersion, '1.1.0');
  assert.equal(r.structuredContent.latestLanguageVersion, '1.1');
  assert.deepEqual(r.structuredContent.supportedLanguageVersions, ['1.0', '1.1']);
  assert.equal(r.structuredContent.summary,
    'KIV Compiler 1.1.0\nSupported language versions: 1.0, 1.1\nLatest language version: 1.1');
});

test('source tools on the examples directory', async () => {
  const v = await call('kiv_validate', { path: examples });
  assert.equal(v.isError, undefined, JSON.stringify(v.structuredContent));
  assert.ok(v.structuredContent.sourceCount > 0);
  checkCounts(v.structuredContent, 'valid');
  const c = await call('kiv_compile', { paths: [examples] });
  assert.deepEqual(c.structuredContent.diagnostics, v.structuredContent.diagnostics);
  const ir = await call('kiv_ir', { paths: [examples, examples] });
  assert.equal(ir.structuredContent.sourceCount, v.structuredContent.sourceCount);
  assert.deepEqual(ir.structuredContent.ir.diagnostics ?? [], v.structuredContent.diagnostics);
  const s = await call('kiv_summary', { path: examples });
  assert.ok(Array.isArray(s.structuredContent.summary.capabilities));
  const e = await call('kiv_explain_diagnostics', { diagnostics: v.structuredContent.diagnostics });
  assert.equal(e.structuredContent.count, v.structuredContent.diagnosticCount);
});

test('a file name that is not UTF-8 is the escape \\ufffd in the text content', async () => {
  const dir = realpathSync(mkdtempSync(join(tmpdir(), 'kiv-mcp-client-')));
  try {
    writeFileSync(Buffer.concat([Buffer.from(`${dir}/x`), Buffer.from([0xff]), Buffer.from('.kiv')]), broken);
    const r = await client.callTool({ name: 'kiv_validate', arguments: { path: dir } });
    const file = `${dir}/x\ufffd.kiv`;
    assert.ok(r.structuredContent.diagnostics.length > 0);
    assert.ok(r.structuredContent.diagnostics.every((d) => d.span.file === file));
    assert.deepEqual(JSON.parse(r.content[0].text), r.structuredContent);
    // The text content is the JSON text, where the byte is the escape.
    assert.ok(r.content[0].text.includes(`"file": "${dir}/x\\ufffd.kiv"`), r.content[0].text);
    assert.ok(!r.content[0].text.includes('\ufffd'), r.content[0].text);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('failures: tool errors and protocol errors', async () => {
  const r = await call('kiv_validate', { source: clean, path: examples });
  assert.equal(r.isError, true);
  assert.deepEqual(r.structuredContent, { error: 'provide either source or path/paths, not both' });
  const none = await call('kiv_ir', {});
  assert.deepEqual(none.structuredContent, { error: 'provide source, path, or paths' });
  await assert.rejects(client.callTool({ name: 'kiv_nope', arguments: {} }), (err) => {
    assert.ok(err instanceof McpError);
    assert.equal(err.code, -32602);
    assert.match(err.message, /Invalid params: unknown tool "kiv_nope"/);
    return true;
  });
  await assert.rejects(client.callTool({ name: 'kiv_explain_diagnostics', arguments: { diagnostics: {} } }),
    (err) => err instanceof McpError && err.code === -32602);
});

test('ping', async () => {
  assert.deepEqual(await client.ping(), {});
});
