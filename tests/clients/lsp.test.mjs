// kiv-lsp driven by an independent LSP client (vscode-jsonrpc with the
// protocol definitions of vscode-languageserver-protocol): initialize with a
// workspace folder, open a document with an error, receive its diagnostics,
// fix it with didChange, receive the empty list after the debounce, shut
// down and exit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, realpathSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { skipWithout } from './packages.mjs';

const skip = skipWithout('vscode-languageserver-protocol');
const require = createRequire(import.meta.url);
const protocol = skip ? null : require('vscode-languageserver-protocol/node');

const server = process.env.KIV_LSP;
assert.ok(server, 'KIV_LSP must name the kiv-lsp binary');

const broken = 'language kiv 1.1\n\ncontext Demo {\n  measure Cents\n';
const fixed = 'language kiv 1.1\n\ncontext Demo {\n  measure Cents\n}\n';

function startServer() {
  const child = spawn(server, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  const stderr = [];
  child.stderr.on('data', (d) => stderr.push(d));
  const exited = new Promise((resolve) => child.on('close', (status) => resolve(status)));
  const connection = protocol.createProtocolConnection(
    new protocol.StreamMessageReader(child.stdout), new protocol.StreamMessageWriter(child.stdin));
  return { child, connection, exited, stderr: () => Buffer.concat(stderr).toString('utf8') };
}


test('diagnostics follow edits through a real client', { timeout: 60000, skip }, async () => {
  const dir = realpathSync(mkdtempSync(join(tmpdir(), 'kiv-lsp-client-')));
  try {
    const file = join(dir, 'model.kiv');
    writeFileSync(file, broken);
    const uri = pathToFileURL(file).href;

    const { child, connection, exited, stderr } = startServer();
    // Each waiter resolves with the next publishDiagnostics for its URI whose
    // list it accepts.
    let waiters = [];
    const diagnosticsFor = (target, accept) => new Promise((resolve) => waiters.push({ uri: target, accept, resolve }));
    let statusWaiters = [];
    const statusWhere = (accept) => new Promise((resolve) => statusWaiters.push({ accept, resolve }));
    connection.onNotification(protocol.PublishDiagnosticsNotification.type, (params) => {
      waiters = waiters.filter((w) => {
        if (w.uri === params.uri && w.accept(params.diagnostics)) {
          w.resolve(params);
          return false;
        }
        return true;
      });
    });
    connection.onNotification('kiv/validationStatus', (params) => {
      statusWaiters = statusWaiters.filter((w) => {
        if (w.accept(params)) {
          w.resolve(params);
          return false;
        }
        return true;
      });
    });
    connection.listen();

    const init = await connection.sendRequest(protocol.InitializeRequest.type, {
      processId: process.pid,
      rootUri: null,
      capabilities: {},
      workspaceFolders: [{ uri: pathToFileURL(dir).href, name: 'ws' }],
    });
    assert.equal(init.serverInfo.name, 'kiv-lsp');
    assert.equal(init.capabilities.textDocumentSync.change, protocol.TextDocumentSyncKind.Full);
    assert.deepEqual(init.capabilities.completionProvider.triggerCharacters, [' ', '<']);
    await connection.sendNotification(protocol.InitializedNotification.type, {});

    // Open: validated at once, with the syntax error reported.
    const withError = diagnosticsFor(uri, (d) => d.length > 0);
    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
      textDocument: { uri, languageId: 'kiv', version: 1, text: broken },
    });
    const first = await withError;
    const errors = first.diagnostics.filter((d) => d.severity === protocol.DiagnosticSeverity.Error);
    assert.ok(errors.length >= 1, JSON.stringify(first.diagnostics));
    for (const d of first.diagnostics) {
      assert.equal(d.source, 'kiv');
      assert.match(String(d.code), /^KIV_/);
      assert.equal(d.range.end.line, d.range.start.line);
      assert.equal(d.range.end.character, d.range.start.character + 1);
    }

    // Fix it: the empty list arrives after the quiet time.
    const cleared = diagnosticsFor(uri, (d) => d.length === 0);
    const clean = statusWhere((p) => p.diagnosticsCount === 0);
    await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version: 2 },
      contentChanges: [{ text: fixed }],
    });
    const second = await cleared;
    assert.deepEqual(second.diagnostics, []);
    const status = await clean;
    assert.match(status.lastValidationTimestamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z$/);

    // Unknown methods of later features answer an error; the server goes on.
    await assert.rejects(connection.sendRequest('kiv/noSuchMethod', {}), (e) => e.code === -32601);

    assert.equal(await connection.sendRequest(protocol.ShutdownRequest.type), null);
    await connection.sendNotification(protocol.ExitNotification.type);
    child.stdin.end();
    assert.equal(await exited, 0);
    connection.dispose();

    // The event log: one JSON object per line with ascending keys.
    const events = stderr().trim().split('\n').map((l) => JSON.parse(l));
    const names = events.map((e) => e.event);
    for (const name of ['startup', 'initialization', 'initialized', 'file opened', 'validating workspace',
      'validation completed', 'file changed', 'shutdown', 'exit']) {
      assert.ok(names.includes(name), `event ${name} in ${names}`);
    }
    for (const e of events) {
      const keys = Object.keys(e);
      assert.deepEqual(keys, [...keys].sort());
      assert.match(e.ts, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z$/);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
