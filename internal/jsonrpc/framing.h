// Framing of JSON-RPC messages on byte streams, in the two forms the servers
// speak:
// - Headers: every message, both ways, is a block of header lines ended by
//   an empty line, then a body of exactly "Content-Length" bytes. Header
//   names are compared ignoring case, names and values trimmed of white
//   space; headers other than "Content-Length" are ignored, and of several
//   "Content-Length" headers the last counts. Written as
//   "Content-Length: N\r\n\r\n" and the body.
// - Lines: a message whose first byte is "{" is one line of JSON (trimmed of
//   white space; at the end of input without a line feed, what was read);
//   any other is a header block and body as above, chosen anew for every
//   message. Written as the body and a line feed.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/byte_reader.h"
#include "internal/platform/error.h"

namespace kiv::jsonrpc {

enum class Framing { Headers, Lines };

// The largest message accepted (a body, or a one-line message); a larger one
// is a broken frame.
inline constexpr std::size_t kMaxMessage = std::size_t{64} << 20;
// The longest header line accepted; a longer one is a broken frame.
inline constexpr std::size_t kMaxHeaderLine = 64 * 1024;

struct Frame {
  enum class Status {
    Message,      // `body` holds the message
    End,          // the input ended between messages, inside a header block,
                  // or after a header block before the first byte of the body
    Failed,       // a broken frame or a read failure: the input cannot go on
    OutOfMemory,  // the message could not be held; its bytes were passed over
  };
  Status status = Status::Message;
  std::string body;
  platform::Error error;   // when Failed
  bool overLimit = false;  // Failed because the message is larger than kMaxMessage
  // End inside a header block or before a body: what was left unfinished
  // (empty when the input ended between messages).
  std::string unfinished;
};

Frame readMessage(platform::ByteReader& in, Framing framing);

// Writes one message whose body is the pieces one after the other: for
// Headers the header as one write and then the pieces, for Lines the pieces
// and then the line feed; then flushes. A failed write stops there and is
// returned.
[[nodiscard]] std::optional<platform::Error> writeMessage(std::ostream& out,
                                                          std::initializer_list<std::string_view> body,
                                                          Framing framing);

}  // namespace kiv::jsonrpc
