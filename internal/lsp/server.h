// The language server's protocol layer: its method table over the shared
// JSON-RPC transport (messages framed by "Content-Length" headers both ways,
// every response without an error carrying "result"), and the handlers of
// the lifecycle and document methods.
#pragma once

#include <chrono>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/json/value.h"
#include "internal/jsonrpc/endpoint.h"
#include "internal/jsonrpc/methods.h"
#include "internal/lsp/diagnostics.h"
#include "internal/lsp/logger.h"
#include "internal/lsp/protocol.h"
#include "internal/lsp/semantic_index.h"
#include "internal/lsp/validator.h"
#include "internal/lsp/workspace.h"
#include "internal/platform/byte_reader.h"
#include "internal/platform/error.h"

namespace kiv::lsp {

// The answer to "initialize".
std::string initializeResult();

class Server {
 public:
  struct Options {
    WorkspaceValidator::CompileFunction compile;  // CompileSources when empty
    std::chrono::milliseconds debounce = validationDebounce;
  };

  // Uses `host` (which must outlive the server) and `logger`.
  Server(WorkspaceHost& host, Logger& logger);
  Server(WorkspaceHost& host, Logger& logger, Options options);
  // Waits for validations still at work (see WorkspaceValidator).
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Logs "startup", then serves until the end of input (no error) or a fatal
  // failure (the error).
  [[nodiscard]] std::optional<platform::Error> Serve(platform::ByteReader& in, std::ostream& out);
  [[nodiscard]] std::optional<platform::Error> Serve(std::istream& in, std::ostream& out);

  // The publisher's way out, from any thread.
  [[nodiscard]] std::optional<platform::Error> sendNotification(std::string_view method, std::string paramsJSON);

  // Flushes the output stream, waiting at most `wait` for a frame being written.
  void FlushOutput(std::chrono::milliseconds wait);

  WorkspaceHost& Host() { return host_; }
  WorkspaceValidator& Validator() { return *validator_; }

 private:
  void registerMethods();

  jsonrpc::Reply onInitialize(const json::Value* params);
  jsonrpc::Reply onDidOpen(didOpenTextDocumentParams& p);
  jsonrpc::Reply onDidChange(didChangeTextDocumentParams& p);
  jsonrpc::Reply onDidSave(didSaveTextDocumentParams& p);
  jsonrpc::Reply onDidClose(didCloseTextDocumentParams& p);
  jsonrpc::Reply onHover(const textDocumentPositionParams& p);
  jsonrpc::Reply onCompletion(const textDocumentPositionParams& p);
  jsonrpc::Reply onDefinition(const definitionParams& p);
  jsonrpc::Reply onReferences(const referenceParams& p);
  jsonrpc::Reply onDocumentSymbol(const documentSymbolParams& p);
  jsonrpc::Reply onWorkspaceSymbol(const workspaceSymbolParams& p);
  jsonrpc::Reply onInspectSymbol(const inspectSymbolParams& p);

  // Writes the index summary events ("index build started", "index build
  // completed", "unsupported reference kind") and hands the index on to the
  // request, which is served from that same index.
  WorkspaceIndex logSemanticIndexSnapshot();

  void log(std::string_view event, const LogFields& fields = {});
  // Validates on this thread; a validation that fails answers the request
  // with an internal error (its reason is already in the log).
  jsonrpc::Reply validateNow();

  WorkspaceHost& host_;
  Logger& logger_;
  DiagnosticPublisher publisher_;
  std::unique_ptr<WorkspaceValidator> validator_;
  SemanticIndexCache indexCache_;
  jsonrpc::MethodTable methods_;
  jsonrpc::Endpoint endpoint_;
};

std::vector<WorkspaceFolder> workspaceFoldersFromInitialize(const initializeParams& params);
std::string latestFullText(const std::vector<textDocumentContentChangeEvent>& changes);

}  // namespace kiv::lsp
