// How the tree holds its texts and context names: views of the source, the
// text arena for assembled texts written otherwise, context names as chains
// of segments, and files appended one after the other into one program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/lexer/lexer.h"
#include "internal/parser/parser.h"
#include "internal/parser/parser_state.h"
#include "internal/parser/parser_testing.h"

namespace kiv::parser {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace kiv::parser::testing;

bool inside(std::string_view text, std::string_view source) {
  return text.data() >= source.data() && text.data() + text.size() <= source.data() + source.size();
}

// A parse of a source the test keeps alive itself; the program has no arena
// but those the parser made.
struct Parsed {
  std::string source;
  lexer::LexResult lexed;
  ParseResult result;

  explicit Parsed(std::string text) : source(std::move(text)) {
    lexed = lexer::Lex(kFile, source);
    result = Parse(lexed.Tokens);
  }
  const ast::Program& program() const { return result.Program; }
};

// The segments of a context name from the first to the last, each written
// as its text.
std::vector<std::string> segments(const ast::Program& p, ast::ContextRef ref) {
  std::vector<std::string> out;
  for (; ref != ast::kNoContext; ref = p.ContextNames.at(ref).Parent) {
    out.insert(out.begin(), std::string(p.ContextNames.at(ref).Segment));
  }
  return out;
}

TEST(TextViewsTest, WordsAreViewsOfTheSource) {
  Parsed p(
      "language kiv 1.1\n"
      "private shape Order {\n  id: Uuid required min 1\n}\n"
      "policy P { reliability { retry { attempts 3 } } }\n"
      "capability C {\n  intent Place from Customer\n  when { policy P failed then Rejected }\n}\n");
  EXPECT_THAT(describeAll(p.result.Diagnostics, true), IsEmpty());
  const ast::Program& prog = p.program();
  const ast::ShapeDecl& shape = prog.Shapes.at(0);
  for (std::string_view text : {prog.Languages[0].Name, prog.Languages[0].Version, shape.Name, shape.Meta.Visibility,
                                shape.Fields[0].Name, shape.Fields[0].Type, shape.Fields[0].Constraints.Min,
                                prog.Policies[0].Family, prog.Policies[0].Concerns[0].Parameters[0].Values[0],
                                prog.Capabilities[0].Intents[0].InputType, prog.Capabilities[0].When[0].SourceKind}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(inside(text, p.source));
  }
  EXPECT_EQ(shape.Meta.Visibility, "private");
  EXPECT_EQ(prog.Capabilities[0].When[0].Decision, "unresolved");
  EXPECT_TRUE(prog.Arenas.empty());
  EXPECT_TRUE(prog.Files.empty());
  EXPECT_EQ(prog.Languages[0].Span, (diagnostic::Pos{1, 1, 1}));
}

TEST(TextViewsTest, TypeTextsAsWrittenStayInTheSource) {
  {
    Parsed p("shape S {\n  a: List<Order>\n  b: Map<List<Text>>\n  c: Money\n}\n");
    const auto& fields = p.program().Shapes.at(0).Fields;
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].Type, "List<Order>");
    EXPECT_EQ(fields[1].Type, "Map<List<Text>>");
    for (const auto& f : fields) EXPECT_TRUE(inside(f.Type, p.source)) << f.Type;
    EXPECT_TRUE(p.program().Arenas.empty());
  }
  {
    // Blanks, a carriage return or a comment-free line break between the
    // words: the assembled text is not in the source and goes to the arena.
    Parsed p("shape S {\n  a: List < Order >\n  b: Map<List<\rText>>\n}\nevent E is List <Order>\n");
    const auto& fields = p.program().Shapes.at(0).Fields;
    EXPECT_EQ(fields[0].Type, "List<Order>");
    EXPECT_EQ(fields[1].Type, "Map<List<Text>>");
    EXPECT_EQ(p.program().Events.at(0).Payload.NamedType, "List<Order>");
    for (std::string_view type : {fields[0].Type, fields[1].Type, p.program().Events[0].Payload.NamedType}) {
      EXPECT_FALSE(inside(type, p.source)) << type;
    }
    // One arena for the parse, holding the three texts.
    ASSERT_EQ(p.program().Arenas.size(), 1u);
    EXPECT_EQ(p.program().Arenas[0]->texts.size(), 3u);
  }
  {
    // A closing bracket reported missing is still part of the text; the
    // source bytes are the same text here, so no copy is made.
    Parsed p("shape S {\nx: List<>\ny: List<A\n}\n");
    const auto& fields = p.program().Shapes.at(0).Fields;
    EXPECT_EQ(fields[0].Type, "List<>");
    EXPECT_TRUE(inside(fields[0].Type, p.source));
    EXPECT_EQ(fields[1].Type, "List<A>");
    EXPECT_FALSE(inside(fields[1].Type, p.source));
  }
}

