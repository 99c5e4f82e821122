/*
 * Tests ByteReader over streams, a pipe and a bad descriptor, checking the status and text each
 * read returns. TrickleBuf feeds the stream constructor in small chunks, so lines and bodies have
 * to be put together across many refills. Most cases run at several chunk sizes, and the results
 * must not depend on the size. Other cases check the line length cap, that an announced count
 * reserves no memory, that calls share one buffer, and that a failure is reported again on every
 * later call.
 */
#include "internal/platform/byte_reader.h"

#include <unistd.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

// A stream buffer that hands out its text in pieces of at most `step` bytes,
// like a pipe delivering data as it arrives.
class TrickleBuf : public std::streambuf {
 public:
  TrickleBuf(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}

 protected:
  // Each underflow exposes the next chunk of at most step bytes. Because in_avail reports only
  // what is left of that chunk, the reader gets at most one chunk per refill; with step 3, "one\n"
  // arrives as "one" and then "\n".
  int_type underflow() override {
    if (at_ >= text_.size()) return traits_type::eof();
    std::size_t n = std::min(step_, text_.size() - at_);
    chunk_ = text_.substr(at_, n);
    at_ += n;
    setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  std::string text_;
  std::size_t step_;
  std::size_t at_ = 0;
  std::string chunk_;
};

TEST(ByteReader, PeekDoesNotConsume) {
  std::istringstream in("ab");
  ByteReader r(in);
  char c = 0;
  ASSERT_TRUE(r.peek(c).ok());
  EXPECT_EQ(c, 'a');
  ASSERT_TRUE(r.peek(c).ok());
  EXPECT_EQ(c, 'a');
  std::string s;
  ASSERT_TRUE(r.readExact(s, 2).ok());
  EXPECT_EQ(s, "ab");
  EXPECT_TRUE(r.peek(c).atEnd());
  EXPECT_TRUE(r.peek(c).atEnd());
}

TEST(ByteReader, ReadLineCases) {
  struct Case {
    std::string input;
    std::vector<std::string> okLines;  // lines read with Ok
    std::string tail;                  // what the End read yields
  };
  const std::vector<Case> cases = {
      {"", {}, ""},
      {"one\n", {"one\n"}, ""},
      {"one\r\ntwo\n", {"one\r\n", "two\n"}, ""},
      {"one\ntwo", {"one\n"}, "two"},
      {"\n\n", {"\n", "\n"}, ""},
      {std::string(10000, 'x') + "\n", {std::string(10000, 'x') + "\n"}, ""},
  };
  for (const auto& c : cases) {
    // Step 1 gives one byte per refill, 3 cuts "\r\n" and lines apart, and 5000 delivers most
    // inputs in one piece.
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{5000}}) {
      TrickleBuf buf(c.input, step);
      std::istream in(&buf);
      ByteReader r(in);
      std::string line;
      for (const auto& want : c.okLines) {
        ReadResult res = r.readLine(line, 1 << 20);
        ASSERT_TRUE(res.ok()) << c.input << " step " << step;
        EXPECT_EQ(line, want);
      }
      ReadResult res = r.readLine(line, 1 << 20);
      EXPECT_TRUE(res.atEnd()) << c.input;
      EXPECT_EQ(line, c.tail);
    }
  }
}

TEST(ByteReader, LineLengthCap) {
  {
    std::istringstream in("abcd\nabcde\nz\n");
    ByteReader r(in);
    std::string line;
    ASSERT_TRUE(r.readLine(line, 4).ok());  // four bytes before the line feed fit
    EXPECT_EQ(line, "abcd\n");
    ReadResult res = r.readLine(line, 4);
    ASSERT_TRUE(res.failed());
    EXPECT_EQ(res.error.message, "line too long");
  }
  {
    // The cap holds across buffer refills and without any line feed.
    std::istringstream in(std::string(3 * ByteReader::kBufferSize, 'y'));
    ByteReader r(in);
    std::string line;
    // 12288 bytes of 'y' with a cap of 4106: the first refill holds 4096 bytes, which fit; the
    // second would bring the line to 8192, so the read fails with only 4096 bytes kept.
    ReadResult res = r.readLine(line, ByteReader::kBufferSize + 10);
    EXPECT_TRUE(res.failed());
    EXPECT_LE(line.size(), ByteReader::kBufferSize + 10);
  }
}

TEST(ByteReader, ReadExactCases) {
  struct Case {
    std::string input;
    std::size_t count;
    ReadStatus status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"hello world", 5, ReadStatus::Ok, "hello"},
      {"hello", 5, ReadStatus::Ok, "hello"},
      {"", 0, ReadStatus::Ok, ""},
      {"x", 0, ReadStatus::Ok, ""},
      {"", 3, ReadStatus::End, ""},
      {"ab", 3, ReadStatus::Failed, ""},
      {std::string(9000, 'q'), 9000, ReadStatus::Ok, std::string(9000, 'q')},
  };
  for (const auto& c : cases) {
    // 4096 matches the buffer size, so the 9000-byte body needs three refills.
    for (std::size_t step : {std::size_t{1}, std::size_t{4096}}) {
      TrickleBuf buf(c.input, step);
      std::istream in(&buf);
      ByteReader r(in);
      std::string out;
      ReadResult res = r.readExact(out, c.count);
      EXPECT_EQ(res.status, c.status) << c.input.substr(0, 20) << " " << c.count;
      if (c.status == ReadStatus::Ok) {
        EXPECT_EQ(out, c.body);
      }
      if (c.status == ReadStatus::Failed) {
        EXPECT_EQ(res.error.message, "unexpected EOF");
      }
    }
  }
}

