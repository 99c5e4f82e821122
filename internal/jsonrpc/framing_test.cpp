/*
 * Tests the reading and writing of framed JSON-RPC messages. Table rows run each input through a
 * fresh reader and compare its status, body, error text and over-limit flag. Further tests cover
 * lines past their caps, a reader consumed message by message, recovery after a message too large
 * to hold, and both write forms, including a refused stream.
 */
#include "internal/jsonrpc/framing.h"

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/allocation_limit.h"
#include "tests/support/generated_bytes.h"

namespace kiv::jsonrpc {
namespace {

using Status = Frame::Status;

// Builds the Headers form as writeMessage writes it, counting the body's bytes; framed("") yields
// a zero-length message.
std::string framed(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Reads a single message from a fresh stream; any input left after it is never looked at.
Frame readOne(const std::string& input, Framing framing) {
  std::istringstream in(input);
  platform::ByteReader reader(in);
  return readMessage(reader, framing);
}

// One table row; overLimit defaults to false, so check also asserts that rows without it leave the
// flag unset.
struct Case {
  std::string name;
  std::string input;
  Status status;
  std::string text;  // the body for Message, a part of the error for Failed
  bool overLimit = false;
};

void check(const std::vector<Case>& cases, Framing framing) {
  for (const auto& c : cases) {
    Frame f = readOne(c.input, framing);
    // ASSERT ends the row on a status mismatch, since body and error would mean nothing then; the
    // casts let both statuses print as numbers.
    ASSERT_EQ(static_cast<int>(f.status), static_cast<int>(c.status)) << c.name << ": " << f.error.message;
    if (c.status == Status::Message) {
      EXPECT_EQ(f.body, c.text) << c.name;
    }
    if (c.status == Status::Failed) {
      // Failure rows match a part of the message, so a row may hold only its distinctive part,
      // such as "invalid syntax".
      EXPECT_NE(f.error.message.find(c.text), std::string::npos) << c.name << ": " << f.error.message;
    }
    EXPECT_EQ(f.overLimit, c.overLimit) << c.name;
  }
}

// Header blocks read the same in both framings.
TEST(ReadMessage, HeaderBlocks) {
  // Its value alone is ten bytes past kMaxHeaderLine, so the line is over the cap under either
  // framing.
  const std::string longLine = "X-Long: " + std::string(kMaxHeaderLine + 10, 'a') + "\r\n";
  const std::vector<Case> cases = {
      {"plain", "Content-Length: 2\r\n\r\n{}", Status::Message, "{}"},
      {"lower case name", "content-length: 2\r\n\r\n{}", Status::Message, "{}"},
      {"blanks around name and value", "  CONTENT-LENGTH \t:   2  \r\n\r\n{}", Status::Message, "{}"},
      {"line feeds only", "Content-Length:2\n\n{}", Status::Message, "{}"},
      {"plus sign", "Content-Length: +2\r\n\r\n{}", Status::Message, "{}"},
      {"other headers ignored", "X-A: 1\r\nContent-Length: 2\r\nContent-Type: x\r\n\r\n{}", Status::Message, "{}"},
      {"line without colon ignored", "garbage\r\nContent-Length: 2\r\n\r\n{}", Status::Message, "{}"},
      {"last length counts", "Content-Length: 9\r\nContent-Length: 2\r\n\r\n{}", Status::Message, "{}"},
      {"a negative length replaced", "Content-Length: -1\r\nContent-Length: 2\r\n\r\n{}", Status::Message, "{}"},
      {"zero length", "Content-Length: 0\r\n\r\n", Status::Message, ""},
      {"several trailing CRs", "Content-Length: 2\r\r\n\r\r\n{}", Status::Message, "{}"},
      {"body kept as sent", "Content-Length: 4\r\n\r\n {}\n", Status::Message, " {}\n"},
      {"blank line first", "\r\n{}", Status::Failed, "missing Content-Length header"},
      {"no length header", "X-A: 1\r\n\r\n{}", Status::Failed, "missing Content-Length header"},
      {"negative length", "Content-Length: -1\r\n\r\n", Status::Failed, "invalid Content-Length \"-1\": negative length"},
      {"negative zero is zero", "Content-Length: -0\r\n\r\n", Status::Message, ""},
      {"not a number", "Content-Length: abc\r\n\r\n", Status::Failed, "invalid Content-Length \"abc\": invalid syntax"},
      {"empty value", "Content-Length:\r\n\r\n", Status::Failed, "invalid syntax"},
      {"fraction", "Content-Length: 1.5\r\n\r\n", Status::Failed, "invalid syntax"},
      {"sign only", "Content-Length: -\r\n\r\n", Status::Failed, "invalid syntax"},
      {"overflow", "Content-Length: 99999999999999999999\r\n\r\n", Status::Failed,
       "invalid Content-Length \"99999999999999999999\": value out of range"},
      {"2^62", "Content-Length: 4611686018427387904\r\n\r\n", Status::Failed, "exceeds the limit", true},
      {"just above 64 MiB", "Content-Length: 67108865\r\n\r\n", Status::Failed,
       "Content-Length 67108865 exceeds the limit of 67108864 bytes", true},
      {"int64 max", "Content-Length: 9223372036854775807\r\n\r\nx", Status::Failed, "exceeds the limit", true},
      {"body cut short", "Content-Length: 10\r\n\r\n{}", Status::Failed, "unexpected EOF"},
      {"header line too long", longLine + "\r\n", Status::Failed, "line too long"},
      {"end between messages", "", Status::End, ""},
      {"end inside a header line", "Content-Len", Status::End, ""},
      {"end inside a header block", "Content-Length: 2\r\n", Status::End, ""},
      {"end after the header block", "Content-Length: 2\r\n\r\n", Status::End, ""},
  };
  // No input here begins with "{", so the line framing reads every one as a header block and must
  // give the same results.
  check(cases, Framing::Headers);
  check(cases, Framing::Lines);
}

TEST(ReadMessage, OneLineMessages) {
  const std::string ping = R"({"id":1,"method":"ping"})";
  // "only the first line" shows that a one-line message ends at the first line feed even when its
  // JSON is unfinished; a leading blank makes the message a header block instead.
  check(
      {
          {"one line", ping + "\n", Status::Message, ping},
          {"without a line feed at the end", ping, Status::Message, ping},
          {"carriage return trimmed", ping + "\r\n", Status::Message, ping},
          {"trailing blanks trimmed", ping + " \t\r\n", Status::Message, ping},
          {"only the first line", "{\n\"id\":1}\n", Status::Message, "{"},
          {"white space first starts a header block", " " + ping + "\n\n", Status::Failed,
           "missing Content-Length header"},
      },
      Framing::Lines);
  // Without the line framing a brace starts a header block too.
  check({{"brace under headers", ping + "\n\n", Status::Failed, "missing Content-Length header"}}, Framing::Headers);
}

TEST(ReadMessage, LinesLongerThanTheirCap) {
  struct LineCase {
    char first;
    std::size_t size;
    Status status;
    std::string error;
    bool overLimit;
  };
  const std::vector<LineCase> cases = {
      {'{', kMaxMessage, Status::Message, "", false},  // within the cap (no line feed: the end closes it)
      {'{', kMaxMessage + 2, Status::Failed, "message exceeds the limit of 67108864 bytes", true},
      {'C', kMaxHeaderLine + 2, Status::Failed, "line too long", false},
  };
  // Rows at and just past each cap: kMaxMessage bytes are read whole without a line feed,
  // kMaxMessage + 2 fails with the limit stated, and a header line two bytes past kMaxHeaderLine
  // fails as too long without overLimit.
  for (const auto& c : cases) {
    test::GeneratedBytes buf(c.size, c.first);
    std::istream in(&buf);
    platform::ByteReader reader(in);
    Frame f = readMessage(reader, Framing::Lines);
    ASSERT_EQ(static_cast<int>(f.status), static_cast<int>(c.status)) << c.first << c.size;
    EXPECT_EQ(f.error.message, c.error);
    EXPECT_EQ(f.overLimit, c.overLimit);
    if (c.status == Status::Message) {
      EXPECT_EQ(f.body.size(), c.size);
    }
  }
}

TEST(ReadMessage, AMaximalLengthIsReadAsItArrives) {
  // The announced length alone allocates nothing: a body cut short after a
  // few bytes of an announced 64 MiB fails quickly and cheaply.
  Frame f = readOne("Content-Length: 67108864\r\n\r\nabc", Framing::Headers);
  // Three body bytes did arrive, so the end falls inside the body and reads as Failed, not as End,
  // which is kept for an end before a body's first byte.
  EXPECT_EQ(f.status, Status::Failed);
  EXPECT_EQ(f.error.message, "unexpected EOF");
}

TEST(ReadMessage, MessagesFollowOneAnother) {
  // Four messages in a row, the form chosen anew for each: a Headers message, a lower-case header
  // with bare line feeds, one JSON line, and an empty body.
  std::istringstream in(framed("{\"a\":1}") + "content-length: 1\n\n7" + "{\"b\":2}\n" + framed(""));
  platform::ByteReader reader(in);
  EXPECT_EQ(readMessage(reader, Framing::Lines).body, "{\"a\":1}");
  EXPECT_EQ(readMessage(reader, Framing::Lines).body, "7");
  EXPECT_EQ(readMessage(reader, Framing::Lines).body, "{\"b\":2}");
  Frame last = readMessage(reader, Framing::Lines);
  EXPECT_EQ(last.status, Status::Message);
  EXPECT_EQ(last.body, "");
  EXPECT_EQ(readMessage(reader, Framing::Lines).status, Status::End);
}

TEST(ReadMessage, AMessageThatCannotBeHeldIsPassedOver) {
  const std::string big(1 << 20, 'x');
  for (Framing framing : {Framing::Headers, Framing::Lines}) {
    // About 1 MiB of body in either form, far beyond the 64 KiB limit set below, followed by a
    // small framed message.
    const std::string first = framing == Framing::Lines ? "{\"big\":\"" + big + "\"}\n" : framed(big);
    std::istringstream in(first + framed("{}"));
    platform::ByteReader reader(in);
    {
      // The read is expected to fail for memory only inside this scope; the next read, made after
      // it, must find the small message, which shows the big one's bytes were passed over and not
      // left in the stream.
      test::AllocationLimit limit(64 * 1024);
      EXPECT_EQ(readMessage(reader, framing).status, Status::OutOfMemory);
    }
    Frame next = readMessage(reader, framing);
    EXPECT_EQ(next.status, Status::Message);
    EXPECT_EQ(next.body, "{}");
  }
}

TEST(WriteMessage, BothForms) {
  // The body is the pieces one after the other; the length counts them all.
  std::ostringstream headers;
  // The length counts bytes: 5 + 4 + 1 = 10, the escaped pair in the middle piece being two bytes.
  EXPECT_FALSE(writeMessage(headers, {"{\"x\":", "\"\xC3\xA9\"", "}"}, Framing::Headers).has_value());
  EXPECT_EQ(headers.str(), "Content-Length: 10\r\n\r\n{\"x\":\"\xC3\xA9\"}");
  std::ostringstream lines;
  EXPECT_FALSE(writeMessage(lines, {"{", "", "}"}, Framing::Lines).has_value());
  EXPECT_EQ(lines.str(), "{}\n");
  std::ostringstream refused;
  // badbit is set before any write, so both forms must report the failure.
  refused.setstate(std::ios::badbit);
  for (Framing framing : {Framing::Headers, Framing::Lines}) {
    auto err = writeMessage(refused, {"{}"}, framing);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "write: output stream failure");
  }
}

}  // namespace
}  // namespace kiv::jsonrpc