TEST(TextViewsTest, RuleExpressionsWithSingleBlanksStayInTheSource) {
  Parsed p(
      "capability C {\n"
      "  rule a: amount < 1000 => ok\n"
      "  rule b: amount  <\t1000\n"
      "  rules {\n    c: x > 1\n      and y\n    d: p q\n  }\n"
      "}\n");
  const auto& rules = p.program().Capabilities.at(0).Rules;
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].Expression, "amount < 1000 => ok");
  EXPECT_TRUE(inside(rules[0].Expression, p.source));
  EXPECT_EQ(rules[1].Expression, "amount < 1000");
  EXPECT_FALSE(inside(rules[1].Expression, p.source));
  EXPECT_EQ(rules[2].Expression, "x > 1 and y");
  EXPECT_FALSE(inside(rules[2].Expression, p.source));
  EXPECT_EQ(rules[3].Expression, "p q");
  EXPECT_TRUE(inside(rules[3].Expression, p.source));
  ASSERT_EQ(p.program().Arenas.size(), 1u);
  EXPECT_EQ(p.program().Arenas[0]->texts.size(), 2u);
}

TEST(TextViewsTest, NormalizePartsViewsTheSourceWhenItCan) {
  const std::string source = "a b =>  c";
  const std::string_view s = source;
  ast::TextArena arena;
  const ast::Text joined = normalizeParts({s.substr(0, 1), s.substr(1, 1), s.substr(2, 1), s.substr(4, 2)}, s, arena);
  EXPECT_EQ(joined, "a b =>");
  EXPECT_EQ(joined.data(), source.data());
  EXPECT_TRUE(arena.texts.empty());
  const ast::Text spread = normalizeParts({s.substr(4, 2), s.substr(8, 1)}, s, arena);
  EXPECT_EQ(spread, "=> c");
  ASSERT_EQ(arena.texts.size(), 1u);
  EXPECT_EQ(spread.data(), arena.texts[0].data());
  EXPECT_EQ(normalizeParts({" x ", "y"}, s, arena), "x y");
}

TEST(ContextChainTest, OneSegmentPerDottedPart) {
  Parsed p(
      "context Shared.Types\n"
      "context Billing {\n"
      "  context Invoices {\n"
      "    context Lines\n"
      "    shape S {}\n"
      "  }\n"
      "  context Shared.Money\n"
      "}\n");
  const ast::Program& prog = p.program();
  ASSERT_EQ(prog.Contexts.size(), 5u);
  const ast::ContextDecl& types = prog.Contexts[0];
  EXPECT_THAT(segments(prog, types.Name), ElementsAre("Shared", "Types"));
  EXPECT_EQ(prog.ContextNames[types.Name].Parent, types.Parent);
  EXPECT_THAT(segments(prog, types.Parent), ElementsAre("Shared"));

  const ast::ContextDecl& billing = prog.Contexts[1];
  const ast::ContextDecl& invoices = prog.Contexts[2];
  const ast::ContextDecl& lines = prog.Contexts[3];
  EXPECT_THAT(segments(prog, billing.Name), ElementsAre("Billing"));
  EXPECT_EQ(billing.Parent, ast::kNoContext);
  // A prefixed name is one new segment on the current context's chain.
  EXPECT_EQ(invoices.Parent, billing.Name);
  EXPECT_EQ(prog.ContextNames[invoices.Name].Parent, billing.Name);
  EXPECT_EQ(prog.ContextNames[invoices.Name].Segment, "Invoices");
  EXPECT_EQ(lines.Parent, invoices.Name);
  EXPECT_EQ(prog.contextName(lines.Name), "Billing.Invoices.Lines");
  EXPECT_EQ(prog.Shapes.at(0).Meta.ContextName, lines.Name);

  // A dotted name inside a braced context is its own chain.
  const ast::ContextDecl& money = prog.Contexts[4];
  EXPECT_THAT(segments(prog, money.Name), ElementsAre("Shared", "Money"));
  EXPECT_EQ(prog.contextName(money.Parent), "Shared");

  // Every segment views the source; the table holds "default" and one
  // entry per segment written or prefixed.
  for (size_t i = 1; i < prog.ContextNames.size(); ++i) EXPECT_TRUE(inside(prog.ContextNames[i].Segment, p.source));
  EXPECT_EQ(prog.ContextNames.size(), 1u + 2 + 1 + 1 + 1 + 2);
}

