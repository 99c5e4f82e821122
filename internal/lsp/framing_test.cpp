// Message handling over raw bytes: exact responses, the end of input and
// broken frames, failed writes.
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/json/writer.h"
#include "internal/lsp/server.h"
#include "internal/lsp/server_testing.h"
#include "internal/version/version.h"

namespace kiv::lsp {
namespace {

using testing::frame;
using testing::Harness;
using testing::splitFrames;

// The reply when no request can be read from a body, so the id is null.
const char* const kParseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";

TEST(Serve, ExactResponses) {
  struct Case {
    std::string name;
    std::string body;
    std::vector<std::string> responses;
  };
  // Each body is sent as one framed message, and responses are compared as exact text. Ids are
  // echoed as written: strings, fractions, long integers, values beyond a double and lone
  // surrogates alike. "jsonrpc" may hold any string, but must be a string. A body without a method
  // gets no answer, while an unknown request gets -32601.
  const std::vector<Case> cases = {
      {"empty body", "", {kParseError}},
      {"not JSON", "not json", {kParseError}},
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"shutdown"}])", {kParseError}},
      {"method of the wrong type", R"({"id":1,"method":7})", {kParseError}},
      {"jsonrpc of the wrong type", R"({"jsonrpc":2,"id":1,"method":"shutdown"})", {kParseError}},
      {"shutdown", R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})", {R"({"jsonrpc":"2.0","id":1,"result":null})"}},
      {"null id is a request", R"({"jsonrpc":"2.0","id":null,"method":"shutdown"})",
       {R"({"jsonrpc":"2.0","id":null,"result":null})"}},
      {"string id echoed as written", R"({"id":"a-\u00e9","method":"shutdown"})", {R"({"jsonrpc":"2.0","id":"a-\u00e9","result":null})"}},
      {"fraction id keeps its digits", R"({"id" : 1.50,"method":"shutdown"})", {R"({"jsonrpc":"2.0","id":1.50,"result":null})"}},
      {"long id keeps its digits", R"({"id":12345678901234567890123,"method":"shutdown"})",
       {R"({"jsonrpc":"2.0","id":12345678901234567890123,"result":null})"}},
      {"id matched as its member is", R"({"ID":[1, {"a":"}"}],"params":{"id":2},"iD":3,"method":"shutdown","ID":4})",
       {R"({"jsonrpc":"2.0","id":4,"result":null})"}},
      {"jsonrpc missing or any text", R"({"jsonrpc":"1.0","id":3,"method":"exit"})", {R"({"jsonrpc":"2.0","id":3,"result":null})"}},
      {"id without method", R"({"jsonrpc":"2.0","id":7})", {}},
      {"id with empty method", R"({"jsonrpc":"2.0","id":7,"method":""})", {}},
      {"null body", "null", {}},
      {"unknown notification", R"({"jsonrpc":"2.0","method":"foo/bar"})", {}},
      {"unknown request", R"({"jsonrpc":"2.0","id":"x","method":"foo/bar"})",
       {R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"Method not found"}})"}},
      {"method compared exactly", R"({"jsonrpc":"2.0","id":1,"method":"Shutdown"})",
       {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})"}},
      {"initialized with id", R"({"jsonrpc":"2.0","id":4,"method":"initialized"})", {R"({"jsonrpc":"2.0","id":4,"result":null})"}},
      {"exit with id", R"({"jsonrpc":"2.0","id":5,"method":"exit","params":{}})", {R"({"jsonrpc":"2.0","id":5,"result":null})"}},
      {"didOpen with id", R"({"jsonrpc":"2.0","id":6,"method":"textDocument/didOpen","params":{"textDocument":{"uri":"untitled:x","text":""}}})",
       {R"({"jsonrpc":"2.0","id":6,"result":null})"}},
      {"didOpen without params", R"({"jsonrpc":"2.0","id":8,"method":"textDocument/didOpen"})",
       {R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"Invalid params: unexpected end of JSON input"}})"}},
      {"notification with bad params gets no answer", R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":[]})", {}},
      // Valid JSON beyond what a double or UTF-16 holds: echoed as written,
      // ignored where nothing reads it, a member's type error where one does.
      {"id beyond a double", R"({"jsonrpc":"2.0","id":1e400,"method":"shutdown"})",
       {R"({"jsonrpc":"2.0","id":1e400,"result":null})"}},
      {"unread params beyond a double", R"({"jsonrpc":"2.0","id":1,"method":"shutdown","params":{"x":-1e400}})",
       {R"({"jsonrpc":"2.0","id":1,"result":null})"}},
      {"lone surrogate id", R"({"jsonrpc":"2.0","id":"\ud83d","method":"shutdown"})",
       {R"({"jsonrpc":"2.0","id":"\ud83d","result":null})"}},
      {"position beyond a double", R"({"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":)"
                                   R"({"textDocument":{"uri":"file:///x.kiv"},"position":{"line":1e400,"character":0}}})",
       {R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Invalid params: cannot read number 1e400 into )"
        R"(field \"Position.line\" of type integer"}})"}},
  };
  // In the row "id matched as its member is", the answer carries 4. The last top-level key spelled
  // "id" in any letter case wins, and params.id is not used.
  for (const auto& c : cases) {
    // A fresh harness per row keeps documents and output from carrying over between rows.
    Harness h;
    auto err = h.run(frame(c.body));
    // Serve itself does not fail, even for bodies that earn a parse error.
    EXPECT_FALSE(err.has_value()) << c.name;
    // Responses only: didOpen also sends the validation's notifications.
    std::vector<std::string> responses;
    for (auto& b : splitFrames(h.out.str())) {
      // Prefix test: notifications the server sends have "method" right after "jsonrpc", while
      // responses have "id" there.
      if (b.rfind(R"({"jsonrpc":"2.0","method":)", 0) != 0) responses.push_back(b);
    }
    EXPECT_EQ(responses, c.responses) << c.name;
  }
}

