// The parser framework: entry, top-level dispatch, private, language,
// contexts and their naming, dependencies, recovery at the end of the file
// and the nesting bound.
#include "internal/parser/parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/parser/parser_state.h"
#include "internal/parser/parser_testing.h"

namespace kiv::parser {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace kiv::parser::testing;

// Writes each context as "name^parent" in the order the parser added it, so a context whose parent
// name is empty shows as "A^".
std::vector<std::string> contextNames(const ast::Program& p) {
  std::vector<std::string> out;
  for (const auto& c : p.Contexts) out.push_back(p.contextName(c.Name) + "^" + p.contextName(c.Parent));
  return out;
}

// None of the three sources holds a declaration: one is empty, one has only comments, one has only
// blank lines. Each must draw exactly the missing-language warning at 1:1 and leave every
// declaration list empty. The true argument makes describeAll keep that warning, which it drops by
// default.
TEST(ParserTest, EmptyFileWarnsOnceAboutTheLanguage) {
  for (std::string source : {"", "# only a comment\n\n// and another\n", "\n\n"}) {
    SCOPED_TRACE(source);
    ParseResult r = parseText(source);
    EXPECT_THAT(describeAll(r.Diagnostics, true),
                ElementsAre("warning 1:1 KIV_VERSION_DECL_MISSING source file should declare language kiv 1.1"));
    // Asserted rather than expected, because the next lines index Diagnostics[0].
    ASSERT_EQ(r.Diagnostics.size(), 1u);
    // The file name is the kFile that parseText hands to the lexer. The warning names the source
    // file even though the file declares nothing.
    EXPECT_EQ(r.Diagnostics[0].Span.File, "t.kiv");
    const ast::Program& p = r.Program;
    // A comment-only or blank source must not leave a placeholder entry in any list.
    EXPECT_TRUE(p.Files.empty() && p.Languages.empty() && p.Contexts.empty() && p.Dependencies.empty() &&
                p.Measures.empty() && p.Shapes.empty() && p.Actors.empty() && p.Events.empty() &&
                p.Effects.empty() && p.Policies.empty() && p.Capabilities.empty());
  }
}

// With no tokens at all, not even the final EOF token the lexer emits, the warning has no token to
// take a position from. Its span then compares equal to a default Span.
TEST(ParserTest, EmptyTokenListHasNoPosition) {
  ParseResult r = Parse(lexer::Tokens{});
  ASSERT_EQ(r.Diagnostics.size(), 1u);
  EXPECT_EQ(r.Diagnostics[0].Code, "KIV_VERSION_DECL_MISSING");
  EXPECT_EQ(r.Diagnostics[0].Span.owned(), diagnostic::Span{});
}

// Each row holds a source, the diagnostics it must draw (without the version warning) and an
// optional check of the tree, run by runCases.
TEST(ParserTest, TopLevel) {
  runCases({
      {"language kiv", "language kiv 1.1\n", {},
       [](const ast::Program& p) {
         ASSERT_EQ(p.Languages.size(), 1u);
         EXPECT_EQ(p.Languages[0].Name, "kiv");
         EXPECT_EQ(p.Languages[0].Version, "1.1");
         // The declaration's span is the position of its language keyword.
         EXPECT_EQ(pos(p.Languages[0].Span), "1:1");
       }},
      {"foreign language kept", "language foo 1.0\n",
       {"1:10 KIV_PARSE_LANGUAGE_UNSUPPORTED language declaration must use kiv [foo]"},
       [](const ast::Program& p) { ASSERT_EQ(p.Languages.size(), 1u); }},
      {"private language", "private language kiv 1.1\n",
       {"1:9 KIV_PARSE_PRIVATE_LANGUAGE_UNSUPPORTED language declarations cannot be private [language]"},
       [](const ast::Program& p) {
         ASSERT_EQ(p.Languages.size(), 1u);
         // The span starts at column 9, where the language keyword is, and not at private in
         // column 1. Private shapes below behave the same way.
         EXPECT_EQ(pos(p.Languages[0].Span), "1:9");
       }},
      {"language without name", "language\nkiv\n",
       {"1:9 KIV_PARSE_EXPECTED_IDENTIFIER expected language name [\\n]",
        "1:9 KIV_PARSE_LANGUAGE_UNSUPPORTED language declaration must use kiv"},
       [](const ast::Program& p) {
         // The name is missing, so the line end draws the first error. The next line's kiv is then
         // read as the version, which leaves the name empty. The empty name also fails the kiv
         // check at the same position.
         ASSERT_EQ(p.Languages.size(), 1u);
         EXPECT_EQ(p.Languages[0].Name, "");
         EXPECT_EQ(p.Languages[0].Version, "kiv");
       }},
      {"stray brace", "}\nmeasure M\n", {"1:1 KIV_PARSE_UNEXPECTED_TOKEN unexpected } [}]"},
       [](const ast::Program& p) { EXPECT_EQ(p.Measures.size(), 1u); }},
      {"capitalised keyword skips its line", "Shape Order { a: T }\nmeasure M\n",
       {"1:1 KIV_PARSE_EXPECTED_DECLARATION expected declaration [Shape]"},
       [](const ast::Program& p) {
         // "Shape" with a capital is not a keyword. It draws one expected-declaration error, and
         // recovery skips the rest of that line, braces included. No shape is made, and the
         // measure on the next line parses normally.
         EXPECT_TRUE(p.Shapes.empty());
         EXPECT_EQ(p.Measures.size(), 1u);
       }},
      {"private twice", "private private shape S { a: T }\n",
       {"1:9 KIV_PARSE_EXPECTED_DECLARATION expected declaration [private]"},
       [](const ast::Program& p) { EXPECT_TRUE(p.Shapes.empty()); }},
      {"private at the end", "language kiv 1.1\nprivate",
       {"2:8 KIV_PARSE_EXPECTED_DECLARATION expected declaration"}, nullptr},
      {"private before a line end skips the next line", "private\nmeasure A\nmeasure B\n",
       {"1:8 KIV_PARSE_EXPECTED_DECLARATION expected declaration [\\n]"},
       [](const ast::Program& p) {
         // A private at the end of a line is reported at the line end (1:8). The skip then also
         // takes the following line, so measure A is lost and only B is kept.
         ASSERT_EQ(p.Measures.size(), 1u);
         EXPECT_EQ(p.Measures[0].Name, "B");
       }},
      {"private declarations", "private shape S {}\nprivate measure M\nactor A is person\n", {},
       [](const ast::Program& p) {
         // A private shape outside any context gets visibility "private" and the context
         // "default".
         ASSERT_EQ(p.Shapes.size(), 1u);
         EXPECT_EQ(p.Shapes[0].Meta.Visibility, "private");
         EXPECT_EQ(p.contextName(p.Shapes[0].Meta.ContextName), "default");
         EXPECT_EQ(pos(p.Shapes[0].Span), "1:9");
         EXPECT_EQ(p.Measures[0].Meta.Visibility, "private");
         // Without private, a declaration's visibility is "public".
         EXPECT_EQ(p.Actors[0].Meta.Visibility, "public");
       }},
      {"private context and dependency still added", "private context A\nprivate depends on B\n",
       {"1:9 KIV_PARSE_PRIVATE_CONTEXT_UNSUPPORTED context declarations cannot be private [context]",
        "2:9 KIV_PARSE_PRIVATE_DEPENDENCY_UNSUPPORTED dependency declarations cannot be private [depends]"},
       [](const ast::Program& p) {
         // Both private declarations are reported and still added. The dependency's source is A,
         // the unbraced context opened on the line before.
         EXPECT_EQ(p.Contexts.size(), 1u);
         ASSERT_EQ(p.Dependencies.size(), 1u);
         EXPECT_EQ(p.contextName(p.Dependencies[0].SourceContext), "A");
       }},
      {"declarations share a line", "measure A measure B\n", {},
       [](const ast::Program& p) { EXPECT_EQ(p.Measures.size(), 2u); }},
      {"measure takes one word", "measure Latency ms\n",
       {"1:17 KIV_PARSE_EXPECTED_DECLARATION expected declaration [ms]"},
       [](const ast::Program& p) {
         // A measure takes one name. The extra word "ms" at 1:17 fails as a declaration of its
         // own, while Latency is kept.
         ASSERT_EQ(p.Measures.size(), 1u);
         EXPECT_EQ(p.Measures[0].Name, "Latency");
       }},
      {"depends on", "depends on Billing\ncontext Shop {\n  depends on Billing\n}\n", {},
       [](const ast::Program& p) {
         // The top-level dependency gets the source "default", and the one inside Shop gets
         // "Shop". The target is stored as written, and the span 3:3 is the depends keyword.
         ASSERT_EQ(p.Dependencies.size(), 2u);
         EXPECT_EQ(p.contextName(p.Dependencies[0].SourceContext), "default");
         EXPECT_EQ(p.contextName(p.Dependencies[1].SourceContext), "Shop");
         EXPECT_EQ(p.Dependencies[1].TargetContext, "Billing");
         EXPECT_EQ(pos(p.Dependencies[1].Span), "3:3");
       }},
      {"depends without on", "depends Billing\n",
       {"1:9 KIV_PARSE_EXPECTED_TOKEN expected on [Billing]",
        "1:16 KIV_PARSE_EXPECTED_IDENTIFIER expected context name [\\n]"},
       nullptr},
  });
}

TEST(ParserTest, ContextNaming) {
  runCases({
      {"nesting and dotted names",
       "context A {\n"
       "  context B {\n"
       "    context C\n"
       "    shape S {}\n"
       "  }\n"
       "  context Shared.Types\n"
       "  shape T {}\n"
       "}\n"
       "shape V {}\n"
       "context default {\n"
       "  context B\n"
       "}\n"
       "shape U {}\n",
       {},
       [](const ast::Program& p) {
         // Braced B inside A becomes "A.B" with parent A, and unbraced C inside it becomes
         // "A.B.C". The dotted "Shared.Types" is not prefixed by A, and its parent "Shared" comes
         // from its own name. Inside "default" the context B is not prefixed either.
         EXPECT_THAT(contextNames(p), ElementsAre("A^", "A.B^A", "A.B.C^A.B", "Shared.Types^Shared",
                                                  "default^", "B^"));
         // S falls under A.B.C because the unbraced C stays open until B's brace closes. T falls
         // under Shared.Types, which is still open in A. V and U come after their blocks close and
         // return to default.
         ASSERT_EQ(p.Shapes.size(), 4u);
         EXPECT_EQ(p.contextName(p.Shapes[0].Meta.ContextName), "A.B.C");
         EXPECT_EQ(p.contextName(p.Shapes[1].Meta.ContextName), "Shared.Types");
         EXPECT_EQ(p.contextName(p.Shapes[2].Meta.ContextName), "default");
         EXPECT_EQ(p.contextName(p.Shapes[3].Meta.ContextName), "default");
         EXPECT_EQ(pos(p.Contexts[1].Span), "2:3");
       }},
      {"unbraced contexts follow each other", "context A\nshape S {}\ncontext B\nshape T {}\n", {},
       [](const ast::Program& p) {
         // At the top level unbraced contexts replace each other rather than nest: B does not
         // become A.B.
         EXPECT_THAT(contextNames(p), ElementsAre("A^", "B^"));
         EXPECT_EQ(p.contextName(p.Shapes[0].Meta.ContextName), "A");
         EXPECT_EQ(p.contextName(p.Shapes[1].Meta.ContextName), "B");
       }},
      {"unbraced contexts inside a braced one chain",
       "context Billing {\n  context Invoices\n  context Lines\n  measure M\n}\nmeasure N\n", {},
       [](const ast::Program& p) {
         // Inside a braced context each unbraced one prefixes the current name, so Lines becomes
         // Billing.Invoices.Lines. After the closing brace, measure N is back in default.
         EXPECT_THAT(contextNames(p),
                     ElementsAre("Billing^", "Billing.Invoices^Billing", "Billing.Invoices.Lines^Billing.Invoices"));
         EXPECT_EQ(p.contextName(p.Measures[0].Meta.ContextName), "Billing.Invoices.Lines");
         EXPECT_EQ(p.contextName(p.Measures[1].Meta.ContextName), "default");
       }},
      {"context left open", "context Billing {\n  shape S {}\n",
       {"3:1 KIV_PARSE_EXPECTED_TOKEN expected }"},
       [](const ast::Program& p) { EXPECT_EQ(p.contextName(p.Shapes[0].Meta.ContextName), "Billing"); }},
      {"context is added before its body", "context A {\n  context B\n}\n", {},
       [](const ast::Program& p) { EXPECT_THAT(contextNames(p), ElementsAre("A^", "A.B^A")); }},
  });
}

// The cursor stays on the final EOF token, so reports at the end of the file
// carry its position.
TEST(ParserTest, EndOfFileKeepsPosition) {
  runCases({
      {"private inside an open context", "context A {\nprivate",
       {"2:8 KIV_PARSE_EXPECTED_DECLARATION expected declaration", "2:8 KIV_PARSE_EXPECTED_TOKEN expected }"},
       nullptr},
      {"missing words at the end", "capability C { intent",
       {"1:22 KIV_PARSE_EXPECTED_IDENTIFIER expected type", "1:22 KIV_PARSE_EXPECTED_IDENTIFIER expected actor",
        "1:22 KIV_PARSE_EXPECTED_TOKEN expected from", "1:22 KIV_PARSE_EXPECTED_TOKEN expected }"},
       nullptr},
  });
  // The text is lexed directly instead of through parseText. Each diagnostic must carry a positive
  // line and the file name, unlike the position-less span of an empty token list.
  lexer::LexResult lexed = lexer::Lex("t.kiv", "shape S {");
  ParseResult r = Parse(lexed.Tokens);
  for (const auto& d : r.Diagnostics) {
    EXPECT_GT(d.Span.Line, 0) << describe(d);
    EXPECT_EQ(d.Span.File, "t.kiv");
  }
}

// Concatenates n copies of s. An n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ParserTest, BracedContextsNestUpTo256) {
  std::string source;
  for (int i = 0; i < 257; ++i) source += "context c" + std::to_string(i) + " {\n";
  source += "measure M\n" + repeat("}\n", 257);
  ParseResult r = parseText(source);
  EXPECT_THAT(describeAll(r.Diagnostics),
              ElementsAre("257:1 KIV_PARSE_NESTING_TOO_DEEP nesting deeper than 256 levels [context]",
                          "515:1 KIV_PARSE_UNEXPECTED_TOKEN unexpected } [}]"));
  ASSERT_EQ(r.Program.Contexts.size(), 256u);
  const std::string deepest = r.Program.contextName(r.Program.Contexts.back().Name);
  // 256 parts c0 through c255 joined by dots give 255 dots. The measure lands in that deepest
  // context.
  EXPECT_EQ(std::count(deepest.begin(), deepest.end(), '.'), 255);
  EXPECT_EQ(r.Program.contextName(r.Program.Measures[0].Meta.ContextName), deepest);
}

