/*
 * Drives Server::Serve on in-memory input and checks the output byte for byte, whether the run
 * ended in a fatal error, and the debug and stop lines. It covers framing, message handling, the
 * size cap on lines and on Content-Length bodies, and failed writes. serve() builds a fresh server
 * for each run with the log stream as debugOut and no stopOut. GeneratedBytes feeds inputs too
 * large to build as a string.
 */
#include "internal/mcp/server.h"

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/json/reader.h"
#include "tests/support/generated_bytes.h"

namespace kiv::mcp {
namespace {

// What one run leaves: the answers written, the debug log, and the error Serve returned, which is
// empty at a clean end of input.
struct Outcome {
  std::string out;
  std::string log;
  std::optional<platform::Error> error;
};

Outcome serve(const std::string& input, bool debug = false) {
  std::istringstream in(input);
  platform::ByteReader reader(in);
  std::ostringstream out;
  std::ostringstream log;
  // stopOut stays null, so with debug off a stop line at the cap is written nowhere in these runs.
  Server server({.debug = debug, .debugOut = &log});
  Outcome r;
  r.error = server.Serve(reader, out);
  r.out = out.str();
  r.log = log.str();
  return r;
}

// Puts a header block with the body's exact byte count before the body, so framed cases stay
// correct whatever the body is.
std::string framed(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPingAnswer = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n";
// The answer to a body that cannot be read as a message; the id is null because none could be
// taken from it.
const std::string kParseError = "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}\n";

// A byte-exact run: the input, every output line, and whether the server
// ended with a fatal failure (status 1) or at the end of input (status 0).
struct ExactCase {
  std::string name;
  std::string input;
  std::string out;
  bool fatal;
};

void expectExact(const std::vector<ExactCase>& cases) {
  for (const auto& c : cases) {
    Outcome r = serve(c.input);
    EXPECT_EQ(r.out, c.out) << c.name;
    // Only whether Serve returned an error is compared, not its text; the text is pinned in the
    // tests below.
    EXPECT_EQ(r.error.has_value(), c.fatal) << c.name;
  }
}

// How the bytes of the input become messages, and which broken frames end
// the server.
TEST(Serve, FramingCases) {
  // Lines and header blocks mix freely, and in a header the name's case and blanks do not matter,
  // the last Content-Length wins and other headers are skipped. A blank line between messages is
  // fatal: the first ping is answered, then the blank line ends a header block that has no length.
  // A line not starting with "{", even with only a leading space, opens a header block. Input that
  // ends inside a header block or before any body byte is not fatal, but a body cut short is. A
  // length of 0 gives a parse error.
  expectExact({
      {"empty input", "", "", false},
      {"one line", kPing + "\n", kPingAnswer, false},
      {"one line without line feed", kPing, kPingAnswer, false},
      {"one line with CRLF", kPing + "\r\n", kPingAnswer, false},
      {"trailing blanks trimmed", kPing + " \t\r\n", kPingAnswer, false},
      {"header framed", framed(kPing), kPingAnswer, false},
      {"line then header", kPing + "\n" + framed(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"),
       kPingAnswer + "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n", false},
      {"header then line", framed(kPing) + kPing + "\n", kPingAnswer + kPingAnswer, false},
      {"lower-case header, blanks", "  content-length  :  " + std::to_string(kPing.size()) + "  \r\n\r\n" + kPing,
       kPingAnswer, false},
      {"last Content-Length counts", "Content-Length: 3\r\nContent-Length: " + std::to_string(kPing.size()) +
                                         "\r\n\r\n" + kPing,
       kPingAnswer, false},
      {"other headers ignored", "Content-Type: application/json\r\nX\r\nContent-Length: " +
                                    std::to_string(kPing.size()) + "\n\n" + kPing,
       kPingAnswer, false},
      {"plus sign in length", "Content-Length: +" + std::to_string(kPing.size()) + "\r\n\r\n" + kPing, kPingAnswer,
       false},
      {"only another header", "Content-Type: x\r\n\r\n", "", true},
      {"length of letters", "Content-Length: abc\r\n\r\n{}", "", true},
      {"length negative", "Content-Length: -5\r\n\r\n", "", true},
      {"length beyond 64 bits", "Content-Length: 99999999999999999999\r\n\r\n", "", true},
      {"length above 64 MiB", "Content-Length: 67108865\r\n\r\n{}", "", true},
      {"length 0", "Content-Length: 0\r\n\r\n", kParseError, false},
      {"blank line between messages", kPing + "\n\n" + kPing + "\n", kPingAnswer, true},
      {"white space before brace", " " + kPing + "\n\n", "", true},
      {"white space before brace, then end", " " + kPing + "\n" + kPing + "\n", "", false},
      {"end inside header block", "Content-Length: 10\r\n", "", false},
      {"end inside header line", "Content-Len", "", false},
      {"end before body", "Content-Length: 10\r\n\r\n", "", false},
      {"body cut short", "Content-Length: 10\r\n\r\n{\"a\"", "", true},
      {"line feed left behind a body", framed(kPing) + "\n" + kPing + "\n", kPingAnswer, true},
      {"object over several lines", "{\n\"jsonrpc\":\"2.0\",\n\"id\":1,\"method\":\"ping\"}\n", kParseError, false},
  });
}

// What each message is answered: unreadable bodies, identifiers, methods and
// the parameters of a tool call.
TEST(Serve, MessageCases) {
  // Batches, bodies that are not objects and a method that is not a string all get a parse error
  // with id null. "jsonrpc" is not checked. Ids come back exactly as written, whatever their
  // number form or escapes. A missing or empty method gets no answer at all, while names differing
  // only in case are not found. Messages without an id are never answered. Null params read as an
  // empty tool name. Deep nesting is a parse error. Numbers beyond a double pass as ids or unread
  // params but fail where a tool reads them as integers. Lone surrogates pass through.
  expectExact({
      {"batch list", framed("[" + kPing + "]"), kParseError, false},
      {"not JSON", "{oops\n", kParseError, false},
      {"body null reads as an empty message", framed("null") + framed(" 5 ") + framed("\"x\""), kParseError + kParseError,
       false},
      {"method not a string", R"({"jsonrpc":"2.0","id":1,"method":5})" "\n", kParseError, false},
      {"jsonrpc missing or any text", R"({"id":1,"method":"ping"})" "\n" R"({"jsonrpc":"1.0","id":1,"method":"ping"})" "\n",
       kPingAnswer + kPingAnswer, false},
      {"id null", R"({"jsonrpc":"2.0","id":null,"method":"ping"})" "\n", "{\"jsonrpc\":\"2.0\",\"id\":null,\"result\":{}}\n",
       false},
      {"ids echoed exactly as written",
       R"({"id":1.50,"method":"ping"})" "\n" R"({"id":12345678901234567890123,"method":"ping"})" "\n"
       R"({"ID":"\u00e9","method":"ping"})" "\n",
       "{\"jsonrpc\":\"2.0\",\"id\":1.50,\"result\":{}}\n"
       "{\"jsonrpc\":\"2.0\",\"id\":12345678901234567890123,\"result\":{}}\n"
       "{\"jsonrpc\":\"2.0\",\"id\":\"\\u00e9\",\"result\":{}}\n",
       false},
      {"id text", R"({"jsonrpc":"2.0","id":"a","method":"ping"})" "\n", "{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"result\":{}}\n",
       false},
      {"id 7", R"({"jsonrpc":"2.0","id":7,"method":"ping"})" "\n", "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n", false},
      {"no method", R"({"jsonrpc":"2.0","id":1})" "\n", "", false},
      {"empty method", R"({"jsonrpc":"2.0","id":1,"method":""})" "\n", "", false},
      {"unknown method", R"({"jsonrpc":"2.0","id":1,"method":"Initialize"})" "\n",
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32601,\"message\":\"Method not found\"}}\n", false},
      {"notification gets no answer", R"({"jsonrpc":"2.0","method":"ping"})" "\n" R"({"jsonrpc":"2.0","method":"nope"})" "\n",
       "", false},
      {"initialized notification with id", R"({"jsonrpc":"2.0","id":3,"method":"notifications/initialized"})" "\n",
       "{\"jsonrpc\":\"2.0\",\"id\":3}\n", false},
      {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n", "", false},
      {"unknown tool", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"nope"}})" "\n",
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32602,\"message\":\"Invalid params: unknown tool \\\"nope\\\"\"}}\n",
       false},
      {"params null", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":null})" "\n",
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32602,\"message\":\"Invalid params: unknown tool \\\"\\\"\"}}\n",
       false},
      {"deep nesting", framed("{\"id\":" + std::string(100000, '[') + std::string(100000, ']') + "}"), kParseError,
       false},
      // Valid JSON beyond what a double or UTF-16 holds.
      {"id beyond a double", R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})" "\n",
       "{\"jsonrpc\":\"2.0\",\"id\":1e400,\"result\":{}}\n", false},
      {"unread params beyond a double", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":1e400}})" "\n",
       kPingAnswer, false},
      {"lone surrogate id", R"({"jsonrpc":"2.0","id":"\udc00","method":"ping"})" "\n",
       "{\"jsonrpc\":\"2.0\",\"id\":\"\\udc00\",\"result\":{}}\n", false},
      {"explained diagnostic beyond a double",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"kiv_explain_diagnostics",)"
       R"("arguments":{"diagnostics":[{"code":"X","span":{"line":1e400}}]}}})" "\n",
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32602,\"message\":\"Invalid params: cannot read number "
       "1e400 into field \\\"Span.line\\\" of type integer\"}}\n",
       false},
      {"lone surrogate in a source", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"kiv_validate",)"
                                     R"("arguments":{"source":"language kiv 1.1\n# \ud83d\n"}}})" "\n",
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"{\\n  "
       "\\\"diagnosticCount\\\": 0,\\n  \\\"diagnostics\\\": [],\\n  \\\"errorCount\\\": 0,\\n  "
       "\\\"sourceCount\\\": 1,\\n  \\\"valid\\\": true,\\n  \\\"warningCount\\\": 0\\n}\"}],"
       "\"structuredContent\":{\"diagnosticCount\":0,\"diagnostics\":[],\"errorCount\":0,\"sourceCount\":1,"
       "\"valid\":true,\"warningCount\":0}}}\n",
       false},
  });
}

