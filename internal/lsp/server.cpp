#include "internal/lsp/server.h"

#include <limits>
#include <utility>

#include "internal/text/text.h"
#include "internal/version/version.h"

namespace kiv::lsp {

namespace {

using platform::Error;

// An optionally signed decimal integer of 64 bits.
platform::ErrorOr<int64_t> parseDecimal(std::string_view s) {
  const std::string quotedText = text::quote(s);
  auto syntax = [&] { return platform::makeError("invalid Content-Length " + quotedText + ": invalid syntax"); };
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return {0, syntax()};
  // Accumulate as a negative number so that the most negative value fits.
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return {0, syntax()};
    const int digit = c - '0';
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
      return {0, platform::makeError("invalid Content-Length " + quotedText + ": value out of range")};
    }
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == std::numeric_limits<int64_t>::min()) {
      return {0, platform::makeError("invalid Content-Length " + quotedText + ": value out of range")};
    }
    value = -value;
  }
  return {value, std::nullopt};
}

FrameResult frameFailed(Error e) {
  FrameResult r;
  r.status = FrameResult::Status::Failed;
  r.error = std::move(e);
  return r;
}

FrameResult frameEnd() {
  FrameResult r;
  r.status = FrameResult::Status::End;
  return r;
}

std::string nullOr(const std::optional<std::string>& s) { return s ? *s : std::string("null"); }

}  // namespace

FrameResult readMessage(platform::ByteReader& in) {
  int64_t contentLength = -1;
  std::string line;
  for (;;) {
    platform::ReadResult r = in.readLine(line, kMaxHeaderLine);
    if (r.atEnd()) return frameEnd();
    if (r.failed()) return frameFailed(r.error);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view name = text::trimSpace(std::string_view(line).substr(0, colon));
    if (!text::equalFold(name, "Content-Length")) continue;
    auto n = parseDecimal(text::trimSpace(std::string_view(line).substr(colon + 1)));
    if (!n.ok()) return frameFailed(*n.error);
    contentLength = n.value;
  }
  if (contentLength < 0) return frameFailed(platform::makeError("missing Content-Length header"));
  if (contentLength > kMaxContentLength) {
    return frameFailed(platform::makeError("Content-Length " + std::to_string(contentLength) +
                                           " exceeds the limit of " + std::to_string(kMaxContentLength) +
                                           " bytes"));
  }
  FrameResult out;
  platform::ReadResult r = in.readExact(out.body, static_cast<size_t>(contentLength));
  if (r.atEnd()) return frameEnd();
  if (r.failed()) return frameFailed(r.error);
  return out;
}

std::optional<Error> writeMessage(std::ostream& out, std::string_view body) {
  const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  if (!out) return platform::makeError("write: output stream failure");
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.flush();
  if (!out) return platform::makeError("write: output stream failure");
  return std::nullopt;
}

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

rpcError invalidParams(const Error& e) { return rpcError{kInvalidParams, "Invalid params: " + e.message}; }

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
      }) {
  validator_ = std::make_unique<WorkspaceValidator>(host_, publisher_, logger_, std::move(options.compile),
                                                    options.debounce);
}

Server::~Server() { validator_.reset(); }

const std::map<std::string, Server::Handler, std::less<>>& Server::methodTable() {
  // Methods not listed here answer "Method not found".
  static const std::map<std::string, Handler, std::less<>> table = {
      {"initialize", &Server::onInitialize},
      {"initialized", &Server::onInitialized},
      {"shutdown", &Server::onShutdown},
      {"exit", &Server::onExit},
      {"textDocument/didOpen", &Server::onDidOpen},
      {"textDocument/didChange", &Server::onDidChange},
      {"textDocument/didSave", &Server::onDidSave},
      {"textDocument/didClose", &Server::onDidClose},
  };
  return table;
}

std::optional<Error> Server::Serve(std::istream& in, std::ostream& out) {
  platform::ByteReader reader(in);
  return Serve(reader, out);
}

std::optional<Error> Server::Serve(platform::ByteReader& in, std::ostream& out) {
  log("startup");
  {
    std::lock_guard<std::timed_mutex> lock(outMu_);
    out_ = &out;
  }
  for (;;) {
    FrameResult frame = readMessage(in);
    if (frame.status == FrameResult::Status::End) return std::nullopt;
    if (frame.status == FrameResult::Status::Failed) return frame.error;
    if (auto err = handlePayload(frame.body)) return err;
  }
}

std::optional<Error> Server::handlePayload(std::string_view body) {
  auto decoded = decodeMessage(body);
  if (!decoded.ok()) return writeResponse(std::nullopt, std::nullopt, rpcError{kParseError, "Parse error"});
  rpcMessage& msg = decoded.value;
  if (msg.Method.empty()) return std::nullopt;
  HandlerResult result = handle(msg.Method, msg.Params ? &*msg.Params : nullptr);
  if (!msg.ID) return std::nullopt;
  return writeResponse(msg.ID, result.Result, result.Error);
}

