// JSON-RPC 2.0 messages: the record of one incoming message, decoded from
// its body, and the encoding of responses and notifications (compact JSON).
// An encoded message keeps the embedded result or parameters where their
// owner holds them: a large answer is written out from there, never copied
// into one string with its envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/json/value.h"
#include "internal/platform/error.h"

namespace kiv::jsonrpc {

inline constexpr int64_t kParseError = -32700;
inline constexpr int64_t kMethodNotFound = -32601;
inline constexpr int64_t kInvalidParams = -32602;
inline constexpr int64_t kInternalError = -32603;

// The "error" member of a response.
struct rpcError {
  int64_t Code = 0;
  std::string Message;
};

// A handler's answer: a result (compact JSON text, as json::Writer writes
// it), an error, or neither (nothing to say, as for a notification).
struct Reply {
  std::optional<std::string> Result;
  std::optional<rpcError> Error;
};

// One incoming message. `JSONRPC` is read but never examined; `ID` is the
// raw JSON text of the "id" member whenever the member is present (also
// "null"), echoed as it was written; `Params` is the "params" value whenever
// the member is present (also null).
struct rpcMessage {
  std::string JSONRPC;
  std::optional<std::string> ID;
  std::string Method;
  std::optional<json::Value> Params;
};

// Fails when the body is not JSON, not an object (a batch is a list) or has
// a member of the wrong type; null reads as a message without members.
platform::ErrorOr<rpcMessage> decodeMessage(std::string_view body);

// -32602 "Invalid params: " and the error's message.
rpcError invalidParams(const platform::Error& e);
// -32603 "Internal error", with ": out of memory" when that was the reason
// (platform::kOutOfMemory); other reasons stay in the server's log.
rpcError internalError(std::string_view reason);

// A message as three pieces written one after the other: the envelope up to
// the embedded value, the value's compact JSON text (a view of its owner's
// text; empty when there is none), and the rest of the envelope.
struct encodedMessage {
  std::string head;
  std::string_view embedded;
  std::string_view tail;
};

// {"jsonrpc":"2.0","id":<id, null when absent>, then "error", or "result"
// when the reply has one or `nullResult` asks for null in its place}. The
// result is embedded from the reply, which must outlive the message.
encodedMessage encodeResponse(const std::optional<std::string>& id, const Reply& reply, bool nullResult);
// {"jsonrpc":"2.0","method":...,"params":<compact JSON text as written>};
// the parameters are embedded from `paramsJSON`.
encodedMessage encodeNotification(std::string_view method, std::string_view paramsJSON);

}  // namespace kiv::jsonrpc