// Each dotted context counts as one level for its single brace, not one level per dotted part. 257
// openings against 256 closings draw only the nesting error, with no missing or unexpected brace.
TEST(ParserTest, DottedBracedContextCountsItsBraces) {
  std::string source = repeat("context a.b {\n", 257) + repeat("}\n", 256);
  ParseResult r = parseText(source);
  EXPECT_THAT(describeAll(r.Diagnostics),
              ElementsAre("257:1 KIV_PARSE_NESTING_TOO_DEEP nesting deeper than 256 levels [context]"));
  EXPECT_EQ(r.Program.Contexts.size(), 256u);
}

TEST(ParserTest, PrefixedContextNamesStopAt256Levels) {
  // Inside a braced context every unbraced context B prefixes the current
  // name: A.B, A.B.B, ... A megabyte of such lines must stay small.
  const int lines = 100000;
  std::string source = "context A {\n" + repeat("context B\n", lines) + "}\nmeasure M\n";
  ParseResult r = parseText(source);
  ASSERT_EQ(r.Program.Contexts.size(), 256u);
  // The last kept name is "A" followed by 255 copies of ".B", which is 1 + 2*255 = 511 characters.
  EXPECT_EQ(r.Program.contextName(r.Program.Contexts.back().Name).size(), 1 + 2 * 255u);
  // Every B line after the 255th accepted one is rejected with one error each.
  ASSERT_EQ(r.Diagnostics.size(), static_cast<size_t>(lines - 255 + 1));  // plus the version warning
  EXPECT_EQ(describe(r.Diagnostics[1]),
            "257:1 KIV_PARSE_NESTING_TOO_DEEP nesting deeper than 256 levels [context]");
  // After the closing brace the measure is back in default, so none of the rejected contexts stays
  // open.
  EXPECT_EQ(r.Program.contextName(r.Program.Measures[0].Meta.ContextName), "default");
}

