/*
 * Serves one peer by reading one frame at a time and handing each message body to handlePayload,
 * which decodes it, dispatches it through the method table and writes a response only when the
 * message has an id. When handling throws, answerFailure reports to the `Failed` hook and writes
 * an internal-error answer; if decoding never finished, it recovers the id from the raw text.
 * Serve sets the output stream under `outMu_`. Responses, notifications and flushes then use the
 * same lock, so `out_` is never read half-set and messages are never interleaved. A clean end of
 * input returns nothing, and a broken frame or a failed write ends serving with its error.
 */
#include "internal/jsonrpc/endpoint.h"

#include <exception>
#include <new>
#include <utility>

#include "internal/json/reader.h"

namespace kiv::jsonrpc {

Endpoint::Endpoint(const MethodTable& methods, Options options) : methods_(methods), options_(std::move(options)) {}

std::optional<platform::Error> Endpoint::Serve(platform::ByteReader& in, std::ostream& out) {
  {
    // The stream is stored under the same lock that write and flush take, so a sendNotification
    // running on another thread sees either no stream or the whole one.
    std::lock_guard<std::timed_mutex> lock(outMu_);
    out_ = &out;
  }
  for (;;) {
    Frame frame = readMessage(in, options_.Framing);
    switch (frame.status) {
      case Frame::Status::End:
        // `unfinished` is empty at a clean end of input, so the hook only hears of input cut off
        // inside a message.
        if (!frame.unfinished.empty() && options_.EndedUnfinished) options_.EndedUnfinished(frame.unfinished);
        return std::nullopt;
      case Frame::Status::Failed:
        // The flag only picks out size-limit failures for the hook; the error is returned either
        // way.
        if (frame.overLimit && options_.OverLimit) options_.OverLimit(frame.error);
        return frame.error;
      case Frame::Status::OutOfMemory:
        // Nothing of the message is left to tell a request from a notification.
        if (auto err = answerFailure({}, false, {}, std::nullopt, platform::kOutOfMemory)) return err;
        break;
      case Frame::Status::Message:
        // Only a failed write comes back from handlePayload, and it ends serving.
        if (auto err = handlePayload(frame.body)) return err;
        break;
    }
  }
}

std::optional<platform::Error> Endpoint::handlePayload(std::string_view body) {
  // `decoded`, `method` and `id` record how far handling got, so answerFailure can tell whether
  // the id is known.
  bool decoded = false;
  std::string method;
  std::optional<std::string> id;
  Reply reply;  // the response embeds its result
  encodedMessage response;
  try {
    platform::ErrorOr<rpcMessage> message = decodeMessage(body);
    if (!message.ok()) {
      reply.Error = rpcError{kParseError, "Parse error"};
      // An undecodable body could be anything, so it is answered with a null id and a parse error;
      // for example, "{x" gets code -32700.
      return write(encodeResponse(std::nullopt, reply, options_.NullResult));
    }
    decoded = true;
    method = message.value().Method;
    id = message.value().ID;
    // A message without a method, such as {"id":4}, is dropped with no answer.
    if (method.empty()) return std::nullopt;
    // A missing "params" reaches the handler as nullptr, while an explicit JSON null arrives as a
    // value; typed methods treat these two cases differently.
    const json::Value* params = message.value().Params ? &*message.value().Params : nullptr;
    reply = methods_.handle(method, params);
    // A notification still runs its handler but gets no response.
    if (!id) return std::nullopt;
    // Encoding stays inside the try so that running out of memory while encoding is also answered;
    // the write below is outside it, so a write error is returned rather than answered.
    response = encodeResponse(id, reply, options_.NullResult);
  } catch (const std::bad_alloc&) {
    return answerFailure(body, decoded, method, id, platform::kOutOfMemory);
  } catch (const std::exception& e) {
    return answerFailure(body, decoded, method, id, e.what());
  }
  return write(response);
}

// Tells the server and answers a request whose handling threw. When the
// message was not decoded, its "id" is looked for in the text; an "id" that
// cannot be found out (even the text is gone) is answered as null.
std::optional<platform::Error> Endpoint::answerFailure(std::string_view body, bool decoded, const std::string& method,
                                                       const std::optional<std::string>& id,
                                                       std::string_view reason) {
  std::optional<std::string> answerTo = id;
  // For a decoded message the id alone decides; before decoding, the message counts as a request
  // until its text shows no "id" member.
  bool request = decoded ? id.has_value() : true;
  Reply failure;
  encodedMessage response;
  try {
    // The hook is called inside the try, so if it throws, the catch below still answers; `method`
    // is "" when nothing was decoded.
    if (options_.Failed) options_.Failed(method, reason);
    failure.Error = internalError(reason);
    if (!decoded && !body.empty()) {
      // The id is taken as written; a body beginning {"id":7, answers with id 7 even though the
      // body itself could not be decoded.
      std::optional<std::string_view> raw = json::rawMemberText(body, "id");
      // With no "id" member the message is taken as a notification and gets no answer.
      request = raw.has_value();
      if (raw) answerTo = std::string(*raw);
    }
    if (!request) return std::nullopt;
    response = encodeResponse(answerTo, failure, options_.NullResult);
  } catch (const std::exception&) {
    // Not even the answer could be made: the "id" goes back as null.
    if (!request) return std::nullopt;
    // The error is set again because the try may have thrown before or while `failure.Error` was
    // assigned.
    failure.Error = internalError(reason);
    response = encodeResponse(std::nullopt, failure, options_.NullResult);
  }
  // The write stays outside the try, so a failed write goes back to Serve as a fatal error.
  return write(response);
}

std::optional<platform::Error> Endpoint::sendNotification(std::string_view method, std::string_view paramsJSON) {
  // The message is encoded before write takes the lock, so the lock is held only while bytes are
  // written.
  return write(encodeNotification(method, paramsJSON));
}

std::optional<platform::Error> Endpoint::write(const encodedMessage& message) {
  std::lock_guard<std::timed_mutex> lock(outMu_);
  // Before Serve has run there is no stream, so notifications sent that early fail here.
  if (out_ == nullptr) return platform::makeError("write: no output stream");
  // The three pieces are passed separately, so the embedded result or params are written from
  // where they already are.
  return writeMessage(*out_, {message.head, message.embedded, message.tail}, options_.Framing);
}

void Endpoint::flush(std::chrono::milliseconds wait) {
  std::unique_lock<std::timed_mutex> lock(outMu_, std::defer_lock);
  // If a write holds the lock longer than `wait`, the flush is given up without any report.
  if (!lock.try_lock_for(wait)) return;
  if (out_ != nullptr) out_->flush();
}

}  // namespace kiv::jsonrpc
