/*
 * Splits a byte stream into JSON-RPC message bodies and writes framed messages back. In Lines
 * framing, input whose first byte is "{" is one message per line; any other input, and every
 * message in Headers framing, is read as a header block whose Content-Length gives the exact body
 * size. Each read becomes a Frame: a message body, a clean or unfinished end, a failure (flagged
 * when over the size limit), or out of memory after the rest of the message has been skipped.
 * writeMessage sends several pieces as one message, prefixed with their total length or followed
 * by a newline, and flushes.
 */
#include "internal/jsonrpc/framing.h"

#include <new>
#include <ostream>
#include <utility>

#include "internal/platform/decimal.h"
#include "internal/text/text.h"

namespace kiv::jsonrpc {

namespace {

using platform::ReadResult;

// An empty `unfinished` marks a clean end; Serve reports a non-empty one to EndedUnfinished.
Frame ended(std::string unfinished = {}) {
  Frame f;
  f.status = Frame::Status::End;
  f.unfinished = std::move(unfinished);
  return f;
}

Frame failed(platform::Error e, bool overLimit = false) {
  Frame f;
  f.status = Frame::Status::Failed;
  f.error = std::move(e);
  f.overLimit = overLimit;
  return f;
}

// Read errors never set the over-limit flag.
Frame failed(const ReadResult& r) { return failed(r.error); }

// After a message that could not be held: its remaining bytes were passed
// over (`skipped`), so the next message can follow.
Frame outOfMemory(const ReadResult& skipped) {
  // If skipping the rest of the message also fails, that read failure is returned instead.
  if (skipped.failed()) return failed(skipped);
  Frame f;
  f.status = Frame::Status::OutOfMemory;
  return f;
}

std::string limitText() { return std::to_string(kMaxMessage); }

// One message on one line, its first byte already seen to be "{".
Frame readLineMessage(platform::ByteReader& in) {
  Frame f;
  ReadResult r;
  try {
    // The line is capped at kMaxMessage; a longer line comes back as `tooLong` rather than growing
    // without bound.
    r = in.readLine(f.body, kMaxMessage);
  } catch (const std::bad_alloc&) {
    // Swapping with an empty string releases the capacity, which clear() would keep.
    std::string().swap(f.body);
    // Skipping the rest of the line leaves the stream at the next message.
    return outOfMemory(in.skipLine());
  }
  if (r.failed()) {
    if (r.tooLong) {
      return failed(platform::makeError("message exceeds the limit of " + limitText() + " bytes"), true);
    }
    return failed(r);
  }
  // At the end of input without a line feed, what was read is the message.
  const std::string_view trimmed = text::trimSpace(f.body);
  // Surrounding whitespace is removed, and the body is copied only when there was some.
  if (trimmed.size() != f.body.size()) f.body = std::string(trimmed);
  return f;
}

Frame readHeaderMessage(platform::ByteReader& in) {
  std::optional<int64_t> length;
  std::string lengthText;
  std::string line;
  std::string firstLine;  // of the block, for telling where the input ended
  for (;;) {
    // Each header line is capped at kMaxHeaderLine.
    ReadResult r = in.readLine(line, kMaxHeaderLine);
    if (r.atEnd()) {
      // At end of input a partial last line may still be in `line`; if the block has no lines so
      // far and that text is blank, the input ended cleanly.
      if (firstLine.empty()) firstLine = text::trimSpace(line);
      if (firstLine.empty()) return ended();
      return ended("a header block begun by " + text::quote(firstLine));
    }
    if (r.failed()) return failed(r);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // The blank line ends the header block.
    if (line.empty()) break;
    if (firstLine.empty()) firstLine = line;
    const text::CutResult header = text::cut(line, ":");
    // Other headers are skipped; the name is trimmed and matched without regard to case, so
    // "content-length : 5" counts.
    if (!header.found || !text::equalFold(text::trimSpace(header.before), "Content-Length")) continue;
    const std::string_view value = text::trimSpace(header.after);
    platform::ErrorOr<int64_t> n = platform::parseInt64(value);
    if (!n.ok()) return failed(platform::makeError("invalid Content-Length " + text::quote(value) + ": " + n.error().message));
    // A later Content-Length replaces an earlier one.
    length = n.value();
    lengthText = value;
  }
  if (!length) return failed(platform::makeError("missing Content-Length header"));
  // Negative values are rejected only after the block ends; "-5" parses as a number and fails
  // here.
  if (*length < 0) return failed(platform::makeError("invalid Content-Length " + text::quote(lengthText) + ": negative length"));
  // The cast is sound after the negative check; for example, 67108865 against a limit of 67108864
  // fails with the over-limit flag.
  if (static_cast<uint64_t>(*length) > kMaxMessage) {
    return failed(platform::makeError("Content-Length " + std::to_string(*length) + " exceeds the limit of " +
                                      limitText() + " bytes"),
                  true);
  }
  const auto count = static_cast<std::size_t>(*length);
  Frame f;
  ReadResult r;
  try {
    // The body grows as its bytes arrive: the announced length alone
    // allocates nothing.
    r = in.readExact(f.body, count);
  } catch (const std::bad_alloc&) {
    // `held` bytes were already consumed, so only the rest is skipped: with count 1000000 and held
    // 65536, 934464 bytes are skipped.
    const std::size_t held = f.body.size();
    std::string().swap(f.body);
    return outOfMemory(in.skip(count - held));
  }
  // Input ended before `count` bytes arrived.
  if (r.atEnd()) return ended("the body of " + std::to_string(count) + " bytes that its header block announced");
  if (r.failed()) return failed(r);
  return f;
}

}  // namespace

Frame readMessage(platform::ByteReader& in, Framing framing) {
  if (framing == Framing::Lines) {
    char first = 0;
    // Peeking leaves the first byte unread, so it stays part of the message or header block.
    ReadResult peeked = in.peek(first);
    if (peeked.atEnd()) return ended();
    if (peeked.failed()) return failed(peeked);
    // Anything not starting with "{" falls through, so header-framed messages are still read in
    // Lines framing.
    if (first == '{') return readLineMessage(in);
  }
  return readHeaderMessage(in);
}

std::optional<platform::Error> writeMessage(std::ostream& out, std::initializer_list<std::string_view> body,
                                            Framing framing) {
  auto failure = [] { return platform::makeError("write: output stream failure"); };
  if (framing == Framing::Headers) {
    size_t length = 0;
    for (std::string_view piece : body) length += piece.size();
    // The length is the sum of all pieces; for the notification in the tests it is 42.
    const std::string header = "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    if (!out) return failure();
  }
  for (std::string_view piece : body) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!out) return failure();
  }
  // A failure of this newline is caught by the check after the flush.
  if (framing == Framing::Lines) out.put('\n');
  out.flush();
  if (!out) return failure();
  return std::nullopt;
}

}  // namespace kiv::jsonrpc
