#include "internal/mcp/server.h"

#include <charconv>

#include "internal/mcp/tools.h"
#include "internal/text/text.h"
#include "internal/version/version.h"

namespace kiv::mcp {

namespace {

frame endOfInput() { return frame{frameStatus::End, {}, {}}; }

frame fatal(std::string message) { return frame{frameStatus::Fatal, {}, platform::Error{std::move(message)}}; }

frame fromFailure(const platform::ReadResult& r) { return frame{frameStatus::Fatal, {}, r.error}; }

// A decimal integer with an optional sign, the whole text, within 64 bits.
std::optional<int64_t> parseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  if (negative) return magnitude == limit ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

}  // namespace

frame readMessage(platform::ByteReader& in) {
  char first = 0;
  platform::ReadResult peeked = in.peek(first);
  if (peeked.atEnd()) return endOfInput();
  if (peeked.failed()) return fromFailure(peeked);

  std::string line;
  if (first == '{') {
    // One message on one line; at the end of input what was read is the message.
    platform::ReadResult r = in.readLine(line, kMaxFrameBytes);
    if (r.failed()) return fromFailure(r);
    return frame{frameStatus::Message, std::string(text::trimSpace(line)), {}};
  }

  int64_t length = -1;
  for (;;) {
    platform::ReadResult r = in.readLine(line, kMaxFrameBytes);
    if (r.atEnd()) return endOfInput();
    if (r.failed()) return fromFailure(r);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string_view name = text::trimSpace(std::string_view(line).substr(0, colon));
    if (!text::equalFold(name, "Content-Length")) continue;
    std::string_view value = text::trimSpace(std::string_view(line).substr(colon + 1));
    std::optional<int64_t> parsed = parseDecimal(value);
    if (!parsed) return fatal("invalid Content-Length " + text::quote(value));
    length = *parsed;
  }
  if (length < 0) return fatal("missing Content-Length header");
  if (static_cast<uint64_t>(length) > kMaxFrameBytes) return fatal("Content-Length too large");
  frame f;
  platform::ReadResult r = in.readExact(f.Body, static_cast<std::size_t>(length));
  if (r.atEnd()) return endOfInput();
  if (r.failed()) return fromFailure(r);
  f.Status = frameStatus::Message;
  return f;
}

bool debugEnabled(const char* envValue) { return envValue != nullptr && std::string_view(envValue) == "1"; }

json::Value initializeResult() {
  json::Value tools = json::Value::object();
  tools["listChanged"] = false;
  json::Value capabilities = json::Value::object();
  capabilities["tools"] = std::move(tools);
  json::Value serverInfo = json::Value::object();
  serverInfo["name"] = "kiv-mcp";
  serverInfo["version"] = version::CompilerVersion();
  return sortedObject({
      {"capabilities", std::move(capabilities)},
      {"protocolVersion", json::Value("2025-06-18")},
      {"serverInfo", std::move(serverInfo)},
  });
}

rpcError invalidParams(const platform::Error& error) { return rpcError{-32602, "Invalid params: " + error.message}; }

platform::ErrorOr<rpcMessage> decodeMessage(std::string_view body) {
  platform::ErrorOr<rpcMessage> out;
  platform::ErrorOr<json::Value> parsed = json::parse(body);
  if (!parsed.ok()) {
    out.error = parsed.error;
    return out;
  }
  // A body of null reads as a message without members (no method, no answer);
  // any other value that is not an object fails in the reader.
  json::ObjectReader r(parsed.value, "rpcMessage");
  std::string jsonrpc;  // read for its type only; its text is never examined
  r.read("jsonrpc", jsonrpc);
  r.read("method", out.value.Method);
  if (r.find("id") != nullptr) out.value.ID = std::string(json::rawMemberText(body, "id").value_or("null"));
  if (const json::Value* params = r.find("params")) out.value.Params = *params;
  if (r.error()) out.error = r.error();
  return out;
}

std::optional<platform::Error> writeMessage(std::ostream& out, std::string_view body) {
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  if (!out) return platform::makeError("write response: output failed");
  out.put('\n');
  out.flush();
  if (!out) return platform::makeError("write response: output failed");
  return std::nullopt;
}

std::optional<platform::Error> Server::Serve(platform::ByteReader& in, std::ostream& output) {
  out = &output;
  for (;;) {
    frame f = readMessage(in);
    if (f.Status == frameStatus::End) return std::nullopt;
    if (f.Status == frameStatus::Fatal) return f.Error;
    if (auto err = handlePayload(f.Body)) return err;
  }
}

std::optional<platform::Error> Server::handlePayload(std::string_view body) {
  platform::ErrorOr<rpcMessage> decoded = decodeMessage(body);
  if (!decoded.ok()) return writeResponse(std::nullopt, std::nullopt, rpcError{-32700, "Parse error"});
  const rpcMessage& msg = decoded.value;
  if (msg.Method.empty()) return std::nullopt;
  handled answer = handle(msg.Method, msg.Params ? &*msg.Params : nullptr);
  if (!msg.ID) return std::nullopt;
  return writeResponse(msg.ID, answer.Result, answer.Error);
}

handled Server::handle(const std::string& method, const json::Value* params) {
  handled out;
  if (method == "initialize") {
    debugLog("initialize received");
    out.Result = initializeResult();
  } else if (method == "ping") {
    debugLog("ping received");
    out.Result = json::Value::object();
  } else if (method == "tools/list") {
    debugLog("tools/list received");
    json::Value list = json::Value::array();
    for (const Tool& t : Tools()) list.push_back(toolValue(t));
    json::Value result = json::Value::object();
    result["tools"] = std::move(list);
    out.Result = std::move(result);
  } else if (method == "tools/call") {
    out = toolsCall(params);
  } else if (method == "notifications/initialized") {
    debugLog("initialized notification received");
  } else {
    debugLog("method not found: " + method);
    out.Error = rpcError{-32601, "Method not found"};
  }
  return out;
}

handled Server::toolsCall(const json::Value* params) {
  handled out;
  std::string name;
  const json::Value* arguments = nullptr;
  platform::ErrorOr<json::Value> empty;
  std::optional<platform::Error> failure;
  if (params == nullptr) {
    // Absent parameters read as empty input, which is no JSON value.
    empty = json::parse("");
    failure = empty.error ? empty.error : platform::makeError("unexpected end of JSON input");
  } else if (!params->is_null()) {
    json::ObjectReader r(*params, "callToolParams");
    r.read("name", name);
    arguments = r.find("arguments");
    failure = r.error();
  }
  if (failure) {
    debugLog("tools/call invalid params: " + failure->message);
    out.Error = invalidParams(*failure);
    return out;
  }
  debugLog("tools/call received: " + name);
  platform::ErrorOr<toolResult> result = CallTool(name, arguments);
  if (!result.ok()) {
    debugLog("tools/call failed: " + name + ": " + result.error->message);
    out.Error = invalidParams(*result.error);
    return out;
  }
  debugLog((result.value.IsError ? "tools/call completed with tool error: " : "tools/call succeeded: ") + name);
  out.Result = toolResultValue(result.value);
  return out;
}

std::optional<platform::Error> Server::writeResponse(const std::optional<std::string>& id,
                                                     const std::optional<json::Value>& result,
                                                     const std::optional<rpcError>& error) {
  json::Writer w(false);
  w.beginObject();
  w.member("jsonrpc", "2.0");
  w.key("id");
  if (id) {
    w.raw(*id);
  } else {
    w.null();
  }
  if (result) {
    w.key("result");
    w.value(*result);
  }
  if (error) {
    w.key("error");
    w.beginObject();
    w.member("code", error->Code);
    w.member("message", error->Message);
    w.endObject();
  }
  w.endObject();
  if (out == nullptr) return platform::makeError("no output stream");
  std::lock_guard<std::mutex> lock(outMu);
  return writeMessage(*out, w.str());
}

void Server::debugLog(std::string_view line) {
  if (!debug || debugOut == nullptr) return;
  std::string text = "kiv-mcp: ";
  text.append(line);
  text.push_back('\n');
  debugOut->write(text.data(), static_cast<std::streamsize>(text.size()));
  debugOut->flush();
}

}  // namespace kiv::mcp
