// Observe blocks and when blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/parser/parser_testing.h"

namespace kiv::parser {
namespace {

using ::testing::ElementsAre;
using namespace kiv::parser::testing;

// "kind/name/type/metric @L:C"
std::vector<std::string> observations(const ast::Program& p) {
  std::vector<std::string> out;
  // Only the first capability is read, and at() throws when the program has none.
  for (const auto& o : p.Capabilities.at(0).Observe) {
    // An empty field leaves its slot blank, so "capability count" prints as "capability//count/
    // @3:1". The position is that of the target kind's token.
    out.push_back(std::string(o.TargetKind) + "/" + std::string(o.TargetName) + "/" + std::string(o.ObservationType) +
                  "/" + std::string(o.MetricName) + " @" + pos(o.Span));
  }
  return out;
}

// "[policy:]source decision => outcome (always|otherwise) @L:C"
std::vector<std::string> branches(const ast::Program& p) {
  std::vector<std::string> out;
  for (const auto& b : p.Capabilities.at(0).When) {
    // Only policy sources carry a kind, printed as "policy:". Always and otherwise branches leave
    // source and decision empty, giving "  => Approved always".
    std::string s = b.SourceKind.empty() ? "" : std::string(b.SourceKind) + ":";
    s += std::string(b.SourceName) + " " + std::string(b.Decision) + " => " + std::string(b.Outcome);
    if (b.Always) s += " always";
    if (b.Otherwise) s += " otherwise";
    out.push_back(s + " @" + pos(b.Span));
  }
  return out;
}

std::string observeBlock(std::string_view body) { return "capability C {\nobserve {\n" + std::string(body) + "}\n}\n"; }
std::string whenBlock(std::string_view body) { return "capability C {\nwhen {\n" + std::string(body) + "}\n}\n"; }

TEST(ObserveSyntaxTest, Observations) {
  // Diagnostics are written as "line:column KIND message [token text]", with "\\n" for a newline
  // token. The ": x count" case shows recovery consuming ":" and still reading x as the target
  // name.
  runCases({
      {"targets and types",
       observeBlock("outcome Approved count\n"
                    "capability count as requests\n"
                    "capability duration as latency\n"
                    "capability count failures\n"
                    "lifecycle Onboarding transitions\n"
                    "intent Place count retries as placed\n"
                    "rule Limit violations\n"),
       {},
       [](const ast::Program& p) {
         // "capability count failures" shows a word after count replacing it as the type. "intent
         // Place count retries as placed" combines a name, that replacement and a metric.
         EXPECT_THAT(observations(p), ElementsAre("outcome/Approved/count/ @3:1", "capability//count/requests @4:1",
                                                  "capability//duration/latency @5:1",
                                                  "capability//failures/ @6:1",
                                                  "lifecycle/Onboarding/transitions/ @7:1",
                                                  "intent/Place/retries/placed @8:1", "rule/Limit/violations/ @9:1"));
       }},
      {"type on the next line", observeBlock("effect Charge\n\n  failures\ncapability\n  count as calls\n"), {},
       [](const ast::Program& p) {
         EXPECT_THAT(observations(p), ElementsAre("effect/Charge/failures/ @3:1", "capability//count/calls @6:1"));
       }},
      {"required target missing", observeBlock("event\ncount\n"),
       {"3:6 KIV_PARSE_EXPECTED_IDENTIFIER expected observation target [\\n]"},
       [](const ast::Program& p) { EXPECT_THAT(observations(p), ElementsAre("event//count/ @3:1")); }},
      {"several observations on one line", observeBlock("capability count outcome A duration as d\n"), {},
       [](const ast::Program& p) {
         // After "count" the word "outcome" becomes the type, so "A" opens a second item at column
         // 26 with kind A, no name, type duration and metric d.
         EXPECT_THAT(observations(p), ElementsAre("capability//outcome/ @3:1", "A//duration/d @3:26"));
       }},
      {"metric name missing", observeBlock("capability count as\n"),
       {"3:20 KIV_PARSE_EXPECTED_IDENTIFIER expected metric name [\\n]"},
       [](const ast::Program& p) { EXPECT_THAT(observations(p), ElementsAre("capability//count/ @3:1")); }},
      {"target kind must be a word", observeBlock(": x count\n"),
       {"3:1 KIV_PARSE_EXPECTED_IDENTIFIER expected observation target kind [:]"},
       [](const ast::Program& p) { EXPECT_THAT(observations(p), ElementsAre("/x/count/ @3:1")); }},
  });
}

TEST(ObserveSyntaxTest, WhenBranches) {
  // In the "policy\n" case the decision and the outcome each consume a "}", so both closing braces
  // are then reported missing at the end of input, with no token text. "otherwise Rejected" shows
  // Rejected consumed as the missing "then".
  runCases({
      {"branch forms",
       whenBlock("always Approved\n"
                 "otherwise then Rejected\n"
                 "Charge failed then Declined\n"
                 "Charge passed then Approved\n"
                 "policy Strict failed then Rejected\n"
                 "policy Strict passed then Approved\n"),
       {},
       [](const ast::Program& p) {
         // "failed" prints as "unresolved" for both plain and policy sources, while "passed"
         // appears as written.
         EXPECT_THAT(branches(p), ElementsAre("  => Approved always @3:1", "  => Rejected otherwise @4:1",
                                              "Charge unresolved => Declined @5:1", "Charge passed => Approved @6:1",
                                              "policy:Strict unresolved => Rejected @7:1",
                                              "policy:Strict passed => Approved @8:1"));
       }},
      {"always then is deprecated", whenBlock("always then Approved\n"),
       {"warning 3:1 KIV_PARSE_ALWAYS_THEN_DEPRECATED always is deprecated; use always Outcome [always]"},
       [](const ast::Program& p) { EXPECT_THAT(branches(p), ElementsAre("  => Approved always @3:1")); }},
      {"otherwise without then", whenBlock("otherwise Rejected\n"),
       {"3:11 KIV_PARSE_EXPECTED_TOKEN expected then [Rejected]",
        "3:19 KIV_PARSE_EXPECTED_IDENTIFIER expected outcome [\\n]"},
       [](const ast::Program& p) { EXPECT_THAT(branches(p), ElementsAre("  =>  otherwise @3:1")); }},
      {"caused branch without then", whenBlock("Charge failed Declined\n"),
       {"3:15 KIV_PARSE_EXPECTED_TOKEN expected then [Declined]",
        "3:23 KIV_PARSE_EXPECTED_IDENTIFIER expected outcome [\\n]"},
       nullptr},
      {"policy source missing", whenBlock("policy\n"),
       {"3:7 KIV_PARSE_EXPECTED_IDENTIFIER expected policy causation source [\\n]",
        "4:1 KIV_PARSE_EXPECTED_IDENTIFIER expected causation decision [}]",
        "4:2 KIV_PARSE_EXPECTED_TOKEN expected then [\\n]",
        "5:1 KIV_PARSE_EXPECTED_IDENTIFIER expected outcome [}]",
        "6:1 KIV_PARSE_EXPECTED_TOKEN expected }", "6:1 KIV_PARSE_EXPECTED_TOKEN expected }"},
       nullptr},
      {"always on one line with others", whenBlock("always A otherwise then B\n"), {},
       [](const ast::Program& p) { EXPECT_THAT(branches(p), ElementsAre("  => A always @3:1", "  => B otherwise @3:10")); }},
  });
}

}  // namespace
}  // namespace kiv::parser