TEST(ByteReader, HugeAnnouncedCountDoesNotAllocateUpFront) {
  // A count far beyond memory: the short input ends first, and nothing was
  // reserved for the announced size.
  std::istringstream in("tiny");
  ByteReader r(in);
  std::string out;
  // The body grows only as bytes arrive: "tiny" is appended, then the input ends with bytes
  // already read, which gives Failed rather than End.
  ReadResult res = r.readExact(out, std::size_t{1} << 50);
  EXPECT_TRUE(res.failed());
  EXPECT_EQ(res.error.message, "unexpected EOF");
  EXPECT_LT(out.capacity(), std::size_t{1} << 20);
}

TEST(ByteReader, MixedOperationsShareTheBuffer) {
  // A header line, a blank line and a body, in the order a framed message arrives. All of it sits
  // in one buffer fill, so each call must pick up exactly where the previous one stopped.
  std::istringstream in("Content-Length: 3\r\n\r\nabc{\"x\":1}\n");
  ByteReader r(in);
  std::string s;
  ASSERT_TRUE(r.readLine(s, 100).ok());
  EXPECT_EQ(s, "Content-Length: 3\r\n");
  ASSERT_TRUE(r.readLine(s, 100).ok());
  EXPECT_EQ(s, "\r\n");
  ASSERT_TRUE(r.readExact(s, 3).ok());
  EXPECT_EQ(s, "abc");
  char c = 0;
  ASSERT_TRUE(r.peek(c).ok());
  EXPECT_EQ(c, '{');
  ASSERT_TRUE(r.readLine(s, 100).ok());
  EXPECT_EQ(s, "{\"x\":1}\n");
  EXPECT_TRUE(r.peek(c).atEnd());
}

TEST(ByteReader, SkipPassesOverBytesAcrossRefills) {
  // skipLine passes over 10000 'x' and the line feed, skip(3) drops "abc", and skip(5001) drops
  // 5000 'y' and the line feed. The final skipLine consumes "z", finds no line feed and then
  // reaches the end.
  TrickleBuf buf(std::string(10000, 'x') + "\nabc" + std::string(5000, 'y') + "\nz", 7);
  std::istream in(&buf);
  ByteReader r(in);
  ASSERT_TRUE(r.skipLine().ok());
  ASSERT_TRUE(r.skip(3).ok());
  char c = 0;
  ASSERT_TRUE(r.peek(c).ok());
  EXPECT_EQ(c, 'y');
  ASSERT_TRUE(r.skip(5001).ok());
  ASSERT_TRUE(r.skip(0).ok());
  ASSERT_TRUE(r.peek(c).ok());
  EXPECT_EQ(c, 'z');
  EXPECT_TRUE(r.skipLine().atEnd());
  EXPECT_TRUE(r.skip(1).atEnd());
}

TEST(ByteReader, FileDescriptorPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string payload = "line one\n" + std::string(5000, 'z') + "tail";
  std::thread writer([&] {
    // Written in small pieces so the reader sees partial data.
    for (std::size_t i = 0; i < payload.size(); i += 700) {
      std::size_t n = std::min<std::size_t>(700, payload.size() - i);
      ASSERT_EQ(::write(fds[1], payload.data() + i, n), static_cast<ssize_t>(n));
    }
    ::close(fds[1]);
  });
  // read returns whatever the writer has sent so far, at most 700 bytes per piece. So the
  // 5000-byte body is put together from several reads, and the last line ends at the close with
  // End.
  ByteReader r(fds[0]);
  std::string s;
  ReadResult res = r.readLine(s, 1 << 20);
  EXPECT_TRUE(res.ok());
  EXPECT_EQ(s, "line one\n");
  res = r.readExact(s, 5000);
  EXPECT_TRUE(res.ok());
  EXPECT_EQ(s, std::string(5000, 'z'));
  res = r.readLine(s, 1 << 20);
  EXPECT_TRUE(res.atEnd());
  EXPECT_EQ(s, "tail");
  writer.join();
  ::close(fds[0]);
}

TEST(ByteReader, ReadFailureIsStickyAndReported) {
  // Descriptor -1 makes the first read fail. The stored message is then returned by every later
  // call, whatever operation it is.
  ByteReader r(-1);
  char c = 0;
  ReadResult res = r.peek(c);
  ASSERT_TRUE(res.failed());
  EXPECT_EQ(res.error.message, "read: bad file descriptor");
  std::string s;
  EXPECT_TRUE(r.readLine(s, 10).failed());
  EXPECT_TRUE(r.readExact(s, 1).failed());
}

}  // namespace
}  // namespace kiv::platform