// Three requests whose params cannot be decoded each get -32602 with a message starting "Invalid
// params: ". None of them stores a document, runs the compiler or logs more than startup.
TEST(Serve, UndecodableParamsAnswerInvalidParamsAndChangeNothing) {
  Harness h;
  h.run(frame(R"({"jsonrpc":"2.0","id":9,"method":"textDocument/didChange","params":{"textDocument":{"uri":5,"version":1}}})") +
        frame(R"({"jsonrpc":"2.0","id":10,"method":"textDocument/didSave","params":{"textDocument":{"uri":"file:///x.kiv"},"text":5}})") +
        frame(R"({"jsonrpc":"2.0","id":11,"method":"textDocument/didOpen","params":"text"})"));
  auto msgs = h.messages();
  ASSERT_EQ(msgs.size(), 3u);
  for (const auto& m : msgs) {
    ASSERT_TRUE(m.contains("error")) << json::dump(m);
    EXPECT_FALSE(m.contains("result"));
    EXPECT_EQ(m["error"]["code"], -32602);
    EXPECT_EQ(m["error"]["message"].get<std::string>().rfind("Invalid params: ", 0), 0u);
  }
  EXPECT_EQ(h.host.Documents().Count(), 0);
  EXPECT_EQ(h.compiler.Calls(), 0);
  // Only the startup event: the failed decodes logged nothing.
  EXPECT_EQ(h.eventNames(), std::vector<std::string>{"startup"});
}

TEST(Serve, InitializeResultIsExact) {
  Harness h;
  h.run(frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"));
  const std::string want =
      R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"completionProvider":{"triggerCharacters":[" ","\u003c"]},)"
      R"("definitionProvider":true,"documentSymbolProvider":true,"hoverProvider":true,"referencesProvider":true,)"
      R"("textDocumentSync":{"change":1,"openClose":true,"save":{"includeText":true}},"workspaceSymbolProvider":true},)"
      R"("serverInfo":{"name":"kiv-lsp","version":)" +
      json::quoted(version::CompilerVersion()) + "}}}";
  EXPECT_EQ(splitFrames(h.out.str()), std::vector<std::string>{want});
  // initialize without params opens no workspace but still moves the lifecycle to "initialized".
  EXPECT_EQ(h.host.WorkspaceCount(), 0);
  EXPECT_EQ(h.host.Lifecycle(), "initialized");
}

TEST(Serve, EndAndBrokenFrames) {
  struct Case {
    std::string name;
    std::string tail;  // after one valid request
    bool fails;
    std::string error;
  };
  // Input that ends before a body starts ends Serve cleanly; a body cut short or a bad header
  // block is an error. Example: "Content-Length: 5\r\n\r\n{}" supplies only 2 of the 5 bytes and
  // fails with unexpected EOF, while the same header with nothing after it ends cleanly.
  const std::vector<Case> cases = {
      {"end between messages", "", false, ""},
      {"end inside a header line", "Content-Le", false, ""},
      {"end inside a header block", "Content-Length: 5\r\n", false, ""},
      {"end after the header block", "Content-Length: 5\r\n\r\n", false, ""},
      {"body cut short", "Content-Length: 5\r\n\r\n{}", true, "unexpected EOF"},
      {"missing length", "Foo: bar\r\n\r\n{}", true, "missing Content-Length header"},
      {"blank line", "\r\n", true, "missing Content-Length header"},
      {"negative length", "Content-Length: -5\r\n\r\n", true, "invalid Content-Length \"-5\": negative length"},
      {"bad number", "Content-Length: 5x\r\n\r\n", true, "invalid syntax"},
      {"2^62", "Content-Length: 4611686018427387904\r\n\r\n{}", true, "exceeds the limit"},
  };
  for (const auto& c : cases) {
    Harness h;
    // A valid request goes first, so the test can show it was answered whatever the tail does.
    auto err = h.run(frame(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})") + c.tail);
    EXPECT_EQ(err.has_value(), c.fails) << c.name;
    if (err) {
      EXPECT_NE(err->message.find(c.error), std::string::npos) << c.name << ": " << err->message;
    }
    // The request before it was answered either way.
    EXPECT_EQ(splitFrames(h.out.str()), std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"result":null})"}) << c.name;
  }
}

// A stream that refuses every write.
class RefusingBuf : public std::streambuf {
 protected:
  // Returning eof from overflow and 0 from xsputn makes every write fail, so the ostream sets
  // badbit.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(Serve, AFailedResponseWriteIsFatalAFailedNotificationIsNot) {
  WorkspaceHost host;
  Logger logger(nullptr);
  testing::ScriptedCompiler compiler;
  // A real Server built from a scripted compiler and a 1 ms duration, writing into a stream that
  // refuses everything.
  Server server(host, logger, Server::Options{compiler.function(), std::chrono::milliseconds(1)});
  RefusingBuf buf;
  std::ostream out(&buf);
  // A notification-only didOpen validates and fails to publish: ignored.
  std::istringstream in1(frame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.kiv","text":"x"}}})"));
  // Serve reports no error although publishing the diagnostics failed, and the compiler still ran
  // once.
  EXPECT_FALSE(server.Serve(in1, out).has_value());
  EXPECT_EQ(compiler.Calls(), 1);
  std::istringstream in2(frame(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})"));
  // Now a response has to go through the same refusing stream, and that failure ends Serve with an
  // error mentioning the write.
  auto err = server.Serve(in2, out);
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->message.find("write"), std::string::npos);
}

}  // namespace
}  // namespace kiv::lsp
