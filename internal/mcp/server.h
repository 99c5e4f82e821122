// The MCP tool server's protocol layer: JSON-RPC 2.0 messages framed as one
// line of JSON or by a Content-Length header block, the methods
// "initialize", "ping", "tools/list", "tools/call" and the notification
// "notifications/initialized", answers as one compact JSON line each, and an
// optional debug log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "internal/json/json.h"
#include "internal/platform/byte_reader.h"
#include "internal/platform/error.h"

namespace kiv::mcp {

// Largest line (one-line message or header line) and largest body accepted;
// anything beyond is a broken frame.
inline constexpr std::size_t kMaxFrameBytes = std::size_t{64} << 20;

struct rpcError {
  int64_t Code = 0;
  std::string Message;
};

// One incoming message. `ID` and `Params` are present whenever their member
// is, also when it holds null.
struct rpcMessage {
  std::string Method;
  std::optional<std::string> ID;  // the id's JSON text exactly as sent
  std::optional<json::Value> Params;
};

// What handle answers: a result, an error, or neither (a notification).
struct handled {
  std::optional<json::Value> Result;
  std::optional<rpcError> Error;
};

// How reading one message ended.
enum class frameStatus { Message, End, Fatal };

struct frame {
  frameStatus Status = frameStatus::End;
  std::string Body;
  platform::Error Error;  // when Fatal
};

// Reads one message, choosing the framing by its first byte.
frame readMessage(platform::ByteReader& in);

// Whether the debug log is on for the value of KIV_MCP_DEBUG (null when
// unset): only the exact text "1" turns it on.
bool debugEnabled(const char* envValue);

class Server {
 public:
  Server(bool debug, std::ostream* debugOut) : debug(debug), debugOut(debugOut) {}
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves messages until the end of input (no error) or a fatal failure
  // (returned; the program then ends with status 1 without a message).
  std::optional<platform::Error> Serve(platform::ByteReader& in, std::ostream& output);

  // Decodes, dispatches and answers one message body.
  std::optional<platform::Error> handlePayload(std::string_view body);
  handled handle(const std::string& method, const json::Value* params);
  std::optional<platform::Error> writeResponse(const std::optional<std::string>& id, const std::optional<json::Value>& result,
                                               const std::optional<rpcError>& error);

 private:
  handled toolsCall(const json::Value* params);
  void debugLog(std::string_view line);

  std::ostream* out = nullptr;
  std::mutex outMu;
  bool debug = false;
  std::ostream* debugOut = nullptr;
};

// The answer to "initialize".
json::Value initializeResult();
rpcError invalidParams(const platform::Error& error);

// Decodes a body as an rpcMessage; fails on anything that is not a JSON
// object (null reads as an empty message) or holds a member of the wrong type.
platform::ErrorOr<rpcMessage> decodeMessage(std::string_view body);

// Writes one response line: the body, then a line feed as a second write.
std::optional<platform::Error> writeMessage(std::ostream& out, std::string_view body);

}  // namespace kiv::mcp