HandlerResult Server::handle(const std::string& method, const json::Value* params) {
  const auto& table = methodTable();
  auto it = table.find(method);
  if (it == table.end()) return HandlerResult{std::nullopt, rpcError{kMethodNotFound, "Method not found"}};
  return (this->*(it->second))(params);
}

std::optional<Error> Server::writeResponse(const std::optional<std::string>& id,
                                           const std::optional<std::string>& result,
                                           const std::optional<rpcError>& error) {
  json::Writer w;
  w.beginObject();
  w.member("jsonrpc", "2.0");
  w.key("id");
  w.raw(nullOr(id));
  if (error) {
    w.key("error");
    w.beginObject();
    w.member("code", error->Code);
    w.member("message", error->Message);
    w.endObject();
  } else {
    w.key("result");
    w.raw(nullOr(result));
  }
  w.endObject();
  const std::string body = w.take();
  std::lock_guard<std::timed_mutex> lock(outMu_);
  if (out_ == nullptr) return platform::makeError("write: no output stream");
  return writeMessage(*out_, body);
}

std::optional<Error> Server::sendNotification(std::string_view method, std::string paramsJSON) {
  json::Writer w;
  w.beginObject();
  w.member("jsonrpc", "2.0");
  w.member("method", method);
  w.key("params");
  w.raw(paramsJSON);
  w.endObject();
  const std::string body = w.take();
  std::lock_guard<std::timed_mutex> lock(outMu_);
  if (out_ == nullptr) return platform::makeError("write: no output stream");
  return writeMessage(*out_, body);
}

void Server::FlushOutput(std::chrono::milliseconds wait) {
  std::unique_lock<std::timed_mutex> lock(outMu_, std::defer_lock);
  if (!lock.try_lock_for(wait)) return;
  if (out_ != nullptr) out_->flush();
}

void Server::log(std::string_view event, const LogFields& fields) { logger_.Event(event, fields); }

void Server::validateNow() { validator_->Validate(); }

HandlerResult Server::onInitialize(const json::Value* params) {
  initializeParams p;
  (void)decodeParams(params, p);  // a decoding failure is ignored: what was read is used
  std::vector<WorkspaceFolder> folders = workspaceFoldersFromInitialize(p);
  const auto count = static_cast<int64_t>(folders.size());
  host_.SetWorkspaceFolders(std::move(folders));
  host_.MarkInitialized();
  log("initialization", {{"workspaceCount", count}});
  return HandlerResult{initializeResult(), std::nullopt};
}

HandlerResult Server::onInitialized(const json::Value*) {
  log("initialized", healthFields(host_.Health()));
  return {};
}

HandlerResult Server::onShutdown(const json::Value*) {
  host_.MarkShutdown();
  log("shutdown", healthFields(host_.Health()));
  return {};
}

HandlerResult Server::onExit(const json::Value*) {
  log("exit", healthFields(host_.Health()));
  return {};
}

HandlerResult Server::onDidOpen(const json::Value* params) {
  didOpenTextDocumentParams p;
  if (auto err = decodeParams(params, p)) return HandlerResult{std::nullopt, invalidParams(*err)};
  DocumentStore& store = host_.Documents();
  store.Open(p.TextDocument.URI, p.TextDocument.Version, std::move(p.TextDocument.Text));
  log("file opened", {{"uri", p.TextDocument.URI},
                      {"version", p.TextDocument.Version},
                      {"openDocumentCount", store.Count()}});
  validateNow();
  return {};
}

HandlerResult Server::onDidChange(const json::Value* params) {
  didChangeTextDocumentParams p;
  if (auto err = decodeParams(params, p)) return HandlerResult{std::nullopt, invalidParams(*err)};
  DocumentStore& store = host_.Documents();
  store.Change(p.TextDocument.URI, p.TextDocument.Version, latestFullText(p.ContentChanges));
  log("file changed", {{"uri", p.TextDocument.URI},
                       {"version", p.TextDocument.Version},
                       {"openDocumentCount", store.Count()}});
  validator_->ValidateSoon();
  return {};
}

HandlerResult Server::onDidSave(const json::Value* params) {
  didSaveTextDocumentParams p;
  if (auto err = decodeParams(params, p)) return HandlerResult{std::nullopt, invalidParams(*err)};
  DocumentStore& store = host_.Documents();
  store.Save(p.TextDocument.URI, std::move(p.Text));
  log("file saved", {{"uri", p.TextDocument.URI}, {"openDocumentCount", store.Count()}});
  validateNow();
  return {};
}

HandlerResult Server::onDidClose(const json::Value* params) {
  didCloseTextDocumentParams p;
  if (auto err = decodeParams(params, p)) return HandlerResult{std::nullopt, invalidParams(*err)};
  DocumentStore& store = host_.Documents();
  store.Close(p.TextDocument.URI);
  log("file closed", {{"uri", p.TextDocument.URI}, {"openDocumentCount", store.Count()}});
  validateNow();
  return {};
}

}  // namespace kiv::lsp