TEST(ParserTest, TypeArgumentsNestUpTo256) {
  {
    // Exactly 256 levels are accepted, and the type text comes back unchanged.
    std::string type = repeat("L<", 256) + "T" + repeat(">", 256);
    ParseResult r = parseText("shape S {\nf: " + type + "\n}\n");
    EXPECT_THAT(describeAll(r.Diagnostics), IsEmpty());
    EXPECT_EQ(r.Program.Shapes[0].Fields[0].Type, type);
  }
  {
    // The 257th "<" is reported; the too-deep argument is skipped and the
    // outer levels close normally.
    std::string type = repeat("L<", 257) + "T" + repeat(">", 257);
    // "f: " takes columns 1 to 3, and the k-th "<" sits at column 5 + 2(k-1). For k = 257 that is
    // column 517, matching the report.
    ParseResult r = parseText("shape S {\nf: " + type + " required\n}\n");
    EXPECT_THAT(describeAll(r.Diagnostics),
                ElementsAre("2:517 KIV_PARSE_NESTING_TOO_DEEP nesting deeper than 256 levels [<]"));
    const ast::Field& f = r.Program.Shapes[0].Fields[0];
    // The kept type is 256 levels wrapped around the bare L whose argument was skipped. Required
    // still parses, so the skip stops at the matching ">" and leaves the rest of the line intact.
    EXPECT_EQ(f.Type, repeat("L<", 256) + "L" + repeat(">", 256));
    EXPECT_TRUE(f.Required);
  }
  {
    // Far deeper than the bound: one report, no deep recursion.
    ParseResult r = parseText("event E is " + repeat("L<", 200000) + "\n");
    EXPECT_EQ(std::count_if(r.Diagnostics.begin(), r.Diagnostics.end(),
                            [](const auto& d) { return d.Code == "KIV_PARSE_NESTING_TOO_DEEP"; }),
              1);
  }
}

