// Messages, the method table and the endpoint's loop with its guard.
#include "internal/jsonrpc/endpoint.h"

#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "tests/support/allocation_limit.h"

namespace kiv::jsonrpc {
namespace {

TEST(DecodeMessage, Cases) {
  struct Case {
    std::string body;
    bool ok;
    std::optional<std::string> id;
    std::string method;
    std::optional<std::string> params;  // dumped
  };
  // The cases show that member names match without regard to case, that ids keep their source text
  // (1.50 stays "1.50", and a string id keeps its quotes and escapes), that a "null" body decodes
  // to an empty message, and that a non-object body, a non-string method or a non-string "jsonrpc"
  // fails.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":[1]}})", true, "1", "m", R"({"a":[1]})"},
      {R"({"id":null,"method":"m","params":null})", true, "null", "m", "null"},
      {R"({"ID" : 1.50,"Method":"m"})", true, "1.50", "m", std::nullopt},
      {R"({"id":"a\u00e9","jsonrpc":"any"})", true, R"("a\u00e9")", "", std::nullopt},
      {"null", true, std::nullopt, "", std::nullopt},
      {"", false, std::nullopt, "", std::nullopt},
      {"[]", false, std::nullopt, "", std::nullopt},
      {"5", false, std::nullopt, "", std::nullopt},
      {R"({"method":7})", false, std::nullopt, "", std::nullopt},
      {R"({"jsonrpc":2,"method":"m"})", false, std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = decodeMessage(c.body);
    ASSERT_EQ(m.ok(), c.ok) << c.body;
    if (!c.ok) continue;
    EXPECT_EQ(m.value().ID, c.id) << c.body;
    EXPECT_EQ(m.value().Method, c.method) << c.body;
    std::optional<std::string> params;
    // Params are compared as compact dumps, so "{"a":[1]}" with any spacing would match.
    if (m.value().Params) params = json::dump(*m.value().Params);
    EXPECT_EQ(params, c.params) << c.body;
  }
}

// Glues the three pieces together in the order writeMessage sends them.
std::string joined(const encodedMessage& m) {
  std::string out = m.head;
  out.append(m.embedded);
  out.append(m.tail);
  return out;
}

TEST(EncodeResponse, Forms) {
  const Reply none;
  const Reply result{R"({"a":"\u003c"})", std::nullopt};
  const Reply error{std::nullopt, rpcError{-1, "bad \"x\""}};
  // `NullResult` adds "result":null only to a reply that has neither a result nor an error;
  // without it, neither member is written.
  EXPECT_EQ(joined(encodeResponse("1", none, true)), R"({"jsonrpc":"2.0","id":1,"result":null})");
  EXPECT_EQ(joined(encodeResponse("1", none, false)), R"({"jsonrpc":"2.0","id":1})");
  EXPECT_EQ(joined(encodeResponse(std::nullopt, none, false)), R"({"jsonrpc":"2.0","id":null})");
  EXPECT_EQ(joined(encodeResponse(R"( "a<" )", result, false)),
            R"({"jsonrpc":"2.0","id":"a\u003c","result":{"a":"\u003c"}})");
  EXPECT_EQ(joined(encodeResponse("7", error, true)),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-1,"message":"bad \"x\""}})");
  EXPECT_EQ(joined(encodeNotification("n/m", "[1]")), R"({"jsonrpc":"2.0","method":"n/m","params":[1]})");
  // The result and the parameters are written from where they are, not copied.
  EXPECT_EQ(encodeResponse("1", result, false).embedded.data(), result.Result->data());
  const std::string params = "[1]";
  EXPECT_EQ(encodeNotification("n/m", params).embedded.data(), params.data());
  // Only the out-of-memory reason reaches the client; other exception text, such as a library
  // message, becomes plain "Internal error".
  EXPECT_EQ(internalError(platform::kOutOfMemory).Message, "Internal error: out of memory");
  EXPECT_EQ(internalError("basic_string::_M_create").Message, "Internal error");
  EXPECT_EQ(internalError("").Code, kInternalError);
}

struct testParams {
  std::string Name;
};

