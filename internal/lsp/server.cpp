/*
 * Wires the language server together. A method table maps each protocol method to a handler, and a
 * JSON-RPC endpoint with header framing reads messages and writes answers and notifications. A
 * workspace validator publishes through that same endpoint. Document notifications update the
 * host's document store, then validate at once or, for changes, soon. Hover and completion read
 * only the open document's text. Definition, references, symbols and inspection get the semantic
 * index through the cache on every request and log what they found. An empty Reply is answered
 * with a null result.
 */
#include "internal/lsp/server.h"

#include <utility>

#include "internal/json/writer.h"
#include "internal/lsp/inspect.h"
#include "internal/lsp/language_features.h"
#include "internal/lsp/navigation.h"
#include "internal/version/version.h"

namespace kiv::lsp {

std::string initializeResult() {
  json::Writer w;
  w.beginObject();
  w.key("capabilities");
  w.beginObject();
  w.key("completionProvider");
  w.beginObject();
  w.key("triggerCharacters");
  w.beginArray();
  // Completion is also offered when the client types a space or "<".
  w.string(" ");
  w.string("<");
  w.endArray();
  w.endObject();
  w.member("definitionProvider", true);
  w.member("documentSymbolProvider", true);
  w.member("hoverProvider", true);
  w.member("referencesProvider", true);
  w.key("textDocumentSync");
  w.beginObject();
  // Sync kind 1 asks for the full text with every change, which latestFullText relies on; save
  // asks the client to include the text.
  w.member("change", 1);
  w.member("openClose", true);
  w.key("save");
  w.beginObject();
  w.member("includeText", true);
  w.endObject();
  w.endObject();
  w.member("workspaceSymbolProvider", true);
  w.endObject();
  w.key("serverInfo");
  w.beginObject();
  w.member("name", "kiv-lsp");
  w.member("version", version::CompilerVersion());
  w.endObject();
  w.endObject();
  return w.take();
}

std::vector<WorkspaceFolder> workspaceFoldersFromInitialize(const initializeParams& params) {
  // Explicit folders win. Otherwise the root URI stands in as one folder named by its own URI, and
  // with neither there are no folders.
  if (!params.WorkspaceFolders.empty()) return params.WorkspaceFolders;
  if (!params.RootURI.empty()) return {WorkspaceFolder{params.RootURI, params.RootURI}};
  return {};
}

std::string latestFullText(const std::vector<textDocumentContentChangeEvent>& changes) {
  // Under full sync each change carries the whole text, so only the last one counts; an empty list
  // gives an empty text.
  return changes.empty() ? std::string() : changes.back().Text;
}

Server::Server(WorkspaceHost& host, Logger& logger) : Server(host, logger, Options{}) {}

Server::Server(WorkspaceHost& host, Logger& logger, Options options)
    : host_(host),
      logger_(logger),
      publisher_([this](std::string_view method, std::string params) {
        // The validator's notifications go out through the same endpoint as the answers.
        return sendNotification(method, std::move(params));
      }),
      endpoint_(methods_, jsonrpc::Endpoint::Options{
                              .Framing = jsonrpc::Framing::Headers,
                              .NullResult = true,
                              .Failed =
                                  [this](std::string_view method, std::string_view reason) {
                                    // A message whose handling failed is logged as an internal
                                    // error, together with its method.
                                    log("internal error",
                                        {{"method", std::string(method)}, {"error", std::string(reason)}});
                                  },
                          }) {
  // Made in the body, once publisher_ and the other members it is handed have been constructed.
  validator_ = std::make_unique<WorkspaceValidator>(host_, publisher_, logger_, std::move(options.compile),
                                                    options.debounce);
  registerMethods();
}

// The validator is destroyed first, while the host, publisher, logger and endpoint it may still
// call are alive.
Server::~Server() { validator_.reset(); }

// Methods not registered here answer "Method not found". Requests are served
// in every lifecycle state; "exit" does not end the server.
void Server::registerMethods() {
  methods_.on("initialize", [this](const json::Value* params) { return onInitialize(params); });
  methods_.on("initialized", [this](const json::Value*) {
    log("initialized", healthFields(host_.Health()));
    return jsonrpc::Reply{};
  });
  methods_.on("shutdown", [this](const json::Value*) {
    // Marks the host as shut down, but serving goes on until input ends.
    host_.MarkShutdown();
    log("shutdown", healthFields(host_.Health()));
    return jsonrpc::Reply{};
  });
  methods_.on("exit", [this](const json::Value*) {
    log("exit", healthFields(host_.Health()));
    return jsonrpc::Reply{};
  });
  methods_.on<didOpenTextDocumentParams>("textDocument/didOpen", [this](auto& p) { return onDidOpen(p); });
  methods_.on<didChangeTextDocumentParams>("textDocument/didChange", [this](auto& p) { return onDidChange(p); });
  methods_.on<didSaveTextDocumentParams>("textDocument/didSave", [this](auto& p) { return onDidSave(p); });
  methods_.on<didCloseTextDocumentParams>("textDocument/didClose", [this](auto& p) { return onDidClose(p); });
  methods_.on<textDocumentPositionParams>("textDocument/hover", [this](auto& p) { return onHover(p); });
  methods_.on<textDocumentPositionParams>("textDocument/completion", [this](auto& p) { return onCompletion(p); });
  methods_.on<definitionParams>("textDocument/definition", [this](auto& p) { return onDefinition(p); });
  methods_.on<referenceParams>("textDocument/references", [this](auto& p) { return onReferences(p); });
  methods_.on<documentSymbolParams>("textDocument/documentSymbol", [this](auto& p) { return onDocumentSymbol(p); });
  methods_.on<workspaceSymbolParams>("workspace/symbol", [this](auto& p) { return onWorkspaceSymbol(p); });
  methods_.on<inspectSymbolParams>("kiv/inspectSymbol", [this](auto& p) { return onInspectSymbol(p); });
}

std::optional<platform::Error> Server::Serve(std::istream& in, std::ostream& out) {
  // Wraps the stream, so both overloads serve through the same ByteReader path.
  platform::ByteReader reader(in);
  return Serve(reader, out);
}

std::optional<platform::Error> Server::Serve(platform::ByteReader& in, std::ostream& out) {
  log("startup");
  // Returns only when the endpoint stops: with nothing at the end of input, or with the fatal
  // error.
  return endpoint_.Serve(in, out);
}

std::optional<platform::Error> Server::sendNotification(std::string_view method, std::string paramsJSON) {
  return endpoint_.sendNotification(method, paramsJSON);
}

void Server::FlushOutput(std::chrono::milliseconds wait) { endpoint_.flush(wait); }

void Server::log(std::string_view event, const LogFields& fields) { logger_.Event(event, fields); }

jsonrpc::Reply Server::validateNow() {
  // A validation failure becomes an internal-error answer carrying its message; success answers
  // null.
  std::optional<platform::Error> failed = validator_->Validate();
  if (!failed) return {};
  return jsonrpc::Reply{std::nullopt, jsonrpc::internalError(failed->message)};
}

jsonrpc::Reply Server::onInitialize(const json::Value* params) {
  initializeParams p;
  // A decoding failure is ignored: what was read is used.
  if (params != nullptr) (void)readParams(*params, p);
  std::vector<WorkspaceFolder> folders = workspaceFoldersFromInitialize(p);
  // Counted before the folders are moved into the host.
  const auto count = static_cast<int64_t>(folders.size());
  host_.SetWorkspaceFolders(std::move(folders));
  host_.MarkInitialized();
  log("initialization", {{"workspaceCount", count}});
  return jsonrpc::Reply{initializeResult(), std::nullopt};
}

jsonrpc::Reply Server::onDidOpen(didOpenTextDocumentParams& p) {
  DocumentStore& store = host_.Documents();
  // Only the text is moved, so the URI and version can still be read for the log below.
  store.Open(p.TextDocument.URI, p.TextDocument.Version, std::move(p.TextDocument.Text));
  log("file opened", {{"uri", p.TextDocument.URI},
                      {"version", p.TextDocument.Version},
                      {"openDocumentCount", store.Count()}});
  return validateNow();
}

jsonrpc::Reply Server::onDidChange(didChangeTextDocumentParams& p) {
  DocumentStore& store = host_.Documents();
  store.Change(p.TextDocument.URI, p.TextDocument.Version, latestFullText(p.ContentChanges));
  log("file changed", {{"uri", p.TextDocument.URI},
                       {"version", p.TextDocument.Version},
                       {"openDocumentCount", store.Count()}});
  // Unlike open, save and close, validation is only scheduled here, so the handler returns without
  // waiting for it.
  validator_->ValidateSoon();
  return {};
}

jsonrpc::Reply Server::onDidSave(didSaveTextDocumentParams& p) {
  DocumentStore& store = host_.Documents();
  // Text is nullopt when the client sent none, and the store receives it that way.
  store.Save(p.TextDocument.URI, std::move(p.Text));
  log("file saved", {{"uri", p.TextDocument.URI}, {"openDocumentCount", store.Count()}});
  return validateNow();
}

jsonrpc::Reply Server::onDidClose(didCloseTextDocumentParams& p) {
  DocumentStore& store = host_.Documents();
  store.Close(p.TextDocument.URI);
  log("file closed", {{"uri", p.TextDocument.URI}, {"openDocumentCount", store.Count()}});
  return validateNow();
}

namespace {

jsonrpc::Reply result(std::string json) { return jsonrpc::Reply{std::move(json), std::nullopt}; }

// The members that say where a request points ("uri", "line" and
// "character", as sent) with the event's own `fields`.
LogFields requestedAt(const documentPosition& at, LogFields fields) {
  // insert_or_assign lets these position members replace any of the same keys passed in fields.
  fields.insert_or_assign("uri", at.URI);
  fields.insert_or_assign("line", at.Position.Line);
  fields.insert_or_assign("character", at.Position.Character);
  return fields;
}

template <class T, class Write>
std::string listJSON(const std::vector<T>& items, Write write) {
  json::Writer w;
  w.beginArray();
  for (const auto& item : items) write(w, item);
  w.endArray();
  return w.take();
}

}  // namespace

WorkspaceIndex Server::logSemanticIndexSnapshot() {
  // Runs on every navigation request; the cache hands back the previous index when the sources
  // have not changed.
  log("index build started", healthFields(host_.Health()));
  WorkspaceIndex workspace = BuildSemanticSourceIndex(host_, indexCache_);
  const IndexSummary& summary = workspace.Indexed->Summary();
  log("index build completed", {{"sourceCount", summary.SourceCount},
                                {"declarationCount", summary.DeclarationCount},
                                {"referenceCount", summary.ReferenceCount},
                                {"perFileSymbols", summary.PerFileSymbols}});
  // Each reason is logged as its own event, repeats included.
  for (const auto& reason : summary.UnsupportedReasons) log("unsupported reference kind", {{"reason", reason}});
  return workspace;
}

jsonrpc::Reply Server::onHover(const textDocumentPositionParams& p) {
  const auto doc = host_.Documents().Get(p.TextDocument.URI);
  // Without an open document, or without a hover for the word, the reply is empty and the request
  // is answered with null.
  if (!doc) return {};
  const auto h = hoverForText(doc->Text, wordAt(doc->Text, p.Position));
  if (!h) return {};
  json::Writer w;
  writeHover(w, *h);
  return result(w.take());
}

jsonrpc::Reply Server::onCompletion(const textDocumentPositionParams& p) {
  const auto doc = host_.Documents().Get(p.TextDocument.URI);
  // An unknown document still gets an empty list rather than null.
  if (!doc) return result("[]");
  return result(listJSON(completionsForText(doc->Text), writeCompletionItem));
}

jsonrpc::Reply Server::onDefinition(const definitionParams& p) {
  const WorkspaceIndex workspace = logSemanticIndexSnapshot();
  const documentPosition at = documentPositionOf(p);
  const std::string token = TokenAt(workspace, at);
  const DefinitionAnswer answer = DefinitionWithReason(workspace, at);
  log("definition requested",
      requestedAt(at, {{"token", token},
                       {"resultCount", int64_t{answer.Location ? 1 : 0}},
                       {"reason", answer.Reason}}));
  if (!answer.Location) {
    log("symbol unresolved", requestedAt(at, {{"token", token}, {"reason", answer.Reason}}));
    return {};
  }
  log("symbol resolved", {{"uri", at.URI},
                          {"targetUri", answer.Location->URI},
                          {"line", answer.Location->Range.Start.Line},
                          {"character", answer.Location->Range.Start.Character},
                          {"token", token},
                          {"reason", answer.Reason}});
  json::Writer w;
  writeLocation(w, *answer.Location);
  return result(w.take());
}

jsonrpc::Reply Server::onReferences(const referenceParams& p) {
  const WorkspaceIndex workspace = logSemanticIndexSnapshot();
  const documentPosition at = documentPositionOf(p);
  const std::string token = TokenAt(workspace, at);
  const ReferencesAnswer answer = ReferencesWithReason(workspace, at, p.Context.IncludeDeclaration);
  // The same count is logged under two keys; an absent list counts as 0 and is answered with null.
  const auto count = static_cast<int64_t>(answer.Locations ? answer.Locations->size() : 0);
  log("references requested",
      requestedAt(at, {{"token", token}, {"resultCount", count}, {"reason", answer.Reason}}));
  log("references found", {{"uri", at.URI},
                           {"token", token},
                           {"resultCount", count},
                           {"referencesCount", count},
                           {"reason", answer.Reason}});
  if (!answer.Locations) return {};
  return result(listJSON(*answer.Locations, writeLocation));
}

jsonrpc::Reply Server::onDocumentSymbol(const documentSymbolParams& p) {
  const WorkspaceIndex workspace = logSemanticIndexSnapshot();
  const DocumentSymbolsAnswer answer = DocumentSymbolsWithReason(workspace, p.TextDocument.URI);
  log("document symbols requested",
      {{"uri", p.TextDocument.URI},
       {"resultCount", static_cast<int64_t>(answer.Symbols ? answer.Symbols->size() : 0)},
       {"reason", answer.Reason}});
  if (!answer.Symbols) return {};
  return result(listJSON(*answer.Symbols, writeDocumentSymbol));
}

jsonrpc::Reply Server::onWorkspaceSymbol(const workspaceSymbolParams& p) {
  const WorkspaceIndex workspace = logSemanticIndexSnapshot();
  const auto symbols = WorkspaceSymbols(workspace, p.Query);
  std::vector<std::string> matched;
  if (symbols) {
    matched.reserve(symbols->size());
    // Each match is logged as its detail, a colon, then its name.
    for (const auto& s : *symbols) matched.push_back(s.Detail + ": " + s.Name);
  }
  const auto count = static_cast<int64_t>(matched.size());
  log("workspace symbols requested", {{"query", p.Query},
                                      {"matchedSymbols", std::move(matched)},
                                      {"resultCount", count},
                                      {"symbolCount", count},
                                      {"reason", symbols ? std::string() : workspaceSymbolZeroReason(workspace, p.Query)}});
  if (!symbols) return {};
  return result(listJSON(*symbols, writeWorkspaceSymbol));
}

jsonrpc::Reply Server::onInspectSymbol(const inspectSymbolParams& p) {
  const WorkspaceIndex workspace = logSemanticIndexSnapshot();
  const documentPosition at = documentPositionOf(p);
  const InspectAnswer answer = Inspect(workspace, at);
  const SymbolInspection& s = answer.Inspection;
  log("symbol inspection requested", requestedAt(at, {{"token", s.Token},
                                                      {"kind", s.Kind},
                                                      {"resultCount", int64_t{answer.Reason.empty() ? 1 : 0}},
                                                      {"referenceCount", s.ReferenceCount},
                                                      {"reason", answer.Reason}}));
  json::Writer w;
  writeSymbolInspection(w, s);
  return result(w.take());
}

}  // namespace kiv::lsp
