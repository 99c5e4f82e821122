// kiv-lsp driven by an independent LSP client (vscode-jsonrpc with the
// protocol definitions of vscode-languageserver-protocol): initialize with a
// workspace folder, open a document with an error, receive its diagnostics,
// fix it with didChange, receive the empty list after the debounce, shut
// down and exit; then every navigation request, symbol inspection,
// completion and hover over a small workspace with an unsaved document.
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

// The orderly end: shutdown, exit, and the server leaves with status 0.
async function shutDown({ child, connection, exited }) {
  assert.equal(await connection.sendRequest(protocol.ShutdownRequest.type), null);
  await connection.sendNotification(protocol.ExitNotification.type);
  child.stdin.end();
  assert.equal(await exited, 0);
  connection.dispose();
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

    // Fix it: the empty list arrives after the quiet time. The new text
    // holds a lone surrogate in a comment, which the client writes as the
    // escape \ud83d: valid JSON, read as U+FFFD, the change kept.
    const cleared = diagnosticsFor(uri, (d) => d.length === 0);
    const clean = statusWhere((p) => p.diagnosticsCount === 0);
    await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version: 2 },
      contentChanges: [{ text: `${fixed}# note \ud83d\n` }],
    });
    const second = await cleared;
    assert.deepEqual(second.diagnostics, []);
    const status = await clean;
    assert.match(status.lastValidationTimestamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z$/);

    // A method the server does not know answers an error; the server goes on.
    await assert.rejects(connection.sendRequest('kiv/noSuchMethod', {}), (e) => e.code === -32601);

    await shutDown({ child, connection, exited });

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

const catalog = 'context Sales {\n  shape Amount { cents: Integer }\n  shape Größe { wert: Text }\n  shape Über { links: Größe }\n}\n';
const orders = 'language kiv 1.0\ncontext Sales {\n  shape Order { total: Amount }\n  capability Checkout {\n    intent Order from Clerk\n  }\n}\n';