// Reads the "name" member into `out` and returns the reader's error, if any.
std::optional<platform::Error> readParams(const json::Value& v, testParams& out) {
  json::ObjectReader r(v, "testParams");
  r.read("name", out.Name);
  return r.error();
}

struct Recorder {
  std::vector<std::string> events;
};

// The methods cover typed params, raw params, an empty reply, bad_alloc and another exception;
// both hooks append to `rec` so their order can be checked.
void registerTestMethods(MethodTable& methods, Recorder& rec) {
  methods.on<testParams>("typed", [&rec](testParams& p) {
    rec.events.push_back("typed " + p.Name);
    return Reply{json::quoted(p.Name), std::nullopt};
  });
  methods.on("raw", [](const json::Value* params) { return Reply{params ? json::dump(*params) : "\"none\"", std::nullopt}; });
  methods.on("nothing", [](const json::Value*) { return Reply{}; });
  methods.on("oom", [](const json::Value*) -> Reply { throw std::bad_alloc(); });
  methods.on("throws", [](const json::Value*) -> Reply { throw std::runtime_error("boom"); });
  methods.onInvalidParams = [&rec](std::string_view method, const platform::Error& e) {
    rec.events.push_back("invalid " + std::string(method) + ": " + e.message);
  };
  methods.onMethodNotFound = [&rec](std::string_view method) { rec.events.push_back("not found " + std::string(method)); };
}

TEST(MethodTable, TypedRawAndMissing) {
  MethodTable methods;
  Recorder rec;
  registerTestMethods(methods, rec);
  // A null `params` stands for an absent member; the helper returns "code message" for an error,
  // or the result, or "(none)" when the reply has neither.
  auto reply = [&](std::string_view method, const char* params) {
    std::optional<json::Value> v;
    if (params != nullptr) v = json::parse(params).value();
    Reply r = methods.handle(method, v ? &*v : nullptr);
    if (r.Error) return std::to_string(r.Error->Code) + " " + r.Error->Message;
    return r.Result.value_or("(none)");
  };
  // "NAME" fills `name` because member names match without regard to case.
  EXPECT_EQ(reply("typed", R"({"NAME":"a"})"), "\"a\"");
  EXPECT_EQ(reply("typed", "null"), "\"\"");
  // A typed method rejects absent params, while the raw method accepts them.
  EXPECT_EQ(reply("typed", nullptr), "-32602 Invalid params: unexpected end of JSON input");
  EXPECT_EQ(reply("typed", R"({"name":5})"),
            "-32602 Invalid params: cannot read number into field \"testParams.name\" of type text");
  EXPECT_EQ(reply("typed", "[]"), "-32602 Invalid params: cannot read array into testParams of type object");
  EXPECT_EQ(reply("raw", nullptr), "\"none\"");
  EXPECT_EQ(reply("raw", "[1, 2]"), "[1,2]");
  EXPECT_EQ(reply("nothing", "{}"), "(none)");
  // Method lookup does match case, so "Typed" is not found.
  EXPECT_EQ(reply("Typed", "{}"), "-32601 Method not found");
  // The typed handler runs only when its params were read; each failure reaches its hook in order.
  EXPECT_EQ(rec.events, (std::vector<std::string>{
                            "typed a",
                            "typed ",
                            "invalid typed: unexpected end of JSON input",
                            "invalid typed: cannot read number into field \"testParams.name\" of type text",
                            "invalid typed: cannot read array into testParams of type object",
                            "not found Typed",
                        }));
}

struct Served {
  std::string out;
  std::vector<std::string> failures;
  std::vector<std::string> overLimit;
  std::optional<platform::Error> error;
};

// Runs the full Serve loop over `input`, collecting output, failures, over-limit reports and the
// final error.
Served serve(const std::string& input, Framing framing, bool nullResult, size_t allocationLimit = SIZE_MAX) {
  MethodTable methods;
  Recorder rec;
  registerTestMethods(methods, rec);
  Served s;
  Endpoint endpoint(methods, Endpoint::Options{
                                 .Framing = framing,
                                 .NullResult = nullResult,
                                 .Failed =
                                     [&s](std::string_view method, std::string_view reason) {
                                       s.failures.push_back(std::string(method) + ": " + std::string(reason));
                                     },
                                 .OverLimit = [&s](const platform::Error& e) { s.overLimit.push_back(e.message); },
                             });
  std::istringstream in(input);
  platform::ByteReader reader(in);
  std::ostringstream out;
  {
    // The limit covers only the Serve call, so building the input and reading `out` afterwards are
    // not limited.
    test::AllocationLimit limit(allocationLimit);
    s.error = endpoint.Serve(reader, out);
  }
  s.out = out.str();
  return s;
}

