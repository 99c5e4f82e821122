#include "internal/jsonrpc/message.h"

#include <utility>

#include "internal/json/reader.h"
#include "internal/json/writer.h"

namespace kiv::jsonrpc {

platform::ErrorOr<rpcMessage> decodeMessage(std::string_view body) {
  platform::ErrorOr<json::Value> parsed = json::parse(body);
  if (!parsed.ok()) return parsed.error();
  rpcMessage out;
  json::ObjectReader r(parsed.value(), "rpcMessage");
  r.read("jsonrpc", out.JSONRPC);
  r.read("method", out.Method);
  if (r.error()) return *r.error();
  // The identifier is echoed as written (a number keeps its digits).
  if (r.find("id") != nullptr) out.ID = std::string(json::rawMemberText(body, "id").value_or("null"));
  // The parameters are moved out of the tree, which is dropped here.
  if (json::Value* params = json::findMember(parsed.value(), "params")) out.Params = std::move(*params);
  return out;
}

rpcError invalidParams(const platform::Error& e) { return rpcError{kInvalidParams, "Invalid params: " + e.message}; }

rpcError internalError(std::string_view reason) {
  if (reason == platform::kOutOfMemory) return rpcError{kInternalError, "Internal error: " + std::string(reason)};
  return rpcError{kInternalError, "Internal error"};
}

encodedMessage encodeResponse(const std::optional<std::string>& id, const Reply& reply, bool nullResult) {
  json::Writer w;
  w.beginObject();
  w.member("jsonrpc", "2.0");
  w.key("id");
  if (id) {
    w.raw(*id);
  } else {
    w.null();
  }
  if (reply.Error) {
    w.key("error");
    w.beginObject();
    w.member("code", reply.Error->Code);
    w.member("message", reply.Error->Message);
    w.endObject();
  } else if (reply.Result) {
    // The writer is left inside the object: the result and the closing
    // brace follow as pieces of their own.
    w.key("result");
    return encodedMessage{w.take(), *reply.Result, "}"};
  } else if (nullResult) {
    w.key("result");
    w.null();
  }
  w.endObject();
  return encodedMessage{w.take(), {}, {}};
}

encodedMessage encodeNotification(std::string_view method, std::string_view paramsJSON) {
  json::Writer w;
  w.beginObject();
  w.member("jsonrpc", "2.0");
  w.member("method", method);
  w.key("params");
  return encodedMessage{w.take(), paramsJSON, "}"};
}

}  // namespace kiv::jsonrpc
