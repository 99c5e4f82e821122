// Buffered reading of a byte stream (a file descriptor or a std::istream)
// through a 4096-byte buffer, for the servers' message framing: peek at the
// next byte, read a line up to and including its line feed, read an exact
// number of bytes. Bodies grow as their bytes arrive, so an announced length
// never causes an allocation by itself.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>

#include "internal/platform/error.h"

namespace kiv::platform {

enum class ReadStatus {
  Ok,      // the request was satisfied
  End,     // the end of input was reached (see each operation)
  Failed,  // a read failure, a cut-off body or an over-long line
};

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  Error error;           // the message when status is Failed
  bool tooLong = false;  // Failed because a line was longer than its cap

  bool ok() const { return status == ReadStatus::Ok; }
  bool atEnd() const { return status == ReadStatus::End; }
  bool failed() const { return status == ReadStatus::Failed; }
};

class ByteReader {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // Reads from an open descriptor (not closed by the reader).
  explicit ByteReader(int fd);
  // Reads from a stream (kept by reference; must outlive the reader). Only
  // the bytes already available plus at most one blocking byte are taken per
  // refill, so a pipe-like stream is never waited on for a full buffer.
  explicit ByteReader(std::istream& in);

  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // The next byte without consuming it. End at the end of input.
  ReadResult peek(char& byte);

  // Replaces `line` with the bytes up to and including the next line feed
  // (Ok). At the end of input the status is End and `line` holds what was
  // read before it (possibly nothing). When more than `maxLength` bytes come
  // before the line feed, the result is Failed ("line too long"); the bytes
  // of that line read so far are consumed.
  ReadResult readLine(std::string& line, std::size_t maxLength);

  // Replaces `out` with exactly `count` bytes. The end of input before the
  // first byte gives End (with `out` empty); after at least one byte it gives
  // Failed ("unexpected EOF"). A count of 0 reads nothing and gives Ok.
  ReadResult readExact(std::string& out, std::size_t count);

  // Pass over bytes without keeping them (after a read that could not keep
  // them): `count` bytes, or those up to and including the next line feed.
  // End when the input ends first.
  ReadResult skip(std::size_t count);
  ReadResult skipLine();

 private:
  // Ensures at least one buffered byte, unless at the end or on failure.
  ReadResult fill();
  std::size_t buffered() const { return len_ - pos_; }

  int fd_ = -1;
  std::istream* in_ = nullptr;
  std::array<char, kBufferSize> buf_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  std::string failure_;  // a sticky read failure
};

}  // namespace kiv::platform
