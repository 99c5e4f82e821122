// Dispatch of the lifecycle and document methods, with their events.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/json/writer.h"
#include "internal/lsp/server_testing.h"

namespace kiv::lsp {
namespace {

using testing::frame;
using testing::Harness;

// Builds a framed JSON-RPC request; empty `params` omits the "params" key entirely rather than
// sending null, so request(2, "shutdown") has the body
// {"jsonrpc":"2.0","id":2,"method":"shutdown"}.
std::string request(int id, const std::string& method, const std::string& params = "") {
  return frame(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + "\"" +
               (params.empty() ? "" : ",\"params\":" + params) + "}");
}

// Same framing but with no "id", so the server takes it as a notification and writes no response
// for it.
std::string notify(const std::string& method, const std::string& params = "") {
  return frame(R"({"jsonrpc":"2.0","method":")" + method + "\"" + (params.empty() ? "" : ",\"params\":" + params) + "}");
}

// Each case gets a fresh Harness and one initialize request. No params, null params or {} give no
// folders. An empty, null or non-array workspaceFolders falls back to rootUri, which is used as
// both URI and name. A non-string rootUri is dropped while the folder list is still read.
TEST(Dispatch, InitializeFolders) {
  struct Case {
    std::string params;
    std::vector<std::string> uris;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"null", {}, {}},
      {R"({"rootUri":"file:///r","workspaceFolders":[]})", {"file:///r"}, {"file:///r"}},
      {R"({"rootUri":"file:///r","workspaceFolders":null})", {"file:///r"}, {"file:///r"}},
      {R"({"rootUri":"file:///r","workspaceFolders":[{"uri":"file:///a","name":"a"},{"uri":"file:///b","name":"b"}]})",
       {"file:///a", "file:///b"}, {"a", "b"}},
      // A decoding error is ignored: what was read is used.
      {R"({"rootUri":"file:///r","workspaceFolders":"oops"})", {"file:///r"}, {"file:///r"}},
      {R"({"rootUri":5,"workspaceFolders":[{"uri":"file:///a","name":"a"}]})", {"file:///a"}, {"a"}},
      {R"({})", {}, {}},
  };
  for (const auto& c : cases) {
    Harness h;
    h.run(request(1, "initialize", c.params));
    auto folders = h.host.WorkspaceFolders();
    std::vector<std::string> uris, names;
    for (const auto& f : folders) {
      uris.push_back(f.URI);
      names.push_back(f.Name);
    }
    EXPECT_EQ(uris, c.uris) << c.params;
    EXPECT_EQ(names, c.names) << c.params;
    auto msgs = h.messages();
    // Exactly one message, the initialize response, whose result holds capabilities whatever the
    // params were.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0]["result"].contains("capabilities")) << c.params;
    auto evs = h.events();
    // evs[0] is the "startup" event logged by Serve; evs[1] is "initialization", whose
    // workspaceCount must equal the number of folders read.
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[1]["event"], "initialization");
    EXPECT_EQ(evs[1]["workspaceCount"], c.uris.size());
  }
}

TEST(Dispatch, LifecycleEventsAndServiceAfterShutdown) {
  Harness h;
  // Seven messages, five of them requests; a second initialize after shutdown is served too.
  h.run(request(1, "initialize", R"({"rootUri":"file:///nonexistent-kiv-root"})") + notify("initialized") +
        request(2, "shutdown") + request(3, "initialize") + request(4, "shutdown") + notify("exit") +
        request(5, "shutdown"));
  auto msgs = h.messages();
  ASSERT_EQ(msgs.size(), 5u);  // everything is served, also after shutdown and exit
  // Shutdown answers with an explicit "result":null, since every response without an error carries
  // "result".
  EXPECT_EQ(json::dump(msgs[1]), R"({"jsonrpc":"2.0","id":2,"result":null})");
  auto evs = h.events();
  std::vector<std::string> names;
  for (const auto& e : evs) names.push_back(e["event"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"startup", "initialization", "initialized", "shutdown", "initialization",
                                             "shutdown", "exit", "shutdown"}));
  // evs[2] is "initialized": one folder from rootUri, and no validation has run yet, so
  // lastValidation is empty and the count is 0.
  EXPECT_EQ(evs[2]["lifecycle"], "initialized");
  EXPECT_EQ(evs[2]["running"], true);
  EXPECT_EQ(evs[2]["workspaceCount"], 1);
  EXPECT_EQ(evs[2]["lastValidation"], "");
  EXPECT_EQ(evs[2]["diagnosticsCount"], 0);
  // Shutdown turns running off.
  EXPECT_EQ(evs[3]["running"], false);
  EXPECT_EQ(evs[3]["lifecycle"], "shutdown");
  EXPECT_EQ(evs[4]["workspaceCount"], 0);  // initialize without params: no folders
  // evs[6] is the "exit" event, and it still reports the lifecycle as "shutdown".
  EXPECT_EQ(evs[6]["lifecycle"], "shutdown");
  for (const auto& e : evs) {
    // Keys in ascending order, as written.
    std::vector<std::string> keys;
    for (const auto& m : e.items()) keys.push_back(m.first);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << json::dump(e);
  }
}

TEST(Dispatch, DocumentNotifications) {
  // A 1 ms debounce makes the didChange validation fire quickly; run() waits for it either way.
  Harness h(std::chrono::milliseconds(1));
  const std::string uri = R"("file:///nonexistent-kiv/a.kiv")";
  h.run(notify("textDocument/didOpen", R"({"textDocument":{"uri":)" + uri + R"(,"version":3,"text":"one"}})") +
        notify("textDocument/didChange", R"({"textDocument":{"uri":)" + uri + R"(,"version":4},"contentChanges":[]})") +
        notify("textDocument/didSave", R"({"textDocument":{"uri":)" + uri + R"(}})") +
        notify("textDocument/didSave", R"({"textDocument":{"uri":"file:///nonexistent-kiv/b.kiv"},"text":""})"));
  // didOpen set version 3, and the didChange to version 4 with an empty change list replaced the
  // text.
  auto a = h.host.Documents().Get("file:///nonexistent-kiv/a.kiv");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Version, 4);
  EXPECT_EQ(a->Text, "");  // an empty change list sets the text to ""
  // b was never opened; a didSave alone registers it, with version 0.
  auto b = h.host.Documents().Get("file:///nonexistent-kiv/b.kiv");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Version, 0);
  auto evs = h.events();
  std::vector<std::string> docEvents;
  for (const auto& e : evs) {
    const std::string n = e["event"].get<std::string>();
    // rfind with position 0 is a prefix test, keeping only events whose names start with "file ".
    if (n.rfind("file ", 0) == 0) docEvents.push_back(n);
  }
  EXPECT_EQ(docEvents, (std::vector<std::string>{"file opened", "file changed", "file saved", "file saved"}));
  for (const auto& e : evs) {
    // Save events report the open document count but no version.
    if (e["event"] == "file saved") {
      EXPECT_FALSE(e.contains("version"));
      EXPECT_TRUE(e.contains("openDocumentCount"));
    }
  }
  h.run(notify("textDocument/didClose", R"({"textDocument":{"uri":)" + uri + "}}"));
  // Closing a leaves only b, which a save added.
  EXPECT_EQ(h.host.Documents().Count(), 1);
}

TEST(Dispatch, LanguageFeaturesAnswerPositionsPastAnyLine) {
  // Each method gets its own harness, and the URI is never opened.
  for (const std::string method : {"textDocument/hover", "textDocument/completion", "textDocument/definition",
                                   "textDocument/references", "textDocument/documentSymbol", "workspace/symbol",
                                   "kiv/inspectSymbol"}) {
    Harness h;
    // A line of INT64_MAX must still be answered with a result, not an error.
    h.run(request(1, method, R"({"textDocument":{"uri":"file:///x.kiv"},"position":{"line":9223372036854775807,"character":0}})"));
    auto msgs = h.messages();
    ASSERT_EQ(msgs.size(), 1u) << method;
    EXPECT_FALSE(msgs[0].contains("error")) << method;
    EXPECT_TRUE(msgs[0].contains("result")) << method;
  }
  // sourceCoordinate maps a 0-based coordinate to a 1-based one: 0 gives 1. A negative value, or
  // INT64_MAX, which has no 1-based counterpart in int64_t, gives nullopt.
  EXPECT_EQ(sourceCoordinate(0), std::optional<int64_t>(1));
  EXPECT_EQ(sourceCoordinate(-1), std::nullopt);
  EXPECT_EQ(sourceCoordinate(INT64_MAX), std::nullopt);
}

}  // namespace
}  // namespace kiv::lsp
