/*
 * Implements the server over a line-framed jsonrpc::Endpoint that reads each message, looks its
 * method up in methods_ and writes the reply. The endpoint's hooks send internal failures, input
 * that ends mid-message and over-limit stops into debugLog and stopLine, and both read options_.
 * Handlers return jsonrpc::Reply values that carry compact JSON text; "tools/call" gets its
 * parameters decoded through readParams before toolsCall runs the tool. Each log line is written
 * whole and flushed.
 */
#include "internal/mcp/server.h"

#include <utility>

#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "internal/mcp/tools.h"
#include "internal/version/version.h"

namespace kiv::mcp {

// A missing or mistyped "name" is kept by the reader and returned as its error. "arguments" is
// only located, so out.Arguments points into params and is null when the member is absent.
std::optional<platform::Error> readParams(const json::Value& params, callToolParams& out) {
  json::ObjectReader r(params, "callToolParams");
  r.read("name", out.Name);
  out.Arguments = r.find("arguments");
  return r.error();
}

// Exact comparison: "true", "", " 1" and "1 " all leave the log off.
bool debugEnabled(const char* envValue) { return envValue != nullptr && std::string_view(envValue) == "1"; }

std::string initializeResult() {
  json::Writer w;
  w.beginObject();
  w.key("capabilities");
  w.beginObject();
  w.key("tools");
  w.beginObject();
  w.member("listChanged", false);
  w.endObject();
  w.endObject();
  // A fixed version: the initialize handler never reads its params, so the version a client asks
  // for has no effect.
  w.member("protocolVersion", "2025-06-18");
  w.key("serverInfo");
  w.beginObject();
  w.member("name", "kiv-mcp");
  w.member("version", version::CompilerVersion());
  w.endObject();
  w.endObject();
  return w.take();
}

namespace {

// A reply with a result and no error; `json` must already be JSON text, since it is passed through
// as is.
jsonrpc::Reply result(std::string json) { return jsonrpc::Reply{std::move(json), std::nullopt}; }

}  // namespace

// Members are built in declaration order, so options_ is set before the hooks that read it exist;
// methods_ is still empty here and is filled by registerMethods in the body.
Server::Server(Options options)
    : options_(options),
      endpoint_(methods_, jsonrpc::Endpoint::Options{
                              .Framing = jsonrpc::Framing::Lines,
                              .NullResult = false,
                              .Failed =
                                  [this](std::string_view method, std::string_view reason) {
                                    debugLog("internal error: " + std::string(method) + ": " + std::string(reason));
                                  },
                              .OverLimit = [this](const platform::Error& error) { stopLine(error); },
                              .EndedUnfinished =
                                  [this](std::string_view unfinished) {
                                    debugLog("input ended inside " + std::string(unfinished) +
                                             " (a message is one line that starts with \"{\", or a header block"
                                             " with Content-Length and that many bytes of body)");
                                  },
                          }) {
  registerMethods();
}

// Method names are compared exactly; there is no protocol lifecycle, so
// every method is served at any time.
void Server::registerMethods() {
  // The reason given as invalid params when a method with typed parameters, such as "tools/call",
  // arrives without params.
  methods_.missingParams = "params are missing";
  methods_.on("initialize", [this](const json::Value*) {
    debugLog("initialize received");
    return result(initializeResult());
  });
  methods_.on("ping", [this](const json::Value*) {
    debugLog("ping received");
    return result("{}");
  });
  methods_.on("tools/list", [this](const json::Value*) {
    debugLog("tools/list received");
    return result(toolsList());
  });
  // The typed overload hands the handler a callToolParams that readParams has filled; a decoding
  // failure goes to onInvalidParams, not to this handler.
  methods_.on<callToolParams>("tools/call", [this](const callToolParams& p) { return toolsCall(p); });
  methods_.on("notifications/initialized", [this](const json::Value*) {
    debugLog("initialized notification received");
    // An empty reply: nothing is written for the notification, and when it comes with an id the
    // answer holds only that id.
    return jsonrpc::Reply{};
  });
  methods_.onInvalidParams = [this](std::string_view method, const platform::Error& e) {
    debugLog(std::string(method) + " invalid params: " + e.message);
  };
  methods_.onMethodNotFound = [this](std::string_view method) { debugLog("method not found: " + std::string(method)); };
}

std::optional<platform::Error> Server::Serve(platform::ByteReader& in, std::ostream& output) {
  return endpoint_.Serve(in, output);
}

jsonrpc::Reply Server::toolsCall(const callToolParams& p) {
  debugLog("tools/call received: " + p.Name);
  platform::ErrorOr<toolResult> called = CallTool(p.Name, p.Arguments);
  // Only a failure to run the tool, such as an unknown name or unreadable arguments, becomes a
  // JSON-RPC invalid-params error. A tool that ran and set IsError is still answered as a result.
  if (!called.ok()) {
    debugLog("tools/call failed: " + p.Name + ": " + called.error().message);
    return jsonrpc::Reply{std::nullopt, jsonrpc::invalidParams(called.error())};
  }
  debugLog((called.value().IsError ? "tools/call completed with tool error: " : "tools/call succeeded: ") + p.Name);
  return result(callAnswer(std::move(called).value()));
}

void Server::debugLog(std::string_view line) {
  // The switch and a stream are both needed: a null debugOut keeps the log silent even with debug
  // on.
  if (!options_.debug || options_.debugOut == nullptr) return;
  std::string text = "kiv-mcp: ";
  text.append(line);
  text.push_back('\n');
  // One write and a flush per line, so each line appears whole and at once.
  options_.debugOut->write(text.data(), static_cast<std::streamsize>(text.size()));
  options_.debugOut->flush();
}

void Server::stopLine(const platform::Error& error) {
  // With the log on, the stop line goes through debugLog alone and stopOut gets nothing. When both
  // options point at the same stream, as in the program, the line is written once.
  if (options_.debug && options_.debugOut != nullptr) {
    debugLog("stopping: " + error.message);
    return;
  }
  if (options_.stopOut == nullptr) return;
  const std::string text = "kiv-mcp: stopping: " + error.message + "\n";
  options_.stopOut->write(text.data(), static_cast<std::streamsize>(text.size()));
  options_.stopOut->flush();
}

}  // namespace kiv::mcp
