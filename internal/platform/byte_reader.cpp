/*
 * Serves every read from one 4096-byte buffer, where pos_ marks the next unread byte and len_ the
 * end of valid data. Each public call goes through fill, which refills only once pos_ reaches
 * len_, so peek, readLine, readExact and the skips can be mixed freely without losing bytes. End
 * of input and read failures stay recorded in eof_ and failure_, so later calls report them again
 * without touching the descriptor or stream.
 */
#include "internal/platform/byte_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <istream>
#include <streambuf>

#include <unistd.h>

namespace kiv::platform {

namespace {

ReadResult failedWith(std::string message) {
  return ReadResult{ReadStatus::Failed, Error{std::move(message)}};
}

// Lowercases the first letter of the system message and puts "read: " in front, so a bad
// descriptor reads as "read: bad file descriptor".
std::string describeErrno(int err) {
  std::string msg = std::strerror(err);
  if (!msg.empty()) msg[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(msg[0])));
  return "read: " + msg;
}

}  // namespace

ByteReader::ByteReader(int fd) : fd_(fd) {}

ByteReader::ByteReader(std::istream& in) : in_(&in) {}

// While unread bytes remain, this returns Ok without reading. A recorded failure is checked before
// the end, so it takes priority.
ReadResult ByteReader::fill() {
  if (pos_ < len_) return {};
  if (!failure_.empty()) return failedWith(failure_);
  if (eof_) return ReadResult{ReadStatus::End, {}};
  pos_ = 0;
  len_ = 0;
  if (in_ != nullptr) {
    std::streambuf* sb = in_->rdbuf();
    if (sb == nullptr || !in_->good()) {
      if (in_->bad()) {
        failure_ = "read: stream failure";
        return failedWith(failure_);
      }
      eof_ = true;
      return ReadResult{ReadStatus::End, {}};
    }
    // One byte may block; the rest is taken only as far as it is available.
    std::streambuf::int_type c = sb->sbumpc();
    if (std::streambuf::traits_type::eq_int_type(c, std::streambuf::traits_type::eof())) {
      eof_ = true;
      return ReadResult{ReadStatus::End, {}};
    }
    buf_[0] = std::streambuf::traits_type::to_char_type(c);
    len_ = 1;
    std::streamsize avail = sb->in_avail();
    if (avail > 0) {
      // The byte taken by sbumpc already sits in buf_[0], so at most kBufferSize - 1 more fit
      // after it.
      std::streamsize want = std::min<std::streamsize>(avail, static_cast<std::streamsize>(kBufferSize - 1));
      len_ += static_cast<std::size_t>(sb->sgetn(buf_.data() + 1, want));
    }
    return {};
  }
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data(), kBufferSize);
    if (n > 0) {
      len_ = static_cast<std::size_t>(n);
      return {};
    }
    if (n == 0) {
      eof_ = true;
      return ReadResult{ReadStatus::End, {}};
    }
    // An interrupted read is retried; any other error becomes the recorded failure.
    if (errno == EINTR) continue;
    failure_ = describeErrno(errno);
    return failedWith(failure_);
  }
}

ReadResult ByteReader::peek(char& byte) {
  ReadResult r = fill();
  if (r.ok()) byte = buf_[pos_];
  return r;
}

ReadResult ByteReader::readLine(std::string& line, std::size_t maxLength) {
  line.clear();
  for (;;) {
    ReadResult r = fill();
    if (!r.ok()) return r;
    const char* start = buf_.data() + pos_;
    const void* nl = std::memchr(start, '\n', buffered());
    std::size_t take = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : buffered();
    std::size_t content = nl != nullptr ? take - 1 : take;
    // content leaves out the line feed, so with maxLength 4 the line "abcd\n" fits (0 + 4 <= 4)
    // and "abcde\n" fails; the rejected piece is still consumed.
    if (line.size() + content > maxLength) {
      pos_ += take;
      ReadResult r = failedWith("line too long");
      r.tooLong = true;
      return r;
    }
    line.append(start, take);
    pos_ += take;
    if (nl != nullptr) return {};
  }
}

ReadResult ByteReader::readExact(std::string& out, std::size_t count) {
  out.clear();
  while (out.size() < count) {
    ReadResult r = fill();
    // End passes through only if no byte was read yet; otherwise the body was cut off.
    if (r.atEnd()) {
      if (out.empty()) return r;
      return failedWith("unexpected EOF");
    }
    if (!r.ok()) return r;
    std::size_t take = std::min(buffered(), count - out.size());
    out.append(buf_.data() + pos_, take);
    pos_ += take;
  }
  return {};
}

ReadResult ByteReader::skip(std::size_t count) {
  while (count > 0) {
    ReadResult r = fill();
    if (!r.ok()) return r;
    std::size_t take = std::min(buffered(), count);
    pos_ += take;
    count -= take;
  }
  return {};
}

ReadResult ByteReader::skipLine() {
  for (;;) {
    ReadResult r = fill();
    if (!r.ok()) return r;
    const char* start = buf_.data() + pos_;
    const void* nl = std::memchr(start, '\n', buffered());
    if (nl != nullptr) {
      pos_ += static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1;
      return {};
    }
    // With no line feed buffered, all of it is dropped and the loop refills, so long lines are
    // skipped piece by piece.
    pos_ = len_;
  }
}

}  // namespace kiv::platform