TEST(Serve, MissingLengthMessage) {
  // A header block without Content-Length and a lone blank line fail alike: "\n" is a header block
  // that ends at once.
  for (const std::string input : {"Content-Type: x\r\n\r\n", "\n"}) {
    Outcome r = serve(input);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->message, "missing Content-Length header");
  }
  // A negative length is a broken frame of its own.
  Outcome r = serve("Content-Length: -5\r\n\r\n");
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->message, "invalid Content-Length \"-5\": negative length");
}

TEST(Serve, InitializeAnswer) {
  // The requested protocolVersion is ignored. The "1.1.0" comes from version::CompilerVersion, so
  // this expectation follows that function.
  Outcome r = serve(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})" "\n");
  EXPECT_EQ(r.out,
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"capabilities\":{\"tools\":{\"listChanged\":false}},"
            "\"protocolVersion\":\"2025-06-18\",\"serverInfo\":{\"name\":\"kiv-mcp\",\"version\":\"1.1.0\"}}}\n");
}

TEST(Serve, ToolsCallParamErrors) {
  // Absent parameters: said as such.
  Outcome r = serve(R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})" "\n", true);
  EXPECT_EQ(r.out,
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32602,\"message\":"
            "\"Invalid params: params are missing\"}}\n");
  // With debug on, the invalid-params hook logs the method and the same reason the client gets,
  // without the "Invalid params: " prefix.
  EXPECT_EQ(r.log, "kiv-mcp: tools/call invalid params: params are missing\n");

  // Parameters of the wrong type: the reader's message.
  r = serve(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":5}})" "\n");
  json::Value answer = json::parse(r.out).value();
  EXPECT_EQ(answer["error"]["code"], -32602);
  std::string message = answer["error"]["message"].get<std::string>();
  // rfind at position 0 tests for the prefix alone, so the reader's own wording is not pinned,
  // only that something follows the prefix.
  EXPECT_EQ(message.rfind("Invalid params: ", 0), 0u) << message;
  EXPECT_GT(message.size(), std::string("Invalid params: ").size());

  // Params that are an array rather than an object also fail as invalid params.
  r = serve(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":[1]})" "\n");
  answer = json::parse(r.out).value();
  EXPECT_EQ(answer["error"]["code"], -32602);
}