TEST(ParserTest, BlankLinesInRulesStayLinear) {
  // Putting 300000 newlines inside one rule expression exercises the blank-line handling at scale.
  std::string source = "capability C {\nrules {\na: x" + repeat("\n", 300000) + "y\n}\n}\n";
  ParseResult r = parseText(source);
  EXPECT_THAT(describeAll(r.Diagnostics), IsEmpty());
  // The blank lines collapse into a single space between x and y.
  EXPECT_EQ(r.Program.Capabilities[0].Rules[0].Expression, "x y");
}

TEST(ParserTest, Helpers) {
  ast::TextArena arena;
  // Parts are trimmed, empty and whitespace-only parts are dropped, and the rest are joined with
  // single spaces. So {" a ", "", "\n", "b", "=>"} gives "a b =>", and no parts give "".
  EXPECT_EQ(normalizeParts({" a ", "", "\n", "b", "=>"}, {}, arena), "a b =>");
  EXPECT_EQ(normalizeParts({}, {}, arena), "");
  // parentContext drops the last dotted part. A name with no dot, or with only a leading one,
  // gives "", and a trailing dot leaves "a".
  EXPECT_EQ(parentContext("a.b.c"), "a.b");
  EXPECT_EQ(parentContext("a"), "");
  EXPECT_EQ(parentContext(".a"), "");
  EXPECT_EQ(parentContext("a."), "a");
  EXPECT_TRUE(isPolicyFamilyName("data_protection"));
  // The capitalised "Security" is not accepted as a family name.
  EXPECT_FALSE(isPolicyFamilyName("Security"));
  EXPECT_TRUE(isConcernParameterName("backoff"));
  EXPECT_TRUE(isPolicyTargetKindToken("transition"));
  EXPECT_TRUE(isObservationTypeToken("violations"));
  EXPECT_FALSE(isObservationTypeToken("as"));
}

