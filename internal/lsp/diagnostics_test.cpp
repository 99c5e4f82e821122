/*
 * Tests span-to-range conversion, severity mapping, grouping and sorting by URI, and the exact
 * JSON text of both notification parameter encodings.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/lsp/diagnostics.h"

namespace kiv::lsp {
namespace {

TEST(Diagnostics, RangeAndSeverity) {
  struct Case {
    int64_t line, column;
    int64_t wantLine, wantChar;
  };
  // 1-based spans become 0-based positions, zero and negative values clamp to 0, and every range
  // covers one character.
  for (const Case& c : std::vector<Case>{{3, 5, 2, 4}, {1, 1, 0, 0}, {0, 0, 0, 0}, {-4, -9, 0, 0}}) {
    Range r = RangeFromSpan({"f", c.line, c.column});
    EXPECT_EQ(r.Start.Line, c.wantLine);
    EXPECT_EQ(r.Start.Character, c.wantChar);
    EXPECT_EQ(r.End.Line, c.wantLine);
    EXPECT_EQ(r.End.Character, c.wantChar + 1);
  }
  const int64_t big = std::numeric_limits<int64_t>::max();
  // At the int64 maximum, the start line is one less and the end character reaches the maximum
  // without overflowing.
  Range r = RangeFromSpan({"f", big, big});
  EXPECT_EQ(r.Start.Line, big - 1);
  EXPECT_EQ(r.End.Character, big);
  EXPECT_EQ(diagnosticSeverity("error"), 1);
  EXPECT_EQ(diagnosticSeverity("warning"), 2);
  EXPECT_EQ(diagnosticSeverity("info"), 3);
  EXPECT_EQ(diagnosticSeverity(""), 3);
}

TEST(Diagnostics, ByURIDropsUnknownFilesAndSorts) {
  diagnostic::List list = {
      {"B", "error", "b", diagnostic::Span{"/w/a.kiv", 2, 1}, "node"},
      {"A", "warning", "a", diagnostic::Span{"/w/a.kiv", 2, 1}, ""},
      {"C", "error", "c", diagnostic::Span{"/w/a.kiv", 1, 9}, ""},
      {"Z", "error", "z", diagnostic::Span{"/elsewhere.kiv", 1, 1}, ""},
      {"N", "error", "n", diagnostic::Span{"", 0, 0}, ""},
      {"D", "error", "d", diagnostic::Span{"/w/b.kiv", 0, 0}, ""},
  };
  // b.kiv maps to a URI in different letter case; the group key is the URI exactly as the map
  // gives it. Z's path has no entry and N's empty path matches none, so both are dropped.
  auto grouped = DiagnosticsByURI(list, {{"/w/a.kiv", "file:///w/a.kiv"}, {"/w/b.kiv", "file:///W/B.kiv"}});
  ASSERT_EQ(grouped.size(), 2u);
  const auto& a = grouped.at("file:///w/a.kiv");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].Code, "C");
  EXPECT_EQ(a[1].Code, "A");
  EXPECT_EQ(a[2].Code, "B");
  EXPECT_EQ(a[1].Severity, 2);
  EXPECT_EQ(a[2].Source, "kiv");
  EXPECT_EQ(grouped.at("file:///W/B.kiv").size(), 1u);
}

TEST(Diagnostics, Encodings) {
  LSPDiagnostic d = ToLSPDiagnostic(diagnostic::Diagnostic{"KIV_X", "error", "bad <thing>", diagnostic::Span{"/a", 2, 3}, "n"});
  EXPECT_EQ(encodePublishDiagnosticsParams("file:///a", {d}),
            R"({"uri":"file:///a","diagnostics":[{"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}},)"
            R"("severity":1,"code":"KIV_X","source":"kiv","message":"bad \u003cthing\u003e"}]})");
  EXPECT_EQ(encodePublishDiagnosticsParams("file:///a", {}), R"({"uri":"file:///a","diagnostics":[]})");
  LSPDiagnostic bare;
  bare.Message = "m";
  // A bare diagnostic keeps a zero range and leaves out severity, code and source.
  EXPECT_EQ(encodePublishDiagnosticsParams("u", {bare}),
            R"({"uri":"u","diagnostics":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"message":"m"}]})");
  using namespace std::chrono;
  // 250 ms prints as the fraction .25, trailing zeros dropped; without a timestamp only the count
  // is written.
  EXPECT_EQ(encodeValidationStatusParams({4, platform::TimePoint(seconds(1136214245) + milliseconds(250))}),
            R"({"diagnosticsCount":4,"lastValidationTimestamp":"2006-01-02T15:04:05.25Z"})");
  EXPECT_EQ(encodeValidationStatusParams({0, std::nullopt}), R"({"diagnosticsCount":0})");
}

}  // namespace
}  // namespace kiv::lsp