TEST(Serve, ToolCallWithoutIdStillRuns) {
  // A tools/call without an id is a notification: the tool still runs and both log lines appear,
  // but no answer is written.
  Outcome r = serve(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"kiv_version"}})" "\n", true);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.log, "kiv-mcp: tools/call received: kiv_version\nkiv-mcp: tools/call succeeded: kiv_version\n");
}

TEST(Serve, ToolErrorIsASuccessfulResponse) {
  // A path that cannot be read makes the tool fail inside its result, with isError true and the
  // reason in structuredContent, never as a JSON-RPC error.
  Outcome r = serve(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"kiv_validate","arguments":{"path":"/nonexistent/x.kiv"}}})" "\n",
                true);
  json::Value answer = json::parse(r.out).value();
  ASSERT_TRUE(answer.contains("result")) << r.out;
  EXPECT_FALSE(answer.contains("error"));
  EXPECT_EQ(answer["result"]["isError"], true);
  EXPECT_EQ(answer["result"]["structuredContent"]["error"],
            "stat /nonexistent/x.kiv: no such file or directory");
  EXPECT_EQ(r.log,
            "kiv-mcp: tools/call received: kiv_validate\n"
            "kiv-mcp: tools/call completed with tool error: kiv_validate\n");
}

TEST(Serve, DebugLines) {
  // Method and tool names with "%s" and "%d" must appear verbatim in the log. The message without
  // a method and the unreadable line add no log line.
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize"})" "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})" "\n"
      R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"x%sy"}})" "\n"
      R"({"jsonrpc":"2.0","id":5,"method":"a%d%s"})" "\n"
      R"({"jsonrpc":"2.0","id":6})" "\n"
      "{bad\n";
  Outcome on = serve(input, true);
  EXPECT_EQ(on.log,
            "kiv-mcp: initialize received\n"
            "kiv-mcp: initialized notification received\n"
            "kiv-mcp: ping received\n"
            "kiv-mcp: tools/list received\n"
            "kiv-mcp: tools/call received: x%sy\n"
            "kiv-mcp: tools/call failed: x%sy: unknown tool \"x%sy\"\n"
            "kiv-mcp: method not found: a%d%s\n");
  Outcome off = serve(input, false);
  EXPECT_EQ(off.log, "");
  // The debug switch changes only the log; the answers are byte for byte the same.
  EXPECT_EQ(off.out, on.out);
}