TEST(ContextChainTest, ParentIsTheNameUpToItsLastPoint) {
  struct Row {
    const char* name;
    std::vector<std::string> segments;
    const char* parent;
    bool hasParent;
  };
  const Row rows[] = {
      {"a", {"a"}, "", false},
      {"a.b.c", {"a", "b", "c"}, "a.b", true},
      {".x", {"", "x"}, "", false},  // the only point is the first character
      {"a..b", {"a", "", "b"}, "a.", true},
      {"a.", {"a", ""}, "a", true},
      {".", {"", ""}, "", false},
      {"..", {"", "", ""}, ".", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The lexer takes no word that starts with a point, so the words are
    // cut from a stand-in text with "_" for every point and then read from
    // the real text, byte for byte the same length.
    const std::string source = std::string("context ") + row.name + "\n";
    std::string standIn = source;
    for (char& c : standIn) c = c == '.' ? '_' : c;
    lexer::LexResult lexed = lexer::Lex(kFile, standIn);
    lexed.Tokens.Source = source;
    ParseResult r = Parse(lexed.Tokens);
    EXPECT_THAT(describeAll(r.Diagnostics), IsEmpty());
    const ast::Program& prog = r.Program;
    ASSERT_EQ(prog.Contexts.size(), 1u);
    const ast::ContextDecl& c = prog.Contexts[0];
    const std::string name = prog.contextName(c.Name);
    EXPECT_EQ(name, row.name);
    EXPECT_THAT(segments(prog, c.Name), ::testing::ElementsAreArray(row.segments));
    EXPECT_EQ(prog.contextName(c.Parent), row.parent);
    EXPECT_EQ(c.Parent != ast::kNoContext, row.hasParent);
    EXPECT_EQ(prog.contextName(c.Parent), parentContext(name));
  }
}

// A braced context with a missing name prefixes the names inside it with
// the empty name: ".B", whose parent is empty, so none.
TEST(ContextChainTest, PrefixingAnEmptyNameGivesNoParent) {
  Parsed p("context\n{\n  context B {\n    context C\n  }\n}\n");
  EXPECT_THAT(describeAll(p.result.Diagnostics),
              ElementsAre("1:8 KIV_PARSE_EXPECTED_IDENTIFIER expected context name [\\n]"));
  const ast::Program& prog = p.program();
  ASSERT_EQ(prog.Contexts.size(), 3u);
  EXPECT_EQ(prog.contextName(prog.Contexts[0].Name), "");
  EXPECT_EQ(prog.contextName(prog.Contexts[1].Name), ".B");
  EXPECT_THAT(segments(prog, prog.Contexts[1].Name), ElementsAre("", "B"));
  EXPECT_EQ(prog.Contexts[1].Parent, ast::kNoContext);
  EXPECT_EQ(parentContext(".B"), "");
  EXPECT_EQ(prog.contextName(prog.Contexts[2].Name), ".B.C");
  EXPECT_EQ(prog.Contexts[2].Parent, prog.Contexts[1].Name);
}

TEST(ContextChainTest, EveryParentMatchesTheSpelledOutName) {
  Parsed p(
      "context A {\n  context B\n  context C.D {\n    context E\n    context F {\n      context G.H.I\n"
      "      context J\n    }\n  }\n}\ncontext default {\n  context K\n}\ncontext x.default {\n  context L\n}\n");
  EXPECT_THAT(describeAll(p.result.Diagnostics), IsEmpty());
  const ast::Program& prog = p.program();
  std::vector<std::string> names;
  for (const ast::ContextDecl& c : prog.Contexts) {
    const std::string name = prog.contextName(c.Name);
    names.push_back(name);
    EXPECT_EQ(prog.contextName(c.Parent), parentContext(name)) << name;
    EXPECT_EQ(c.Parent == ast::kNoContext, parentContext(name).empty()) << name;
  }
  // An unbraced context becomes the current one for what follows it.
  EXPECT_THAT(names, ElementsAre("A", "A.B", "C.D", "C.D.E", "C.D.E.F", "G.H.I", "G.H.I.J", "default", "K",
                                 "x.default", "x.default.L"));
  // Only a name that is exactly "default" is the default context.
  EXPECT_TRUE(prog.isDefaultName(prog.Contexts[7].Name));
  EXPECT_FALSE(prog.isDefaultName(prog.Contexts[9].Name));
}

TEST(ContextChainTest, DeepNestingWithLongNamesStaysLinear) {
  // 256 braced levels, each named by 10,000 characters: spelled out, the
  // deepest name alone would be 2.5 MB and all of them together 1.3 GB.
  // The chains hold one view per level.
  const size_t levels = 256, length = 10000;
  std::string source;
  source.reserve(levels * (length + 20) + 64);
  for (size_t i = 0; i < levels; ++i) {
    source += "context ";
    source.append(length - 4, static_cast<char>('a' + i % 26));
    char suffix[5];
    std::snprintf(suffix, sizeof suffix, "%04zu", i);
    source += suffix;
    source += " {\n";
  }
  source += "measure M\n";
  for (size_t i = 0; i < levels; ++i) source += "}\n";

  const auto start = std::chrono::steady_clock::now();
  Parsed p(source);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_THAT(describeAll(p.result.Diagnostics), IsEmpty());
  const ast::Program& prog = p.program();
  ASSERT_EQ(prog.Contexts.size(), levels);
  EXPECT_EQ(prog.ContextNames.size(), 1 + levels);
  EXPECT_TRUE(prog.Arenas.empty());
  for (size_t i = 0; i < levels; ++i) {
    const ast::ContextDecl& c = prog.Contexts[i];
    EXPECT_EQ(c.Name, i + 1);
    EXPECT_EQ(c.Parent, i == 0 ? ast::kNoContext : ast::ContextRef(i));
    EXPECT_EQ(prog.ContextNames[c.Name].Segment.size(), length);
    EXPECT_TRUE(inside(prog.ContextNames[c.Name].Segment, p.source));
  }
  EXPECT_EQ(prog.Measures.at(0).Meta.ContextName, prog.Contexts.back().Name);
  EXPECT_EQ(prog.contextName(prog.Contexts.back().Name).size(), levels * (length + 1) - 1);
  // Generous: lexing and parsing 2.5 MB, even with sanitizers.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 20);
}

TEST(ParseIntoTest, FilesAppendToOneProgram) {
  const std::string first = "language kiv 1.1\ncontext A\nshape S { a: List < T > }\n";
  const std::string second = "context B {\n  context C\n  measure M\n}\nshape T {}\n";
  const std::string third = "rule";
  ast::Program program;
  diagnostic::Bag bag;
  lexer::Tokens tokens;
  const std::vector<std::string> paths = {"a.kiv", "b.kiv", "c.kiv"};
  const std::vector<const std::string*> texts = {&first, &second, &third};
  for (size_t i = 0; i < paths.size(); ++i) {
    program.Files.push_back(paths[i]);
    const uint32_t id = bag.addFile(paths[i]);
    lexer::LexInto(tokens, bag, id, *texts[i]);
    ParseInto(program, bag, tokens);
  }

  ASSERT_EQ(program.Shapes.size(), 2u);
  EXPECT_EQ(program.contextName(program.Shapes[0].Meta.ContextName), "A");
  // The context of one file does not reach into the next.
  EXPECT_EQ(program.contextName(program.Shapes[1].Meta.ContextName), "default");
  EXPECT_EQ(program.Shapes[1].Span, (diagnostic::Pos{2, 5, 1}));
  EXPECT_EQ(program.fileName(program.Shapes[1].Span.File), "b.kiv");
  EXPECT_EQ(program.contextName(program.Measures.at(0).Meta.ContextName), "B.C");
  std::vector<std::string> contexts;
  for (const auto& c : program.Contexts) contexts.push_back(program.contextName(c.Name) + "^" + program.contextName(c.Parent));
  EXPECT_THAT(contexts, ElementsAre("A^", "B^", "B.C^B"));
  // Assembled texts of the first file stay valid after the others.
  EXPECT_EQ(program.Shapes[0].Fields.at(0).Type, "List<T>");
  EXPECT_EQ(program.Arenas.size(), 1u);

  // The missing language is reported for each file that declares none.
  const diagnostic::List diagnostics = bag.Take();
  std::vector<std::string> lines;
  for (const auto& d : diagnostics) lines.push_back(std::string(d.Span.File) + " " + describe(d));
  EXPECT_THAT(lines,
              ElementsAre("b.kiv warning 1:1 KIV_VERSION_DECL_MISSING source file should declare language kiv 1.1",
                          "c.kiv 1:1 KIV_PARSE_EXPECTED_DECLARATION expected declaration [rule]",
                          "c.kiv warning 1:1 KIV_VERSION_DECL_MISSING source file should declare language kiv 1.1"));
}

TEST(ParseIntoTest, ParseNamesTheTokensFile) {
  diagnostic::Bag lexBag;
  lexBag.addFile("first.kiv");
  const uint32_t id = lexBag.addFile("second.kiv");
  lexer::Tokens tokens;
  lexer::LexInto(tokens, lexBag, id, "measure\n");
  ParseResult r = Parse(tokens);
  EXPECT_TRUE(r.Program.Files.empty());
  ASSERT_EQ(r.Diagnostics.size(), 2u);
  for (const auto& d : r.Diagnostics) EXPECT_EQ(d.Span.File, "second.kiv");
  EXPECT_EQ(r.Program.Measures.at(0).Span, (diagnostic::Pos{id, 1, 1}));
}

}  // namespace
}  // namespace kiv::parser
