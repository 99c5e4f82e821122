#include "internal/lsp/server.h"

#include <utility>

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
  if (!params.WorkspaceFolders.empty()) return params.WorkspaceFolders;
  if (!params.RootURI.empty()) return {WorkspaceFolder{params.RootURI, params.RootURI}};
  return {};
}

std::string latestFullText(const std::vector<textDocumentContentChangeEvent>& changes) {
  return changes.empty() ? std::string() : changes.back().Text;
}

Server::Server(WorkspaceHost& host, Logger& logger) : Server(host, logger, Options{}) {}

Server::Server(WorkspaceHost& host, Logger& logger, Options options)
    : host_(host),
      logger_(logger),
      publisher_([this](std::string_view method, std::string params) {
        return sendNotification(method, std::move(params));
      }),
      endpoint_(methods_, jsonrpc::Endpoint::Options{
                              jsonrpc::Framing::Headers,
                              true,
                              [this](std::string_view method, std::string_view reason) {
                                log("internal error", {{"method", std::string(method)}, {"error", std::string(reason)}});
                              },
                              nullptr,
                          }) {
  validator_ = std::make_unique<WorkspaceValidator>(host_, publisher_, logger_, std::move(options.compile),
                                                    options.debounce);
  registerMethods();
}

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
}

std::optional<platform::Error> Server::Serve(std::istream& in, std::ostream& out) {
  platform::ByteReader reader(in);
  return Serve(reader, out);
}

std::optional<platform::Error> Server::Serve(platform::ByteReader& in, std::ostream& out) {
  log("startup");
  return endpoint_.Serve(in, out);
}

std::optional<platform::Error> Server::sendNotification(std::string_view method, std::string paramsJSON) {
  return endpoint_.sendNotification(method, paramsJSON);
}

void Server::FlushOutput(std::chrono::milliseconds wait) { endpoint_.flush(wait); }

void Server::log(std::string_view event, const LogFields& fields) { logger_.Event(event, fields); }

jsonrpc::Reply Server::validateNow() {
  std::optional<platform::Error> failed = validator_->Validate();
  if (!failed) return {};
  return jsonrpc::Reply{std::nullopt, jsonrpc::internalError(failed->message)};
}

jsonrpc::Reply Server::onInitialize(const json::Value* params) {
  initializeParams p;
  // A decoding failure is ignored: what was read is used.
  if (params != nullptr) (void)readParams(*params, p);
  std::vector<WorkspaceFolder> folders = workspaceFoldersFromInitialize(p);
  const auto count = static_cast<int64_t>(folders.size());
  host_.SetWorkspaceFolders(std::move(folders));
  host_.MarkInitialized();
  log("initialization", {{"workspaceCount", count}});
  return jsonrpc::Reply{initializeResult(), std::nullopt};
}

jsonrpc::Reply Server::onDidOpen(didOpenTextDocumentParams& p) {
  DocumentStore& store = host_.Documents();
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
  validator_->ValidateSoon();
  return {};
}

jsonrpc::Reply Server::onDidSave(didSaveTextDocumentParams& p) {
  DocumentStore& store = host_.Documents();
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

}  // namespace kiv::lsp
