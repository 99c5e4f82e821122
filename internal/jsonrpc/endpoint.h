// One JSON-RPC peer over a byte stream: reads framed messages one at a time,
// decodes each, dispatches it through a method table and answers requests;
// responses and notifications are encoded first and then written, all
// their pieces, under one output lock, so messages never interleave.
//
// Every message is handled under a guard: an exception while it is decoded,
// handled or answered (running out of memory included) becomes an internal
// error (-32603) answer when the message is a request, and the server's
// `Failed` hook is told; the endpoint goes on with the next message.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "internal/jsonrpc/framing.h"
#include "internal/jsonrpc/message.h"
#include "internal/jsonrpc/methods.h"
#include "internal/platform/byte_reader.h"
#include "internal/platform/error.h"

namespace kiv::jsonrpc {

class Endpoint {
 public:
  struct Options {
    jsonrpc::Framing Framing = Framing::Headers;
    // A request answered with neither result nor error carries
    // "result": null (otherwise neither member is written).
    bool NullResult = false;
    // A message whose handling threw: its method ("" when not known) and
    // the reason (platform::kOutOfMemory, or the exception's text).
    std::function<void(std::string_view method, std::string_view reason)> Failed{};
    // The input stopped at a message larger than kMaxMessage (the error
    // says which); the failure is then returned by Serve as any other.
    std::function<void(const platform::Error& error)> OverLimit{};
    // The input ended partway through a message (Frame::unfinished says
    // where); Serve then ends as at any end of input.
    std::function<void(std::string_view unfinished)> EndedUnfinished{};
  };

  // The table must outlive the endpoint.
  Endpoint(const MethodTable& methods, Options options);
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Keeps `out` as the output (before the first message is read) and serves
  // until the end of input (no error) or a fatal failure: a broken frame, a
  // read failure, or a response that cannot be written (returned).
  [[nodiscard]] std::optional<platform::Error> Serve(platform::ByteReader& in, std::ostream& out);

  // Decodes, dispatches and answers one message body. An error is fatal.
  [[nodiscard]] std::optional<platform::Error> handlePayload(std::string_view body);

  // Sends one notification; the error of a failed write goes to the caller.
  [[nodiscard]] std::optional<platform::Error> sendNotification(std::string_view method, std::string_view paramsJSON);

  // Flushes the output, waiting at most `wait` for a message being written.
  void flush(std::chrono::milliseconds wait);

 private:
  [[nodiscard]] std::optional<platform::Error> answerFailure(std::string_view body, bool decoded,
                                                             const std::string& method,
                                                             const std::optional<std::string>& id,
                                                             std::string_view reason);
  // Writes one encoded message under the output lock.
  [[nodiscard]] std::optional<platform::Error> write(const encodedMessage& message);

  const MethodTable& methods_;
  Options options_;
  std::ostream* out_ = nullptr;  // set once by Serve, before the first message
  std::timed_mutex outMu_;
};

}  // namespace kiv::jsonrpc
