// The language server's protocol layer: framing of JSON-RPC messages over a
// byte stream, dispatch by method through one table, responses and
// notifications written whole under one output lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "internal/json/json.h"
#include "internal/lsp/diagnostics.h"
#include "internal/lsp/logger.h"
#include "internal/lsp/protocol.h"
#include "internal/lsp/validator.h"
#include "internal/lsp/workspace.h"
#include "internal/platform/byte_reader.h"
#include "internal/platform/error.h"

namespace kiv::lsp {

// The largest body a "Content-Length" header may announce; a larger one is a
// broken frame.
inline constexpr int64_t kMaxContentLength = int64_t{64} << 20;
// The longest header line read; a longer one is a broken frame.
inline constexpr std::size_t kMaxHeaderLine = 64 * 1024;

// What a handler gives: a result (JSON text; absent means null) or an error.
struct HandlerResult {
  std::optional<std::string> Result;
  std::optional<rpcError> Error;
};

// Outcome of reading one framed message.
struct FrameResult {
  enum class Status { Message, End, Failed };
  Status status = Status::Message;
  std::string body;
  platform::Error error;
};

FrameResult readMessage(platform::ByteReader& in);

// Writes "Content-Length: N\r\n\r\n" as one write and the body as a second.
std::optional<platform::Error> writeMessage(std::ostream& out, std::string_view body);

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

  // Serves until the end of input (no error) or a fatal failure (the error).
  std::optional<platform::Error> Serve(platform::ByteReader& in, std::ostream& out);
  std::optional<platform::Error> Serve(std::istream& in, std::ostream& out);

  // One message body: decode, dispatch, answer. An error is fatal.
  std::optional<platform::Error> handlePayload(std::string_view body);
  HandlerResult handle(const std::string& method, const json::Value* params);

  std::optional<platform::Error> writeResponse(const std::optional<std::string>& id,
                                               const std::optional<std::string>& result,
                                               const std::optional<rpcError>& error);
  std::optional<platform::Error> sendNotification(std::string_view method, std::string paramsJSON);

  // Flushes the output stream, waiting at most `wait` for a frame being written.
  void FlushOutput(std::chrono::milliseconds wait);

  WorkspaceHost& Host() { return host_; }
  WorkspaceValidator& Validator() { return *validator_; }

 private:
  using Handler = HandlerResult (Server::*)(const json::Value* params);
  static const std::map<std::string, Handler, std::less<>>& methodTable();

  HandlerResult onInitialize(const json::Value* params);
  HandlerResult onInitialized(const json::Value* params);
  HandlerResult onShutdown(const json::Value* params);
  HandlerResult onExit(const json::Value* params);
  HandlerResult onDidOpen(const json::Value* params);
  HandlerResult onDidChange(const json::Value* params);
  HandlerResult onDidSave(const json::Value* params);
  HandlerResult onDidClose(const json::Value* params);

  void log(std::string_view event, const LogFields& fields = {});
  void validateNow();

  WorkspaceHost& host_;
  Logger& logger_;
  DiagnosticPublisher publisher_;
  std::unique_ptr<WorkspaceValidator> validator_;

  std::ostream* out_ = nullptr;  // set once by Serve, before the first message
  std::timed_mutex outMu_;
};

rpcError invalidParams(const platform::Error& e);
std::vector<WorkspaceFolder> workspaceFoldersFromInitialize(const initializeParams& params);
std::string latestFullText(const std::vector<textDocumentContentChangeEvent>& changes);

// The program: serves standard input and output, logs to standard error,
// flushes both streams and ends the process at once with status 0 or 1.
[[noreturn]] void RunProgram();

}  // namespace kiv::lsp
