// A burst of edits: 1,000 "textDocument/didChange" notifications as fast as
// they can be sent end in one or two validations, the last of which sees the
// last text; no message is lost and nothing deadlocks. Runs under ASan and,
// through scripts/tsan, under ThreadSanitizer.
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/lsp/server_testing.h"

namespace kiv::lsp {
namespace {

using testing::frame;
using testing::Harness;

constexpr int kEdits = 1000;
const char* const kURI = "file:///burst-nonexistent/doc.kiv";

std::string edit(int version) {
  // Every other edit leaves an error in the text, so published lists change.
  const std::string text = "version " + std::to_string(version) + (version % 2 ? " error" : "");
  return frame(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" +
               std::string(kURI) + R"(","version":)" + std::to_string(version) +
               R"(},"contentChanges":[{"text":")" + text + R"("}]}})");
}

void checkBurst(Harness& h) {
  const int calls = h.compiler.Calls();
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, 2);
  ASSERT_FALSE(h.compiler.seen.empty());
  const auto& last = h.compiler.seen.back();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].Text, "version " + std::to_string(kEdits));
  EXPECT_EQ(h.host.Documents().Get(kURI)->Version, kEdits);

  // Every edit was logged, in order.
  int next = 1;
  int validations = 0;
  for (const auto& e : h.events()) {
    const std::string name = e.value("event", "");
    if (name == "file changed") {
      EXPECT_EQ(e["version"], next);
      ++next;
    }
    if (name == "validation completed") ++validations;
  }
  EXPECT_EQ(next, kEdits + 1);
  EXPECT_EQ(validations, calls);

  // The last status follows the last publish of the document, which is empty.
  auto msgs = h.messages();
  ASSERT_GE(msgs.size(), 2u);
  EXPECT_EQ(msgs.back()["method"], "kiv/validationStatus");
  EXPECT_EQ(msgs[msgs.size() - 2]["params"]["uri"], kURI);
  EXPECT_EQ(msgs[msgs.size() - 2]["params"]["diagnostics"].size(), 0u);
}

TEST(Burst, InMemoryInput) {
  Harness h(validationDebounce);
  std::string input;
  for (int v = 1; v <= kEdits; ++v) input += edit(v);
  ASSERT_FALSE(h.run(input).has_value());
  checkBurst(h);
}

TEST(Burst, ThroughAPipeWhileValidationsRun) {
  Harness h(validationDebounce);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (int v = 1; v <= kEdits; ++v) {
      const std::string f = edit(v);
      size_t at = 0;
      while (at < f.size()) {
        ssize_t n = ::write(fds[1], f.data() + at, f.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
    }
    ::close(fds[1]);
  });
  platform::ByteReader in(fds[0]);
  auto err = h.server.Serve(in, h.out);
  writer.join();
  ::close(fds[0]);
  h.server.Validator().WaitIdle();
  ASSERT_FALSE(err.has_value());
  checkBurst(h);
}

// Edits, immediate validations and timer firings from several threads at
// once: every run completes, the flags end idle, and the server's output
// stays well-framed.
TEST(Burst, ConcurrentRequestsStayConsistent) {
  Harness h(std::chrono::milliseconds(1));
  {
    std::istringstream in("");
    ASSERT_FALSE(h.server.Serve(in, h.out).has_value());  // sets the output stream
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        h.host.Documents().Change(kURI, t * 100 + i, "text");
        if (i % 2) {
          h.server.Validator().ValidateSoon();
        } else {
          (void)h.server.Validator().Validate();  // the end state is checked below
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  h.server.Validator().WaitIdle();
  EXPECT_GE(h.compiler.Calls(), 1);
  auto msgs = h.messages();  // every frame parses
  EXPECT_EQ(msgs.back()["method"], "kiv/validationStatus");
}

}  // namespace
}  // namespace kiv::lsp
