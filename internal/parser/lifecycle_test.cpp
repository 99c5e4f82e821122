// Lifecycles: local and supervised bodies, begin and end, steps with markers
// and blocks, waits, deadlines, recovery, decisions, transitions and
// contributors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/parser/parser_testing.h"

namespace kiv::parser {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace kiv::parser::testing;

// at() and value() throw when the capability or its lifecycle is absent, which fails the case
// instead of reading out of range.
const ast::LifecycleDecl& lc(const ast::Program& p) { return p.Capabilities.at(0).Lifecycle.value(); }

std::string lifecycleIn(std::string_view body) { return "capability C {\nlifecycle {\n" + std::string(body) + "}\n}\n"; }

// "name kind=K provider=P waits=[...] deadlines=[...] recovery=[...] (end) @L:C"
std::vector<std::string> steps(const ast::LifecycleDecl& l) {
  std::vector<std::string> out;
  for (const auto& s : l.Steps) {
    std::string d(s.Name);
    if (!s.Kind.empty()) d += " kind=" + std::string(s.Kind);
    if (!s.DecisionProvider.empty()) d += " provider=" + std::string(s.DecisionProvider);
    for (const auto& w : s.Waits) {
      // Waits show kind, name, the source only when given, and the span of the waits word.
      d += " wait(" + std::string(w.SignalKind) + " " + std::string(w.SignalName) +
           (w.SourceCapability.empty() ? "" : " from " + std::string(w.SourceCapability)) + " @" + pos(w.Span) + ")";
    }
    for (const auto& dl : s.Deadlines) {
      d += " deadline(";
      // Each duration token is followed by a space, so an empty duration prints as
      // deadline(causing ...).
      for (const auto& t : dl.Duration) d += std::string(t) + " ";
      d += "causing " + std::string(dl.ConsequenceKind) + " " + std::string(dl.ConsequenceSymbol) + " @" + pos(dl.Span) + ")";
    }
    for (const auto& r : s.RecoveryActions) d += " recovery(" + std::string(r.Target) + " @" + pos(r.Span) + ")";
    if (s.IsTerminal) d += " (end)";
    out.push_back(d + " @" + pos(s.Span));
  }
  return out;
}

// Renders each transition as From->To on Kind Name, with from Source only when given, then the
// span of its move word.
std::vector<std::string> transitions(const ast::LifecycleDecl& l) {
  std::vector<std::string> out;
  for (const auto& t : l.Transitions) {
    out.push_back(std::string(t.From) + "->" + std::string(t.To) + " on " + std::string(t.TriggerKind) + " " +
                  std::string(t.TriggerName) + (t.SourceCapability.empty() ? "" : " from " + std::string(t.SourceCapability)) +
                  " @" + pos(t.Span));
  }
  return out;
}

std::vector<std::string> contributors(const ast::LifecycleDecl& l) {
  std::vector<std::string> out;
  for (const auto& c : l.Contributors) out.push_back(std::string(c.Capability) + " @" + pos(c.Span));
  return out;
}

// A missing word's check consumes one token anyway. For contributors Billing the brace check takes
// Billing, so the block closes at the next } and no contributor is read; in contributors { : } the
// colon becomes a contributor with an empty name at 3:16.
TEST(LifecycleSyntaxTest, Bodies) {
  runCases({
      {"empty local body", "capability C {\n  lifecycle {}\n}\n", {},
       [](const ast::Program& p) {
         const auto& l = lc(p);
         // The span is the lifecycle word, indented two columns.
         EXPECT_EQ(pos(l.Span), "2:3");
         EXPECT_FALSE(l.Supervised);
         EXPECT_EQ(l.Name, "");
         EXPECT_TRUE(l.Steps.empty() && l.Transitions.empty() && l.Contributors.empty() && l.Ends.empty());
         EXPECT_EQ(l.Begin, "");
         EXPECT_EQ(l.Identity, "");
       }},
      {"empty supervised body", "capability C {\n  supervises lifecycle Onboarding {\n  }\n}\n", {},
       [](const ast::Program& p) {
         const auto& l = lc(p);
         EXPECT_EQ(l.Name, "Onboarding");
         EXPECT_TRUE(l.Supervised);
         EXPECT_EQ(pos(l.Span), "2:24");
       }},
      {"supervises without lifecycle", "capability C {\n  supervises Onboarding X {}\n}\n",
       {"2:14 KIV_PARSE_EXPECTED_TOKEN expected lifecycle [Onboarding]"},
       [](const ast::Program& p) { EXPECT_EQ(lc(p).Name, "X"); }},
      {"body without brace", "capability C {\n  lifecycle\n    begin A\n  }\n}\n",
       {"2:12 KIV_PARSE_EXPECTED_TOKEN expected { [\\n]"},
       [](const ast::Program& p) { EXPECT_EQ(lc(p).Begin, "A"); }},
      {"identity, begin and end",
       lifecycleIn("identity OrderId\nbegin Draft\nbegin step Placed\nend Done end step Done\nidentity Id2\n"), {},
       [](const ast::Program& p) {
         // identity and begin keep their last value (Id2, and Placed from the begin step form).
         const auto& l = lc(p);
         EXPECT_EQ(l.Identity, "Id2");
         EXPECT_EQ(l.Begin, "Placed");
         EXPECT_THAT(l.Ends, ElementsAre("Done", "Done"));
         // A terminal step's span is its name: Done at 6:5, and after end step at 6:19.
         EXPECT_THAT(steps(l), ElementsAre("Done (end) @6:5", "Done (end) @6:19"));
         // The begin statements leave the span alone because its line is already nonzero.
         EXPECT_EQ(pos(l.Span), "2:1");
       }},
      {"begin step at the line end", lifecycleIn("begin step\nbegin step step\n"),
       {"3:11 KIV_PARSE_EXPECTED_IDENTIFIER expected initial lifecycle step [\\n]"},
       [](const ast::Program& p) { EXPECT_EQ(lc(p).Begin, "step"); }},
      {"begin step alone", lifecycleIn("begin step\n"),
       {"3:11 KIV_PARSE_EXPECTED_IDENTIFIER expected initial lifecycle step [\\n]"},
       [](const ast::Program& p) { EXPECT_EQ(lc(p).Begin, ""); }},
      {"end without name", lifecycleIn("end\n"),
       {"3:4 KIV_PARSE_EXPECTED_IDENTIFIER expected terminal lifecycle step [\\n]"},
       [](const ast::Program& p) {
         // The failed name check leaves an empty name, and the terminal step's span is the line
         // end where the name was expected, 3:4.
         EXPECT_THAT(lc(p).Ends, ElementsAre(""));
         EXPECT_THAT(steps(lc(p)), ElementsAre(" (end) @3:4"));
       }},
      {"capitalised statement words", lifecycleIn("Begin A\n"),
       {"3:1 KIV_PARSE_UNEXPECTED_TOKEN expected lifecycle statement [Begin]",
        "3:7 KIV_PARSE_UNEXPECTED_TOKEN expected lifecycle statement [A]"},
       [](const ast::Program& p) { EXPECT_EQ(lc(p).Begin, ""); }},
      {"contributors", lifecycleIn("contributors { Billing Shipping\n  Audit }\ncontributors {\n}\ncontributors { Fraud }\n"),
       {},
       [](const ast::Program& p) {
         // An empty block adds nothing, and each name keeps its own position, such as Shipping at
         // 3:24 after Billing at 3:16.
         EXPECT_THAT(contributors(lc(p)), ElementsAre("Billing @3:16", "Shipping @3:24", "Audit @4:3", "Fraud @7:16"));
       }},
      {"contributors without brace", lifecycleIn("contributors Billing\n}\n"),
       {"3:14 KIV_PARSE_EXPECTED_TOKEN expected { [Billing]"},
       [](const ast::Program& p) { EXPECT_THAT(contributors(lc(p)), IsEmpty()); }},
      {"contributor must be a word", lifecycleIn("contributors { : }\n"),
       {"3:16 KIV_PARSE_EXPECTED_IDENTIFIER expected contributor capability [:]"},
       [](const ast::Program& p) { EXPECT_THAT(contributors(lc(p)), ElementsAre(" @3:16")); }},
  });
}

TEST(LifecycleSyntaxTest, Transitions) {
  // In move A B on event each failed check consumes a token: B stands in for to, on becomes the
  // target step, event stands in for on, the line end for the trigger kind and the lifecycle's }
  // for the trigger name, leaving the capability unclosed at 6:1.
  runCases({
      {"move forms",
       lifecycleIn("move Draft to Placed on intent Place\n"
                   "move Placed to Paid\n  on event Paid\n  from Billing\n"
                   "move Paid to Done on outcome Approved move Done to Done on event X\n"),
       {},
       [](const ast::Program& p) {
         EXPECT_THAT(transitions(lc(p)),
                     ElementsAre("Draft->Placed on intent Place @3:1", "Placed->Paid on event Paid from Billing @4:1",
                                 "Paid->Done on outcome Approved @7:1", "Done->Done on event X @7:39"));
       }},
      {"names may be keywords", lifecycleIn("move step to end on from from from from\n"), {},
       [](const ast::Program& p) {
         // Keywords are accepted as names: after on, the four from words are kind, name, source
         // marker and source.
         EXPECT_THAT(transitions(lc(p)), ElementsAre("step->end on from from from from @3:1"));
       }},
      {"move missing words", lifecycleIn("move A B on event\n"),
       {"3:8 KIV_PARSE_EXPECTED_TOKEN expected to [B]",
        "3:13 KIV_PARSE_EXPECTED_TOKEN expected on [event]",
        "3:18 KIV_PARSE_EXPECTED_IDENTIFIER expected trigger kind [\\n]",
        "4:1 KIV_PARSE_EXPECTED_IDENTIFIER expected trigger name [}]",
        "6:1 KIV_PARSE_EXPECTED_TOKEN expected }"},
       nullptr},
  });
}

TEST(LifecycleSyntaxTest, Steps) {
  // Markers stop at the line end, so a from B on the next line is reported as lifecycle
  // statements. In requires from A, the decision check takes from and the from check takes A,
  // leaving the provider sought at the line end. kind is valid only inside a step block.
  runCases({
      {"markers without block",
       lifecycleIn("step Review requires decision from Manager waits for event Approved from Hr\n"), {},
       [](const ast::Program& p) {
         // Marker order is free; the wait's span is its waits word at column 44.
         EXPECT_THAT(steps(lc(p)),
                     ElementsAre("Review provider=Manager wait(event Approved from Hr @3:44) @3:1"));
       }},
      {"step block",
       lifecycleIn("step Review waits for event A {\n"
                   "  kind human\n"
                   "  waits for signal Nudge\n"
                   "  deadline 30 minutes causing outcome Expired\n"
                   "  deadline causing event Late\n"
                   "  recovery Retry recovery Escalate\n"
                   "  requires decision from Manager\n"
                   "  kind review\n"
                   "}\n"),
       {},
       [](const ast::Program& p) {
         // Block statements add to the markers: the marker wait at 3:13 comes first, kind review
         // replaces human, a deadline may have no duration, and recovery Escalate keeps its own
         // position at 8:18.
         EXPECT_THAT(steps(lc(p)),
                     ElementsAre("Review kind=review provider=Manager wait(event A @3:13) wait(signal Nudge @5:3) "
                                 "deadline(30 minutes causing outcome Expired @6:3) "
                                 "deadline(causing event Late @7:3) recovery(Retry @8:3) recovery(Escalate @8:18) @3:1"));
       }},
      {"kind is no marker", lifecycleIn("step Review kind human\n"),
       {"3:13 KIV_PARSE_UNEXPECTED_TOKEN expected lifecycle step marker [kind]",
        "3:18 KIV_PARSE_UNEXPECTED_TOKEN expected lifecycle step marker [human]"},
       [](const ast::Program& p) { EXPECT_THAT(steps(lc(p)), ElementsAre("Review @3:1")); }},
      {"unknown step statement", lifecycleIn("step S {\n  timeout 5\n}\n"),
       {"4:3 KIV_PARSE_UNEXPECTED_TOKEN expected lifecycle step statement [timeout]",
        "4:11 KIV_PARSE_UNEXPECTED_TOKEN expected lifecycle step statement [5]"},
       nullptr},
      {"deadline tokens of every kind", lifecycleIn("step S {\n  deadline P1D => { : causing outcome Late }\n"),
       {},
       [](const ast::Program& p) {
         // Braces, arrows and colons before causing become duration tokens rather than opening or
         // closing a block.
         EXPECT_THAT(steps(lc(p)), ElementsAre("S deadline(P1D => { : causing outcome Late @4:3) @3:1"));
       }},
      {"deadline without causing", lifecycleIn("step S {\n  deadline 5 days\n  outcome Late\n}\n"),
       {"4:18 KIV_PARSE_EXPECTED_TOKEN expected causing [\\n]"},
       [](const ast::Program& p) { EXPECT_THAT(steps(lc(p)), ElementsAre("S deadline(5 days causing outcome Late @4:3) @3:1")); }},
      {"wait without for", lifecycleIn("step S waits event A\n"),
       {"3:14 KIV_PARSE_EXPECTED_TOKEN expected for [event]",
        "3:21 KIV_PARSE_EXPECTED_IDENTIFIER expected wait signal name [\\n]"},
       [](const ast::Program& p) { EXPECT_THAT(steps(lc(p)), ElementsAre("S wait(A  @3:8) @3:1")); }},
      {"wait does not cross a line end", lifecycleIn("step S waits for event A\nfrom B\n"),
       {"4:1 KIV_PARSE_UNEXPECTED_TOKEN expected lifecycle statement [from]",
        "4:6 KIV_PARSE_UNEXPECTED_TOKEN expected lifecycle statement [B]"},
       nullptr},
      {"decision requirement replaced by a missing provider",
       lifecycleIn("step S requires decision from A {\n  requires decision from\n}\n"),
       {"4:25 KIV_PARSE_EXPECTED_IDENTIFIER expected decision provider [\\n]"},
       [](const ast::Program& p) { EXPECT_THAT(steps(lc(p)), ElementsAre("S @3:1")); }},
      {"requires without decision", lifecycleIn("step S requires from A\n"),
       {"3:17 KIV_PARSE_EXPECTED_TOKEN expected decision [from]",
        "3:22 KIV_PARSE_EXPECTED_TOKEN expected from [A]",
        "3:23 KIV_PARSE_EXPECTED_IDENTIFIER expected decision provider [\\n]"},
       nullptr},
      {"step names may be keywords", lifecycleIn("step step\nstep end { kind end }\n"), {},
       [](const ast::Program& p) { EXPECT_THAT(steps(lc(p)), ElementsAre("step @3:1", "end kind=end @4:1")); }},
  });
}

}  // namespace
}  // namespace kiv::parser