TEST(Endpoint, AnswersAndTheGuard) {
  // 1 MiB of text is well over the 64 KiB allocation limit used below.
  const std::string big(1 << 20, 'x');
  struct Case {
    std::string name;
    std::string input;  // one JSON message a line
    size_t allocationLimit;
    std::string out;
    std::vector<std::string> failures;
  };
  // Only ids that are present get answers; the id-less "oom" notification still reaches the Failed
  // hook, which is why "oom: out of memory" appears twice but only one answer is written.
  const std::vector<Case> cases = {
      {"result, nothing, error", R"({"id":1,"method":"raw","params":{"a" : 1}})" "\n" R"({"id":2,"method":"nothing"})" "\n"
       R"({"id":3,"method":"nope"})" "\n",
       SIZE_MAX,
       R"({"jsonrpc":"2.0","id":1,"result":{"a":1}})" "\n" R"({"jsonrpc":"2.0","id":2})" "\n"
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found"}})" "\n",
       {}},
      {"notifications and messages without method get nothing", R"({"method":"raw"})" "\n" R"({"id":4})" "\n",
       SIZE_MAX, "", {}},
      {"numeric ids are echoed exactly as written", R"({"id":123456789012345678901234567890,"method":"nothing"})" "\n"
       R"({"id":1.50,"method":"nope"})" "\n",
       SIZE_MAX,
       R"({"jsonrpc":"2.0","id":123456789012345678901234567890})" "\n"
       R"({"jsonrpc":"2.0","id":1.50,"error":{"code":-32601,"message":"Method not found"}})" "\n",
       {}},
      {"parse error", "{x\n", SIZE_MAX, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})" "\n",
       {}},
      {"out of memory in a handler, then the next message",
       R"({"id":"a","method":"oom"})" "\n" R"({"method":"oom"})" "\n" R"({"id":5,"method":"nothing"})" "\n", SIZE_MAX,
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32603,"message":"Internal error: out of memory"}})" "\n"
       R"({"jsonrpc":"2.0","id":5})" "\n",
       {"oom: out of memory", "oom: out of memory"}},
      {"another exception", R"({"id":6,"method":"throws"})" "\n", SIZE_MAX,
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32603,"message":"Internal error"}})" "\n", {"throws: boom"}},
      {"out of memory while decoding: the id is found in the text",
       R"({"id":7,"method":"raw","params":")" + big + R"("})" "\n" R"({"method":"raw","params":")" + big + R"("})" "\n" +
           R"({"id":8,"method":"nothing"})" "\n",
       64 * 1024,
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32603,"message":"Internal error: out of memory"}})" "\n"
       R"({"jsonrpc":"2.0","id":8})" "\n",
       {": out of memory", ": out of memory"}},
  };
  for (const auto& c : cases) {
    MethodTable methods;
    Recorder rec;
    registerTestMethods(methods, rec);
    std::vector<std::string> failures;
    Endpoint endpoint(methods, Endpoint::Options{.Framing = Framing::Lines,
                                                 .Failed = [&](std::string_view method, std::string_view reason) {
                                                   failures.push_back(std::string(method) + ": " + std::string(reason));
                                                 }});
    // Serving empty input attaches the output; each body is then handled
    // as the loop would, held before the limit applies.
    std::istringstream none;
    platform::ByteReader reader(none);
    std::ostringstream out;
    // Empty input ends Serve at once with no error and leaves the output attached.
    ASSERT_FALSE(endpoint.Serve(reader, out).has_value());
    std::string bodies = c.input;
    for (size_t nl = bodies.find('\n'); nl != std::string::npos; nl = bodies.find('\n')) {
      const std::string body = bodies.substr(0, nl);
      bodies.erase(0, nl + 1);
      // The limit starts after `body` is built, so the body is held and memory runs out during
      // decoding; answerFailure then finds id 7 in the text.
      test::AllocationLimit limit(c.allocationLimit);
      ASSERT_FALSE(endpoint.handlePayload(body).has_value()) << c.name;
    }
    EXPECT_EQ(out.str(), c.out) << c.name;
    EXPECT_EQ(failures, c.failures) << c.name;
  }
}

