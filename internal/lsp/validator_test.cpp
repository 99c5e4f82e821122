/*
 * Tests how workspace sources are gathered and how WorkspaceValidator runs one validation at a
 * time. The WorkspaceSources tests build a temporary directory tree and check which files become
 * sources and which URI each is published under. Harness-driven tests send framed JSON-RPC
 * notifications through the server and read back the publishDiagnostics and kiv/validationStatus
 * messages and the event log. The remaining tests build a WorkspaceValidator directly, with a
 * compile function that blocks or calls Validate again. They check that requests made during a run
 * fold into one follow-up, where that follow-up runs, and that a failed run gives back the claim.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "internal/lsp/server_testing.h"
#include "internal/lsp/validator.h"
#include "internal/platform/fs.h"
#include "internal/platform/task.h"

namespace kiv::lsp {
namespace {

using testing::frame;
using testing::Harness;
using testing::TempDir;

std::string uriOf(const std::string& path) { return pathToFileURI(path); }

// Maps each source path to its text. A plain map would silently keep only the last entry for a
// path, so a path that appears twice (for example, an open document overlaid on top of its file)
// is reported as a failure instead.
std::map<std::string, std::string> textsByPath(const WorkspaceSourceSet& set) {
  std::map<std::string, std::string> out;
  for (const auto& s : set.Sources) {
    EXPECT_EQ(out.count(s.Path), 0u) << "path twice: " << s.Path;
    out[s.Path] = s.Text;
  }
  return out;
}

TEST(WorkspaceSources, WalksFoldersAndOverlaysOpenDocuments) {
  TempDir dir;
  const std::string root = dir.path();
  const std::string a = dir.write("a.kiv", "file a");
  // The extension check is case-sensitive, so "upper.KIV" is absent from want; "notes.txt" is
  // absent for its extension.
  dir.write("upper.KIV", "not a source");
  dir.write("notes.txt", "not a source");
  // A ".git" directory is skipped even when it is nested below the root.
  dir.write("sub/.git/hidden.kiv", "skipped");
  dir.write("node_modules/dep.kiv", "skipped");
  // A directory whose name ends in ".kiv" is walked into, not taken as a source, so only inner.kiv
  // appears.
  const std::string nested = dir.write("sub/dir.kiv/inner.kiv", "inner");
  const std::string spaced = dir.write("with space/b.kiv", "file b");
  // A FIFO named ".kiv" is not a regular file, so it is left out; it is never opened, which is
  // what keeps the walk from blocking on it.
  ASSERT_EQ(::mkfifo(dir.at("pipe.kiv").c_str(), 0600), 0);  // never opened
  // The link is listed under its own path with the target's file text. The open document overlays
  // only the path "a", not this one.
  std::filesystem::create_symlink(a, dir.at("link.kiv"));          // a link to a regular file
  // Neither the directory link nor anything below it appears in want, so "sub" contents are
  // counted once, through nested.
  std::filesystem::create_directory_symlink(dir.at("sub"), dir.at("dirlink.kiv"));
  // The file sits one level above the temporary directory. The process id keeps concurrent test
  // runs from sharing the name, and the ".txt" extension means only its open document can bring it
  // in.
  const std::string outside =
      platform::cleanPath(dir.write("../kiv-lsp-outside-" + std::to_string(::getpid()) + ".txt", ""));

  WorkspaceHost host;
  // The "untitled:" folder adds nothing, and neither does the folder rooted at node_modules:
  // dep.kiv is absent from want.
  host.SetWorkspaceFolders({{uriOf(root), "w"}, {"untitled:folder", "x"}, {uriOf(root + "/node_modules"), "nm"}});
  // The editor spells the URI of a.kiv differently: its text and URI win.
  const std::string editorURI = "file://" + root + "/./a.kiv";
  host.Documents().Open(editorURI, 1, "open a");
  // This document is included although its path is outside every folder and its extension is not
  // ".kiv".
  host.Documents().Open(uriOf(outside), 1, "outside, any extension");
  // A document whose URI is not a "file" URI is left out entirely.
  host.Documents().Open("untitled:Untitled-1", 1, "not a file URI");

  WorkspaceSourceSet set = WorkspaceSources(host);
  auto texts = textsByPath(set);
  std::map<std::string, std::string> want = {
      {a, "open a"},
      {root + "/link.kiv", "file a"},
      {nested, "inner"},
      {spaced, "file b"},
      {outside, "outside, any extension"},
  };
  EXPECT_EQ(texts, want);
  // Diagnostics go to the URI the editor used, not to a normalised spelling of it.
  EXPECT_EQ(set.PathToURI.at(a), editorURI);
  // For walked files, the URI is built from the path, and the space is percent-encoded.
  EXPECT_EQ(set.PathToURI.at(spaced), "file://" + root + "/with%20space/b.kiv");
  // Every source has exactly one PathToURI entry.
  EXPECT_EQ(set.PathToURI.size(), set.Sources.size());
  // The file lies outside the temporary directory, so it is removed here.
  std::filesystem::remove(outside);
}

TEST(WorkspaceSources, NoFoldersNoDocumentsNoSources) {
  WorkspaceHost host;
  EXPECT_TRUE(WorkspaceSources(host).Sources.empty());
}

// Publishes of one harness output: uri -> list of published diagnostic
// counts, in order; plus the number of status notifications.
struct Published {
  // One entry per publish, in order, holding the length of the diagnostics array rather than its
  // content.
  std::map<std::string, std::vector<size_t>> byURI;
  std::vector<json::Value> statuses;
};

Published published(Harness& h) {
  Published p;
  for (const auto& m : h.messages()) {
    if (m.value("method", "") == "textDocument/publishDiagnostics") {
      // Counting per URI and in order shows both when a document's diagnostics were published and
      // when they were cleared (a count of 0).
      p.byURI[m["params"]["uri"].get<std::string>()].push_back(m["params"]["diagnostics"].size());
    } else if (m.value("method", "") == "kiv/validationStatus") {
      p.statuses.push_back(m["params"]);
    }
  }
  return p;
}

// The params argument must already be JSON text; it is spliced in without quoting.
std::string notification(const std::string& method, const std::string& params) {
  return frame(R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + "}");
}

std::string didOpen(const std::string& uri, const std::string& text, int version = 1) {
  return notification("textDocument/didOpen", R"({"textDocument":{"uri":)" + json::quoted(uri) +
                                                  R"(,"languageId":"kiv","version":)" + std::to_string(version) +
                                                  R"(,"text":)" + json::quoted(text) + "}}");
}

std::string didClose(const std::string& uri) {
  return notification("textDocument/didClose", R"({"textDocument":{"uri":)" + json::quoted(uri) + "}}");
}

// Sends two content changes. The first carries "ignored", so a run that saw it would show up in a
// test; only the last change's text is expected to reach the compiler.
std::string didChange(const std::string& uri, const std::string& text, int version) {
  return notification("textDocument/didChange", R"({"textDocument":{"uri":)" + json::quoted(uri) +
                                                    R"(,"version":)" + std::to_string(version) +
                                                    R"(},"contentChanges":[{"text":"ignored"},{"text":)" +
                                                    json::quoted(text) + "}]}");
}

// With rootUri set to null, the single workspace folder comes only from workspaceFolders.
std::string initialize(const std::string& folderURI) {
  return frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":null,"workspaceFolders":[{"uri":)" +
               json::quoted(folderURI) + R"(,"name":"w"}]}})");
}

TEST(Validation, PublishesEverySourceAndThenTheStatus) {
  TempDir dir;
  const std::string good = dir.write("good.kiv", "fine");
  const std::string bad = dir.write("bad.kiv", "an error here");
  Harness h;
  const std::string outside = "file:///nonexistent-dir/elsewhere.kiv";
  h.run(initialize(uriOf(dir.path())) + didOpen(outside, "error too") + didClose(outside));

  auto msgs = h.messages();
  ASSERT_FALSE(msgs.empty());
  // Validation 1 (open): good [], bad [1], outside [1], status. Validation 2
  // (close): good [], bad [1], outside [] once more, status.
  Published p = published(h);
  EXPECT_EQ(p.byURI[uriOf(good)], (std::vector<size_t>{0, 0}));
  EXPECT_EQ(p.byURI[uriOf(bad)], (std::vector<size_t>{1, 1}));
  // After the close, the outside URI is published again with an empty list. This clears the error
  // that run 1 left there, because it is no longer a source.
  EXPECT_EQ(p.byURI[outside], (std::vector<size_t>{1, 0}));
  ASSERT_EQ(p.statuses.size(), 2u);
  // In run 1, 2 = one error from bad plus one from the open outside document; in run 2, only bad
  // remains.
  EXPECT_EQ(p.statuses[0]["diagnosticsCount"], 2);
  EXPECT_EQ(p.statuses[1]["diagnosticsCount"], 1);
  EXPECT_TRUE(p.statuses[1].contains("lastValidationTimestamp"));
  EXPECT_EQ(msgs.back().value("method", ""), "kiv/validationStatus");

  for (const auto& m : msgs) {
    if (m.value("method", "") != "textDocument/publishDiagnostics" || m["params"]["uri"] != uriOf(bad)) continue;
    const auto& d = m["params"]["diagnostics"][0];
    EXPECT_EQ(json::dump(d),
              R"({"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}},"severity":1,)"
              R"("code":"KIV_TEST_ERROR","source":"kiv","message":"scripted error"})");
  }
  // The host has the last result.
  Health health = h.host.Health();
  EXPECT_EQ(health.DiagnosticsCount, 1);
  EXPECT_FALSE(health.LastValidationTimestamp.empty());

  // The event log of the run, in order.
  std::vector<std::string> want = {"startup",      "initialization",       "file opened", "validating workspace",
                                   "validation completed", "file closed", "validating workspace",
                                   "validation completed"};
  EXPECT_EQ(h.eventNames(), want);
  auto evs = h.events();
  EXPECT_EQ(evs[2]["uri"], outside);
  EXPECT_EQ(evs[2]["version"], 1);
  EXPECT_EQ(evs[2]["openDocumentCount"], 1);
  EXPECT_EQ(evs[3]["workspaceCount"], 1);
  EXPECT_EQ(evs[4]["diagnosticsCount"], 2);
  // Three sources: good, bad, and the open outside document.
  EXPECT_EQ(evs[4]["sourceCount"], 3);
  EXPECT_EQ(evs[5]["openDocumentCount"], 0);
}

TEST(Validation, AChangeWithALoneSurrogateEscapeIsKept) {
  // An editor writes a lone surrogate of its UTF-16 text as the escape
  // \ud83d: valid JSON, read as U+FFFD; the change and its fix arrive.
  Harness h;
  const std::string uri = "file:///nonexistent-dir/doc.kiv";
  h.run(didOpen(uri, "an error here") +
        notification("textDocument/didChange", R"({"textDocument":{"uri":)" + json::quoted(uri) +
                                                   R"(,"version":2},"contentChanges":[{"text":"fine # note \ud83d"}]})"));
  // Both runs happen, and the second one (0 errors) sees the edited text.
  EXPECT_EQ(published(h).byURI[uri], (std::vector<size_t>{1, 0}));
  ASSERT_EQ(h.compiler.Calls(), 2);
  // The replacement character U+FFFD as its three UTF-8 bytes.
  EXPECT_EQ(h.compiler.seen[1][0].Text, "fine # note \xEF\xBF\xBD");
  EXPECT_EQ(h.host.Documents().Get(uri)->Version, 2);
}

TEST(Validation, EditsAreDebouncedIntoOneRunThatSeesTheLastText) {
  // Twenty changes arrive well within the 200 ms debounce, so the timer is re-armed each time and
  // fires once.
  Harness h(std::chrono::milliseconds(200));
  const std::string uri = "file:///nonexistent-dir/doc.kiv";
  std::string input;
  for (int v = 1; v <= 20; ++v) input += didChange(uri, "text " + std::to_string(v), v);
  h.run(input);
  ASSERT_EQ(h.compiler.Calls(), 1);
  // With no workspace folders, the single open document is the only source.
  ASSERT_EQ(h.compiler.seen[0].size(), 1u);
  EXPECT_EQ(h.compiler.seen[0][0].Text, "text 20");
  EXPECT_EQ(h.host.Documents().Get(uri)->Version, 20);
}

TEST(Validation, RequestsDuringARunFoldIntoOneFollowUp) {
  WorkspaceHost host;
  Logger logger(nullptr);
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool release = false;
  std::atomic<int> calls{0};
  // Only the first call blocks. It signals entered and waits for release, which holds the
  // validation claim open while the other threads call Validate.
  auto compile = [&](const std::vector<compiler::SourceFile>&) {
    if (++calls == 1) {
      std::unique_lock<std::mutex> lock(mu);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    return diagnostic::List{};
  };
  std::atomic<int> statuses{0};
  DiagnosticPublisher publisher([&](std::string_view method, std::string) -> std::optional<platform::Error> {
    if (method == "kiv/validationStatus") ++statuses;
    return std::nullopt;
  });
  {
    WorkspaceValidator v(host, publisher, logger, compile, std::chrono::milliseconds(1));
    // Only the runs and the statuses are counted here, not what Validate returns.
    std::thread first([&] { (void)v.Validate(); });
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return entered; });
    }
    // While the first run is blocked: open/save/close-style requests from
    // several threads. Each returns at once.
    std::vector<std::thread> others;
    // Each of these calls finds a run in progress, marks a validation as pending and returns
    // without compiling, so calls is still 1 after the joins.
    for (int i = 0; i < 8; ++i) others.emplace_back([&] { (void)v.Validate(); });
    for (auto& t : others) t.join();
    EXPECT_EQ(calls.load(), 1);
    {
      std::lock_guard<std::mutex> lock(mu);
      release = true;
    }
    cv.notify_all();
    first.join();
    // The follow-up may still be running on a task of its own after first returns, so the test
    // waits for it before counting.
    v.WaitIdle();
    // Eight requests during the run produce exactly one extra compile and one extra status.
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(statuses.load(), 2);
  }
}

// A validator whose compilation asks for one more validation while the
// first one runs (as an edit would), with a scripted way to start the
// follow-up; the diagnostics count of run n is n.
struct FollowUp {
  WorkspaceHost host;
  std::ostringstream log;
  Logger logger{&log};
  DiagnosticPublisher publisher{[](std::string_view, std::string) { return std::optional<platform::Error>(); }};
  std::atomic<int> calls{0};
  std::vector<std::thread::id> threads;
  std::unique_ptr<WorkspaceValidator> validator;

  explicit FollowUp(WorkspaceValidator::StartFunction start, bool firstThrows = false) {
    // Run n returns n diagnostics, so the host's DiagnosticsCount shows which run stored the last
    // result.
    auto compile = [this, firstThrows](const std::vector<compiler::SourceFile>&) {
      const int n = ++calls;
      threads.push_back(std::this_thread::get_id());
      if (n == 1) {
        (void)validator->Validate();  // marks a follow-up: this run holds the claim
        // With firstThrows set, run 1 throws after marking the follow-up. The validator reports
        // this as the out-of-memory error checked in the log.
        if (firstThrows) throw std::bad_alloc();
      }
      return diagnostic::List::fromDiagnostics(std::vector<diagnostic::Diagnostic>(
          static_cast<size_t>(n), diagnostic::Diagnostic{"K", "error", "m", diagnostic::Span{}, ""}));
    };
    // The validator is created after compile captures this. Compile dereferences validator only
    // during a run, which happens after this assignment.
    validator = std::make_unique<WorkspaceValidator>(host, publisher, logger, compile, std::chrono::milliseconds(1),
                                                     std::move(start));
  }
  std::vector<std::string> eventNames() {
    std::vector<std::string> names;
    // Each log line is a JSON object; only its "event" field is kept.
    for (const auto& l : testing::lines(log.str())) names.push_back(json::parse(l).value().value("event", ""));
    return names;
  }
};

TEST(Validation, AResultIsStoredBeforeTheFollowUpStarts) {
  std::vector<int64_t> storedAtHandOver;
  // f is declared before it is assigned so that the start lambda can capture it by reference; it
  // is set before any Validate call reaches the lambda.
  std::unique_ptr<FollowUp> f;
  f = std::make_unique<FollowUp>([&](std::function<void()> task) {
    // Records the host's count at the moment the follow-up is handed over; a value of 1 proves
    // that run 1's result was stored first.
    storedAtHandOver.push_back(f->host.Health().DiagnosticsCount);
    return platform::startTask(std::move(task));
  });
  (void)f->validator->Validate();  // the runs are checked by their results below
  f->validator->WaitIdle();
  EXPECT_EQ(f->calls.load(), 2);
  EXPECT_EQ(storedAtHandOver, std::vector<int64_t>{1});
  EXPECT_EQ(f->host.Health().DiagnosticsCount, 2);
  EXPECT_NE(f->threads[0], f->threads[1]);  // the follow-up on a thread of its own
}

TEST(Validation, WithoutANewThreadTheFollowUpRunsHere) {
  // Every start fails, so the claim holder must run the follow-up itself after logging "validation
  // thread failed".
  FollowUp f([](std::function<void()>) { return std::optional<platform::Error>(platform::makeError("no threads")); });
  (void)f.validator->Validate();  // the failed start is checked in the log below
  f.validator->WaitIdle();
  EXPECT_EQ(f.calls.load(), 2);
  EXPECT_EQ(f.threads[0], f.threads[1]);
  EXPECT_EQ(f.host.Health().DiagnosticsCount, 2);
  EXPECT_EQ(f.eventNames(), (std::vector<std::string>{"validating workspace", "validation completed",
                                                      "validation thread failed", "validating workspace",
                                                      "validation completed"}));
  EXPECT_NE(f.log.str().find(R"("error":"no threads")"), std::string::npos);
}

TEST(Validation, AValidationThatThrowsIsLoggedAndTheFollowUpRuns) {
  // Run 1 logs "validation failed" instead of "validation completed", yet the pending follow-up
  // still runs and stores 2.
  FollowUp f(platform::startTask, true);
  (void)f.validator->Validate();  // the failure is checked in the log below
  f.validator->WaitIdle();
  EXPECT_EQ(f.calls.load(), 2);
  EXPECT_EQ(f.host.Health().DiagnosticsCount, 2);
  EXPECT_EQ(f.eventNames(), (std::vector<std::string>{"validating workspace", "validation failed",
                                                      "validating workspace", "validation completed"}));
  EXPECT_NE(f.log.str().find(R"("error":"out of memory")"), std::string::npos);
  // The claim was given back: a later request validates again.
  (void)f.validator->Validate();
  // Validate runs on the calling thread, so the third compile has happened by the time it returns.
  EXPECT_EQ(f.calls.load(), 3);
}

}  // namespace
}  // namespace kiv::lsp