// Each closed kind word is decided where it is read, beside its text; any
// other word is Other and keeps its text.
TEST(ParserTest, KindWordsBesideTheirTexts) {
  // For each place a kind word is read, the source holds one known word and one unknown word.
  const ParseResult r = parseText(
      "shape S enum { A }\nshape R { x: Integer }\nactor H is human\nactor X is robot\n"
      "effect E is invoke\neffect F is teleport\npolicy P { kind confidence }\n"
      "capability C {\npolicies {\nP governs lifecycle\nP governs Send\nP governs rule Approve\n}\n"
      "observe {\noutcome Paid count\nwidget W count\n}\n"
      "when {\npolicy P denied then Paid\nSend failed then Paid\nSend melts then Paid\n}\n"
      "lifecycle {\nstep A { kind waiting\nwaits for event Go\ndeadline 5s causing outcome Paid }\n"
      "step B { kind sleepy }\nmove A to B on outcome Paid\n}\n}\n");
  const ast::Program& p = r.Program;
  EXPECT_EQ(p.Shapes.at(0).KindId, ast::ShapeKind::Enum);
  EXPECT_EQ(p.Shapes.at(1).KindId, ast::ShapeKind::Record);
  EXPECT_EQ(p.Actors.at(0).KindId, ast::ActorKind::Human);
  // An unknown actor word such as robot maps to Other.
  EXPECT_EQ(p.Actors.at(1).KindId, ast::ActorKind::Other);
  EXPECT_EQ(p.Effects.at(0).KindId, ast::EffectKind::Invoke);
  EXPECT_EQ(p.Effects.at(1).KindId, ast::EffectKind::Other);
  EXPECT_EQ(p.Policies.at(0).KindId, ast::PolicyKind::Confidence);
  const ast::CapabilityDecl& c = p.Capabilities.at(0);
  // "governs lifecycle" gives Lifecycle, a bare name such as Send gives Effect, and "rule Approve"
  // gives Rule.
  EXPECT_EQ(c.Policies.at(0).Target, ast::RefKind::Lifecycle);
  EXPECT_EQ(c.Policies.at(1).Target, ast::RefKind::Effect);
  EXPECT_EQ(c.Policies.at(2).Target, ast::RefKind::Rule);
  EXPECT_EQ(c.Observe.at(0).Target, ast::RefKind::Outcome);
  // The unknown word widget maps to Other, and TargetKind keeps its text.
  EXPECT_EQ(c.Observe.at(1).Target, ast::RefKind::Other);
  EXPECT_EQ(c.Observe.at(1).TargetKind, "widget");
  // "policy P denied" gives a Policy source with Denied. "Send failed" gives an Other source with
  // Unresolved, and the unknown "melts" gives Other.
  EXPECT_EQ(c.When.at(0).Source, ast::RefKind::Policy);
  EXPECT_EQ(c.When.at(0).Verdict, ast::DecisionWord::Denied);
  EXPECT_EQ(c.When.at(1).Source, ast::RefKind::Other);
  EXPECT_EQ(c.When.at(1).Verdict, ast::DecisionWord::Unresolved);
  EXPECT_EQ(c.When.at(2).Verdict, ast::DecisionWord::Other);
  const ast::LifecycleDecl& l = c.Lifecycle.value();
  // The lifecycle places are the step kind, "waits for event", "deadline ... causing outcome" and
  // "move ... on outcome".
  EXPECT_EQ(l.Steps.at(0).KindId, ast::StepKind::Waiting);
  EXPECT_EQ(l.Steps.at(0).Waits.at(0).Signal, ast::RefKind::Event);
  EXPECT_EQ(l.Steps.at(0).Deadlines.at(0).Consequence, ast::RefKind::Outcome);
  EXPECT_EQ(l.Steps.at(1).KindId, ast::StepKind::Other);
  EXPECT_EQ(l.Transitions.at(0).Trigger, ast::RefKind::Outcome);
  // The words round-trip; no empty text is a word.
  for (const auto w : {"capability", "effect", "event", "intent", "lifecycle", "outcome", "policy", "rule",
                       "transition"}) {
    // Each listed word maps to its kind, and word() gives the same text back.
    EXPECT_EQ(ast::word(ast::refKindOf(w)), w);
  }
  // Empty text maps to Other, not to any word.
  EXPECT_EQ(ast::refKindOf(""), ast::RefKind::Other);
  // These words also round-trip through their own kind maps.
  EXPECT_EQ(ast::word(ast::decisionWordOf("times_out")), "times_out");
  EXPECT_EQ(ast::word(ast::stepKindOf("recovery")), "recovery");
  EXPECT_EQ(ast::word(ast::effectKindOf("notification")), "notification");
}

}  // namespace
}  // namespace kiv::parser