TEST(Endpoint, NullResultForTheLanguageServer) {
  const std::string request = R"({"id":1,"method":"nothing"})";
  // Headers framing: a Content-Length block, a blank line, then exactly that many body bytes.
  Served s = serve("Content-Length: " + std::to_string(request.size()) + "\r\n\r\n" + request, Framing::Headers, true);
  EXPECT_FALSE(s.error.has_value());
  const std::string body = R"({"jsonrpc":"2.0","id":1,"result":null})";
  // The header counts the body's bytes, and `NullResult` makes the empty reply carry
  // "result":null.
  EXPECT_EQ(s.out, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST(Endpoint, AMessageThatCannotBeHeldIsAnsweredAsNull) {
  const std::string big = R"({"id":1,"method":"nothing","params":")" + std::string(1 << 20, 'x') + "\"}";
  // Here the limit covers reading as well, so the 1 MiB line cannot be held; it is skipped and
  // answered with a null id, and the next message is still served.
  Served s = serve(big + "\n" + R"({"id":2,"method":"nothing"})" "\n", Framing::Lines, false, 64 * 1024);
  EXPECT_FALSE(s.error.has_value());
  EXPECT_EQ(s.out, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error: out of memory"}})" "\n"
                   R"({"jsonrpc":"2.0","id":2})" "\n");
  // The method is "" because nothing was decoded.
  EXPECT_EQ(s.failures, std::vector<std::string>{": out of memory"});
}

TEST(Endpoint, BrokenFramesEndServing) {
  struct Case {
    std::string input;
    std::string error;
    bool overLimit;
  };
  // 67108865 is one byte over the limit that the error names, so only that case sets overLimit.
  const std::vector<Case> cases = {
      {"Content-Length: 67108865\r\n\r\n{}", "Content-Length 67108865 exceeds the limit of 67108864 bytes", true},
      {"Content-Length: -5\r\n\r\n", "invalid Content-Length \"-5\": negative length", false},
      {"X: y\r\n\r\n", "missing Content-Length header", false},
  };
  for (const auto& c : cases) {
    // In Lines framing the first message starts with "{" and is read as a line; the next input
    // does not, so it is read as a header block, which fails.
    Served s = serve(R"({"id":1,"method":"nothing"})" "\n" + c.input, Framing::Lines, false);
    ASSERT_TRUE(s.error.has_value()) << c.input;
    EXPECT_EQ(s.error->message, c.error);
    // The answer to the first message was written before the broken frame ended serving.
    EXPECT_EQ(s.out, R"({"jsonrpc":"2.0","id":1})" "\n");
    EXPECT_EQ(s.overLimit, c.overLimit ? std::vector<std::string>{c.error} : std::vector<std::string>{});
  }
}

TEST(Endpoint, NotificationsShareTheOutput) {
  MethodTable methods;
  Endpoint endpoint(methods, Endpoint::Options{.Framing = Framing::Headers, .NullResult = true});
  // Before Serve there is no output stream, so sending fails.
  EXPECT_TRUE(endpoint.sendNotification("m", "{}").has_value());  // no output yet
  std::istringstream in("");
  platform::ByteReader reader(in);
  std::ostringstream out;
  ASSERT_FALSE(endpoint.Serve(reader, out).has_value());
  ASSERT_FALSE(endpoint.sendNotification("m", "{}").has_value());
  // 42 is the body's length; Headers framing adds no newline after the body.
  EXPECT_EQ(out.str(), "Content-Length: 42\r\n\r\n" R"({"jsonrpc":"2.0","method":"m","params":{}})");
}

}  // namespace
}  // namespace kiv::jsonrpc
