/*
 * Tests the DocumentStore rules for open, change, save and close, WorkspaceHost's lifecycle and
 * Health snapshot, and the URI and path conversions through a table of cases. Each EXPECT pins
 * down one edge rule: a repeated open, a change of an unknown URI, a save without text, and a
 * close of an unknown URI.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/lsp/document_store.h"
#include "internal/lsp/workspace.h"
#include "internal/platform/fs.h"

namespace kiv::lsp {
namespace {

TEST(DocumentStore, OpenChangeSaveClose) {
  DocumentStore s;
  s.Open("file:///a.kiv", 1, "one");
  // A second open replaces both text and version instead of adding a second entry.
  s.Open("file:///a.kiv", 2, "two");  // opened twice: one document, the second version
  EXPECT_EQ(s.Count(), 1);
  auto d = s.Get("file:///a.kiv");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Version, 2);
  EXPECT_EQ(d->Text, "two");

  s.Change("file:///b.kiv", 7, "new");  // a change of an unknown URI adds it
  EXPECT_EQ(s.Count(), 2);
  EXPECT_EQ(s.Get("file:///b.kiv")->Version, 7);

  // A save without text leaves the stored text as it was.
  s.Save("file:///a.kiv", std::nullopt);  // no text: nothing happens
  EXPECT_EQ(s.Get("file:///a.kiv")->Text, "two");
  s.Save("file:///a.kiv", std::string("saved"));  // the version stays
  EXPECT_EQ(s.Get("file:///a.kiv")->Version, 2);
  EXPECT_EQ(s.Get("file:///a.kiv")->Text, "saved");
  s.Save("file:///c.kiv", std::string(""));  // never opened: added with version 0
  EXPECT_EQ(s.Count(), 3);
  EXPECT_EQ(s.Get("file:///c.kiv")->Version, 0);
  EXPECT_EQ(s.Get("file:///c.kiv")->Text, "");

  s.Close("file:///nope.kiv");  // unknown: no change
  EXPECT_EQ(s.Count(), 3);
  s.Close("file:///c.kiv");
  EXPECT_EQ(s.Count(), 2);
  EXPECT_FALSE(s.Get("file:///c.kiv"));
  EXPECT_EQ(s.Snapshot().size(), 2u);
}

TEST(WorkspaceHost, LifecycleAndHealth) {
  WorkspaceHost h;
  Health before = h.Health();
  // A fresh host already counts as running, because only shutdown sets Running to false.
  EXPECT_TRUE(before.Running);
  EXPECT_EQ(before.Lifecycle, "created");
  EXPECT_EQ(before.DiagnosticsCount, 0);
  EXPECT_EQ(before.LastValidationTimestamp, "");

  h.SetWorkspaceFolders({{"file:///w", "w"}, {"file:///v", "v"}});
  h.MarkInitialized();
  h.Documents().Open("file:///w/a.kiv", 1, "");
  Health mid = h.Health();
  EXPECT_EQ(mid.Lifecycle, "initialized");
  // The count is the number of folders set, not the number of distinct paths.
  EXPECT_EQ(mid.WorkspaceCount, 2);
  EXPECT_EQ(mid.OpenDocumentCount, 1);

  h.MarkShutdown();
  EXPECT_FALSE(h.Health().Running);
  EXPECT_EQ(h.Health().Lifecycle, "shutdown");
  h.MarkInitialized();  // no transition is refused
  EXPECT_TRUE(h.Health().Running);
  EXPECT_EQ(h.Health().Lifecycle, "initialized");

  using namespace std::chrono;
  // The stored text is the RFC 3339 form in UTC, with no fractional seconds.
  h.SetValidationResult({3, platform::TimePoint(seconds(1136214245))});
  EXPECT_EQ(h.Health().DiagnosticsCount, 3);
  EXPECT_EQ(h.Health().LastValidationTimestamp, "2006-01-02T15:04:05Z");
  h.SetValidationResult({0, std::nullopt});  // a zero time keeps the text
  EXPECT_EQ(h.Health().DiagnosticsCount, 0);
  EXPECT_EQ(h.Health().LastValidationTimestamp, "2006-01-02T15:04:05Z");

  // An empty folder list is accepted and brings the count back to 0.
  h.SetWorkspaceFolders({});
  EXPECT_EQ(h.WorkspaceCount(), 0);
}

TEST(URIs, FileURIToPath) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"file:///w/my%20model.kiv", "/w/my model.kiv"},
      {"FILE:///w/a.kiv", "/w/a.kiv"},
      {"file://host/w/a.kiv", "/w/a.kiv"},  // the host is ignored
      {"file://host", std::nullopt},         // a host and no path
      {"untitled:Untitled-1", std::nullopt},
      {"https://example.com/a.kiv", std::nullopt},
      {"file:///bad%zz", std::nullopt},      // does not parse
      {"file:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fileURIToPath(c.uri), c.path) << c.uri;
  // Dot segments are removed by making the path absolute and clean.
  EXPECT_EQ(sourcePathForURI("file:///w/./x/../a.kiv"), std::optional<std::string>("/w/a.kiv"));
  // The space is percent-encoded, the reverse of the first table case.
  EXPECT_EQ(pathToFileURI("/w/my model.kiv"), "file:///w/my%20model.kiv");
}

}  // namespace
}  // namespace kiv::lsp