TEST(Serve, DebugSwitch) {
  EXPECT_TRUE(debugEnabled("1"));
  EXPECT_FALSE(debugEnabled(nullptr));
  EXPECT_FALSE(debugEnabled(""));
  EXPECT_FALSE(debugEnabled("true"));
  EXPECT_FALSE(debugEnabled(" 1"));
  EXPECT_FALSE(debugEnabled("1 "));
}

TEST(Serve, FailedWriteIsFatal) {
  std::istringstream in(kPing + "\n" + kPing + "\n");
  platform::ByteReader reader(in);
  std::ostringstream out;
  // With badbit set the first answer's write fails, and Serve must end with an error instead of
  // going on to the second message.
  out.setstate(std::ios::badbit);
  Server server({});
  EXPECT_TRUE(server.Serve(reader, out).has_value());
}

using test::GeneratedBytes;

TEST(Serve, OverlongLineIsFatal) {
  // A one-line message and a header line alike.
  for (char first : {'{', 'C'}) {
    // kMaxMessage + 2 bytes with no line feed. A line of "{" fails with the limit message, while a
    // line starting with "C" is read as a header line and fails as too long; neither is answered.
    GeneratedBytes buf(jsonrpc::kMaxMessage + 2, first);
    std::istream in(&buf);
    platform::ByteReader reader(in);
    std::ostringstream out;
    Server server({});
    std::optional<platform::Error> err = server.Serve(reader, out);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, first == '{' ? "message exceeds the limit of 67108864 bytes" : "line too long");
    EXPECT_EQ(out.str(), "");
  }
}