test('navigation, inspection, completion and hover through a real client', { timeout: 60000, skip }, async () => {
  const dir = realpathSync(mkdtempSync(join(tmpdir(), 'kiv-lsp-client-')));
  try {
    const catalogFile = join(dir, 'catalog.kiv');
    const ordersFile = join(dir, 'orders.kiv');
    writeFileSync(catalogFile, catalog);
    writeFileSync(ordersFile, '# not yet written\n');
    const catalogUri = pathToFileURL(catalogFile).href;
    const ordersUri = pathToFileURL(ordersFile).href;

    const { child, connection, exited, stderr } = startServer();
    connection.listen();
    await connection.sendRequest(protocol.InitializeRequest.type, {
      processId: process.pid, rootUri: null, capabilities: {},
      workspaceFolders: [{ uri: pathToFileURL(dir).href, name: 'ws' }],
    });
    await connection.sendNotification(protocol.InitializedNotification.type, {});
    // The open document's unsaved text stands in for the file on disk.
    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
      textDocument: { uri: ordersUri, languageId: 'kiv', version: 1, text: orders },
    });
    const range = (line, start, end) => ({ start: { line, character: start }, end: { line, character: end } });
    const at = (uri, line, character) => ({ textDocument: { uri }, position: { line, character } });

    // Definition of Amount, used in the open document, declared on disk.
    assert.deepEqual(await connection.sendRequest(protocol.DefinitionRequest.type, at(ordersUri, 2, 25)),
      { uri: catalogUri, range: range(1, 8, 14) });
    // Columns count code points: Größe is used at character 22 (byte 23).
    assert.deepEqual(await connection.sendRequest(protocol.DefinitionRequest.type, at(catalogUri, 3, 23)),
      { uri: catalogUri, range: range(2, 8, 13) });
    assert.equal(await connection.sendRequest(protocol.DefinitionRequest.type, at(ordersUri, 0, 0)), null);
    assert.equal(await connection.sendRequest(protocol.DefinitionRequest.type, at(ordersUri, 99, 99)), null);
    assert.equal(await connection.sendRequest(protocol.DefinitionRequest.type, at('untitled:x', 0, 0)), null);

    assert.deepEqual(await connection.sendRequest(protocol.ReferencesRequest.type,
      { ...at(catalogUri, 1, 9), context: { includeDeclaration: true } }),
    [{ uri: catalogUri, range: range(1, 8, 14) }, { uri: ordersUri, range: range(2, 23, 29) }]);
    assert.deepEqual(await connection.sendRequest(protocol.ReferencesRequest.type,
      { ...at(ordersUri, 0, 0), context: { includeDeclaration: true } }), []);

    const outline = await connection.sendRequest(protocol.DocumentSymbolRequest.type, { textDocument: { uri: ordersUri } });
    assert.deepEqual(outline.map((s) => [s.name, s.kind, s.detail]),
      [['Sales', 3, 'Context'], ['Order', 23, 'Shape'], ['Checkout', 5, 'Capability']]);
    assert.deepEqual(outline[2].children.map((s) => [s.name, s.kind, s.detail]), [['Order', 6, 'Intent']]);
    assert.deepEqual(outline[2].selectionRange, range(3, 13, 21));

    const symbols = await connection.sendRequest(protocol.WorkspaceSymbolRequest.type, { query: 'grö' });
    assert.deepEqual(symbols, [{
      name: 'Größe', detail: 'Shape', kind: 23, location: { uri: catalogUri, range: range(2, 8, 13) },
      containerName: 'Sales',
      data: { context: 'Sales', kind: 'shape', name: 'Größe', parentSemanticId: '', semanticId: 'shape|Sales||Größe' },
    }]);
    assert.equal(await connection.sendRequest(protocol.WorkspaceSymbolRequest.type, { query: 'zzz' }), null);

    const inspected = await connection.sendRequest('kiv/inspectSymbol', at(ordersUri, 2, 24));
    assert.deepEqual(inspected, {
      uri: ordersUri, line: 2, column: 24, token: 'Amount', kind: 'ShapeReference',
      symbolIdentity: { context: 'Sales', kind: 'shape', name: 'Amount', semanticId: 'shape|Sales||Amount' },
      definition: { uri: catalogUri, range: range(1, 8, 14) }, referenceCount: 2,
    });
    assert.deepEqual(await connection.sendRequest('kiv/inspectSymbol', at(ordersUri, 2, 1)),
      { uri: ordersUri, line: 2, column: 1, referenceCount: 0, reason: 'No semantic symbol found' });

    // Completion and hover read the open document's text: it declares 1.0.
    const items = await connection.sendRequest(protocol.CompletionRequest.type, at(ordersUri, 2, 23));
    const labels = items.map((i) => i.label);
    assert.equal(labels.at(-1), 'List<T>');
    assert.ok(!labels.includes('Integer'), labels.join(','));
    assert.ok(items.every((i) => i.kind === 7 && i.detail === 'KIV built-in type'));
    assert.deepEqual(await connection.sendRequest(protocol.CompletionRequest.type, at(catalogUri, 0, 0)), []);
    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
      textDocument: { uri: catalogUri, languageId: 'kiv', version: 1, text: catalog },
    });
    assert.deepEqual(await connection.sendRequest(protocol.HoverRequest.type, at(catalogUri, 1, 26)), {
      contents: { kind: 'markdown', value: '**Integer**\n\nSigned integral built-in type, distinct from Number. Since KIV 1.1.' },
    });
    assert.equal(await connection.sendRequest(protocol.HoverRequest.type, at(catalogUri, 1, 3)), null);

    await shutDown({ child, connection, exited });

    // Every request left its reason in the event log.
    const events = stderr().trim().split('\n').map((l) => JSON.parse(l));
    const reasons = events.filter((e) => e.event.endsWith(' requested')).map((e) => `${e.event}: ${e.reason}`);
    assert.deepEqual(reasons, [
      'definition requested: resolved reference',
      'definition requested: resolved reference',
      'definition requested: not on a symbol or unresolved reference',
      'definition requested: not on a symbol or unresolved reference',
      'definition requested: invalid file URI',
      'references requested: ',
      'references requested: no semantic references found',
      'document symbols requested: ',
      'workspace symbols requested: ',
      'workspace symbols requested: no matching symbols',
      'symbol inspection requested: ',
      'symbol inspection requested: No semantic symbol found',
    ]);
    const built = events.filter((e) => e.event === 'index build completed');
    assert.equal(built.length, 12);
    assert.deepEqual(built[0].perFileSymbols, { [catalogFile]: 4, [ordersFile]: 4 });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
