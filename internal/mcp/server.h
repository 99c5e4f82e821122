// The MCP tool server's protocol layer: its method table over the shared
// JSON-RPC transport (messages in as one line of JSON or after a
// "Content-Length" header block, every answer one compact JSON line), the
// methods "initialize", "ping", "tools/list", "tools/call" and the
// notification "notifications/initialized", and an optional debug log.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "internal/json/value.h"
#include "internal/jsonrpc/endpoint.h"
#include "internal/jsonrpc/methods.h"
#include "internal/platform/byte_reader.h"
#include "internal/platform/error.h"

namespace kiv::mcp {

// The parameters of "tools/call". `Arguments` points into the message's
// parameters (null when there is no "arguments" member) and is handed to
// the tool unread.
struct callToolParams {
  std::string Name;
  const json::Value* Arguments = nullptr;
};
[[nodiscard]] std::optional<platform::Error> readParams(const json::Value& params, callToolParams& out);

// Whether the debug log is on for the value of KIV_MCP_DEBUG (null when
// unset): only the exact text "1" turns it on.
bool debugEnabled(const char* envValue);

// The compact JSON of the answer to "initialize".
std::string initializeResult();

class Server {
 public:
  // Where the server writes besides its answers; a stream left null takes
  // nothing. The program sends both to standard error.
  struct Options {
    // Whether the debug log is on (KIV_MCP_DEBUG, see debugEnabled).
    bool debug = false;
    // Takes the debug log while it is on.
    std::ostream* debugOut = nullptr;
    // Takes the one line that says why the server stops at a message larger
    // than the transport accepts; with the debug log on, that line is
    // written to the debug log instead.
    std::ostream* stopOut = nullptr;
  };

  explicit Server(Options options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves messages until the end of input (no error) or a fatal failure
  // (returned; the program then ends with status 1).
  [[nodiscard]] std::optional<platform::Error> Serve(platform::ByteReader& in, std::ostream& output);

 private:
  void registerMethods();
  jsonrpc::Reply toolsCall(const callToolParams& p);
  void debugLog(std::string_view line);
  void stopLine(const platform::Error& error);

  Options options_;
  jsonrpc::MethodTable methods_;
  jsonrpc::Endpoint endpoint_;
};

}  // namespace kiv::mcp