TEST(Serve, LengthCap) {
  // At the cap the body is read as it arrives (here it ends short); above it
  // the frame is refused before anything is read.
  Outcome r = serve("Content-Length: 67108864\r\n\r\n{}");
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->message, "unexpected EOF");
  r = serve("Content-Length: 67108865\r\n\r\n{}");
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->message, "Content-Length 67108865 exceeds the limit of 67108864 bytes");
}

TEST(Serve, SaysWhyItStopsAtAMessageOverTheCap) {
  // One line on standard error, through the debug log when that is on; other
  // broken frames stop without a word.
  struct Case {
    std::string input;  // empty: a one-line message longer than the cap
    std::string line;
  };
  const std::vector<Case> cases = {
      {"Content-Length: 67108865\r\n\r\n{}",
       "kiv-mcp: stopping: Content-Length 67108865 exceeds the limit of 67108864 bytes\n"},
      {"", "kiv-mcp: stopping: message exceeds the limit of 67108864 bytes\n"},
      {"Content-Length: -5\r\n\r\n", ""},
  };
  // Each case runs with the log off and on. The expected line must be in stopOut with the log off
  // and in debugLog with it on, and the other stream must stay empty. A negative length stops with
  // neither.
  for (bool debug : {false, true}) {
    for (const auto& c : cases) {
      std::istringstream text(c.input);
      GeneratedBytes line(jsonrpc::kMaxMessage + 1, '{');
      // An empty input selects the generated "{" line of kMaxMessage + 1 bytes instead of the
      // text.
      std::istream in(c.input.empty() ? static_cast<std::streambuf*>(&line) : text.rdbuf());
      platform::ByteReader reader(in);
      std::ostringstream out, debugLog, stop;
      Server server({.debug = debug, .debugOut = &debugLog, .stopOut = &stop});
      ASSERT_TRUE(server.Serve(reader, out).has_value());
      EXPECT_EQ(out.str(), "");
      EXPECT_EQ(debug ? debugLog.str() : stop.str(), c.line);
      EXPECT_EQ(debug ? stop.str() : debugLog.str(), "");
    }
  }
}

// When input ends inside an unfinished message, the log says where. A header block names the line
// that began it, and a body names the length its header announced; complete or empty input says
// nothing. None of these is fatal, and with debug off nothing is logged.
TEST(Serve, DebugLogSaysWhereTheInputEndedUnfinished) {
  const std::string why =
      " (a message is one line that starts with \"{\", or a header block with Content-Length and that many bytes of"
      " body)\n";
  const std::string afterHello = "kiv-mcp: input ended inside a header block begun by \"hello\"" + why;
  const std::pair<std::string, std::string> cases[] = {
      {"hello\n", afterHello},
      {kPing + "\nhello", afterHello},
      {"Content-Length: 10\r\n\r\n", "kiv-mcp: input ended inside the body of 10 bytes that its header block announced" + why},
      {kPing + "\n", ""},
      {"", ""},
  };
  for (const auto& [input, want] : cases) {
    EXPECT_EQ(serve(input).log, "") << input;
    const Outcome debug = serve(input, true);
    EXPECT_FALSE(debug.error.has_value()) << input;
    // Only the tail from "kiv-mcp: input ended" is compared, since lines such as "ping received"
    // may come before it.
    const size_t at = debug.log.find("kiv-mcp: input ended");
    EXPECT_EQ(at == std::string::npos ? "" : debug.log.substr(at), want) << input;
  }
}

TEST(Serve, LineAtTheCapIsRead) {
  // A line just within the cap is handled (here as a parse error).
  GeneratedBytes buf(4096 * 3, '{');
  std::istream in(&buf);
  platform::ByteReader reader(in);
  std::ostringstream out;
  Server server({});
  EXPECT_FALSE(server.Serve(reader, out).has_value());
  EXPECT_EQ(out.str(), kParseError);
}

}  // namespace
}  // namespace kiv::mcp
