/*
 * Table and property tests for the lexer. Each table row is lexed under a fixed path, and its
 * tokens and diagnostics, turned into plain Tok and Diag values, are compared with expected lists.
 * The remaining tests check several further properties: spans and diagnostics carry the file, and
 * diagnostics come out sorted by position. Token lists keep their invariants on arbitrary bytes.
 * The word-character predicates answer as tabled, and long inputs finish. Tokens are compact views
 * into the caller's source. LexInto reuses one token list across files while reporting into one
 * shared diagnostic bag.
 */
#include "internal/lexer/lexer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::lexer {
namespace {

// A token as the tests write it: kind, text, line, column.
struct Tok {
  Kind kind;
  std::string text;
  int64_t line;
  int64_t column;
  // Memberwise equality lets EXPECT_EQ compare whole vectors of Tok, so a wrong column fails a row
  // as surely as a wrong text.
  bool operator==(const Tok&) const = default;
};

// A diagnostic as the tests write it: line, column, message.
struct Diag {
  int64_t line;
  int64_t column;
  std::string message;
  bool operator==(const Diag&) const = default;
};

// gtest prints mismatching elements through these; the kind is shown as its integer value.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << static_cast<int>(t.kind) << " \"" << t.text << "\" " << t.line << ":" << t.column << "}";
}
std::ostream& operator<<(std::ostream& os, const Diag& d) {
  return os << "{" << d.line << ":" << d.column << " " << d.message << "}";
}

// Each token's text is copied out of the view r.Tokens.text(t) into an owned string, so the result
// can be compared on its own.
std::vector<Tok> toks(const LexResult& r) {
  std::vector<Tok> out;
  for (const Token& t : r.Tokens.List) out.push_back({t.kind(), std::string(r.Tokens.text(t)), t.Line, t.Column});
  return out;
}

// Only line, column and message are compared here; file, code and severity are checked in
// SpansAndDiagnosticsCarryTheFile.
std::vector<Diag> diags(const LexResult& r) {
  std::vector<Diag> out;
  for (const auto& d : r.Diagnostics) out.push_back({d.Span.Line, d.Span.Column, std::string(d.Message)});
  return out;
}

// Short aliases keep the table rows on one line.
constexpr Kind I = Kind::Ident;
constexpr Kind NL = Kind::Newline;
constexpr Kind E = Kind::Eof;

// One table row: a label shown by SCOPED_TRACE, the source, the expected tokens (every row ends in
// Eof) and the expected diagnostics in source order.
struct Case {
  const char* name;
  std::string source;
  std::vector<Tok> tokens;
  std::vector<Diag> diagnostics;
};

// Every diagnostic in the table is this text followed by the offending character's bytes, or by
// kReplacementUTF8 for a byte that does not form valid UTF-8.
const std::string kUnexpected = "unexpected character ";
// In "a\xFF\xFE b" each of the two bytes gets its own diagnostic, at columns 2 and 3, and b lands
// at column 5.
const std::string kReplacementUTF8 = "\xEF\xBF\xBD";

// Columns count code points from 1, not bytes: in "Größe Ωmega" the second word starts at column 7
// and Eof sits at 12. A tab, each invalid byte, the byte order mark and a non-breaking space each
// take one column; the last three are reported as errors. Outside comments a carriage return
// separates words but takes no column: in "a\r\nb" the newline is at 1:2, and in "a\rb" b is at
// 1:2. Inside a comment it counts, so in "x # note\r\n" the newline is at column 10.
std::vector<Case> cases() {
  // A word may start with a letter, an underscore, any digit (ASCII or not), or a minus directly
  // before an ASCII digit. Dots inside or at the end stay in the word, so "a." and "a..b" are
  // single words. A minus before anything else, a leading dot, an '=' not followed by '>' and a
  // lone '/' are each reported at their column and skipped: ">=" gives Greater, then an error at
  // 1:2, and "==>" gives an error at 1:1, then Arrow at 1:2.
  return {
      {"empty", "", {{E, "", 1, 1}}, {}},
      {"shape header",
       "shape Order {\n",
       {{I, "shape", 1, 1}, {I, "Order", 1, 7}, {Kind::LBrace, "{", 1, 13}, {NL, "\n", 1, 14}, {E, "", 2, 1}},
       {}},
      {"all punctuation",
       "{}:<>=>",
       {{Kind::LBrace, "{", 1, 1},
        {Kind::RBrace, "}", 1, 2},
        {Kind::Colon, ":", 1, 3},
        {Kind::Less, "<", 1, 4},
        {Kind::Greater, ">", 1, 5},
        {Kind::Arrow, "=>", 1, 6},
        {E, "", 1, 8}},
       {}},
      {"no final line feed", "ab cd", {{I, "ab", 1, 1}, {I, "cd", 1, 4}, {E, "", 1, 6}}, {}},
      {"comment to end of text", "a # xy", {{I, "a", 1, 1}, {E, "", 1, 7}}, {}},
      {"slash comment to end of text", "a //é", {{I, "a", 1, 1}, {E, "", 1, 6}}, {}},
      {"crlf", "a\r\nb", {{I, "a", 1, 1}, {NL, "\n", 1, 2}, {I, "b", 2, 1}, {E, "", 2, 2}}, {}},
      {"cr inside comment counts",
       "x # note\r\n",
       {{I, "x", 1, 1}, {NL, "\n", 1, 10}, {E, "", 2, 1}},
       {}},
      {"cr separates words", "a\rb", {{I, "a", 1, 1}, {I, "b", 1, 2}, {E, "", 1, 3}}, {}},
      {"tab counts one", "\ta", {{I, "a", 1, 2}, {E, "", 1, 3}}, {}},
      {"hash comment after word", "a#b\nc", {{I, "a", 1, 1}, {NL, "\n", 1, 4}, {I, "c", 2, 1}, {E, "", 2, 2}}, {}},
      {"slash comment after word", "a//b\n", {{I, "a", 1, 1}, {NL, "\n", 1, 5}, {E, "", 2, 1}}, {}},
      {"two-byte letter counts one", "é1 x", {{I, "é1", 1, 1}, {I, "x", 1, 4}, {E, "", 1, 5}}, {}},
      {"non-ascii names", "Größe Ωmega", {{I, "Größe", 1, 1}, {I, "Ωmega", 1, 7}, {E, "", 1, 12}}, {}},
      {"word starts with arabic-indic digit",
       "\u0663\u0664x \u0665",
       {{I, "\u0663\u0664x", 1, 1}, {I, "\u0665", 1, 5}, {E, "", 1, 6}},
       {}},
      {"words of numbers, durations and dotted names",
       "1.1 10ms 0.95 -5 -0.5 a.b.c _x Order2 a. a..b",
       {{I, "1.1", 1, 1},
        {I, "10ms", 1, 5},
        {I, "0.95", 1, 10},
        {I, "-5", 1, 15},
        {I, "-0.5", 1, 18},
        {I, "a.b.c", 1, 23},
        {I, "_x", 1, 29},
        {I, "Order2", 1, 32},
        {I, "a.", 1, 39},
        {I, "a..b", 1, 42},
        {E, "", 1, 46}},
       {}},
      {"a-b", "a-b", {{I, "a", 1, 1}, {I, "b", 1, 3}, {E, "", 1, 4}}, {{1, 2, kUnexpected + "-"}}},
      {"a-1", "a-1", {{I, "a", 1, 1}, {I, "-1", 1, 2}, {E, "", 1, 4}}, {}},
      {"leading point", ".5", {{I, "5", 1, 2}, {E, "", 1, 3}}, {{1, 1, kUnexpected + "."}}},
      {"greater equals", ">=", {{Kind::Greater, ">", 1, 1}, {E, "", 1, 3}}, {{1, 2, kUnexpected + "="}}},
      {"double equals arrow", "==>", {{Kind::Arrow, "=>", 1, 2}, {E, "", 1, 4}}, {{1, 1, kUnexpected + "="}}},
      {"byte order mark",
       "\xEF\xBB\xBFshape",
       {{I, "shape", 1, 2}, {E, "", 1, 7}},
       {{1, 1, kUnexpected + "\xEF\xBB\xBF"}}},
      {"lone slash at end", "a /", {{I, "a", 1, 1}, {E, "", 1, 4}}, {{1, 3, kUnexpected + "/"}}},
      {"lone minus", "-", {{E, "", 1, 2}}, {{1, 1, kUnexpected + "-"}}},
      {"minus before non-ascii digit", "-\u0663", {{I, "\u0663", 1, 2}, {E, "", 1, 3}}, {{1, 1, kUnexpected + "-"}}},
      {"lone equals", "=", {{E, "", 1, 2}}, {{1, 1, kUnexpected + "="}}},
      {"invalid bytes", "a\xFF\xFE b",
       {{I, "a", 1, 1}, {I, "b", 1, 5}, {E, "", 1, 6}},
       {{1, 2, kUnexpected + kReplacementUTF8}, {1, 3, kUnexpected + kReplacementUTF8}}},
      {"truncated sequence ends word", "ab\xC3",
       {{I, "ab", 1, 1}, {E, "", 1, 4}},
       {{1, 3, kUnexpected + kReplacementUTF8}}},
      {"invalid bytes inside comment count one each", "# \xFF\xFE\xC3\nx",
       {{NL, "\n", 1, 6}, {I, "x", 2, 1}, {E, "", 2, 2}},
       {}},
      {"other white space and symbols are errors",
       "\"a\",;()[]@\v",
       {{I, "a", 1, 2}, {E, "", 1, 12}},
       {{1, 1, kUnexpected + "\""},
        {1, 3, kUnexpected + "\""},
        {1, 4, kUnexpected + ","},
        {1, 5, kUnexpected + ";"},
        {1, 6, kUnexpected + "("},
        {1, 7, kUnexpected + ")"},
        {1, 8, kUnexpected + "["},
        {1, 9, kUnexpected + "]"},
        {1, 10, kUnexpected + "@"},
        {1, 11, kUnexpected + "\v"}}},
      {"non-breaking space is an error",
       "a\u00A0b",
       {{I, "a", 1, 1}, {I, "b", 1, 3}, {E, "", 1, 4}},
       {{1, 2, kUnexpected + "\u00A0"}}},
      {"nul byte", std::string("a\0b", 3),
       {{I, "a", 1, 1}, {I, "b", 1, 3}, {E, "", 1, 4}},
       {{1, 2, kUnexpected + std::string(1, '\0')}}},
      {"lines and columns across lines",
       "context Sales {\n  shape Order {\n    id: Uuid\n  }\n}\n",
       {{I, "context", 1, 1},
        {I, "Sales", 1, 9},
        {Kind::LBrace, "{", 1, 15},
        {NL, "\n", 1, 16},
        {I, "shape", 2, 3},
        {I, "Order", 2, 9},
        {Kind::LBrace, "{", 2, 15},
        {NL, "\n", 2, 16},
        {I, "id", 3, 5},
        {Kind::Colon, ":", 3, 7},
        {I, "Uuid", 3, 9},
        {NL, "\n", 3, 13},
        {Kind::RBrace, "}", 4, 3},
        {NL, "\n", 4, 4},
        {Kind::RBrace, "}", 5, 1},
        {NL, "\n", 5, 2},
        {E, "", 6, 1}},
       {}},
      {"long comment mixing ASCII runs and other characters",
       "x # abcdefghijklmnop \u00e9\u4e2d abcdefgh\xff abcdefghijklmnopq\nyz",
       {{I, "x", 1, 1}, {NL, "\n", 1, 52}, {I, "yz", 2, 1}, {E, "", 2, 3}},
       {}},
      {"long word with letters of other scripts inside",
       "abcdefghij\u00e9klmnop\u0663_.q\u00A0z",
       {{I, "abcdefghij\u00e9klmnop\u0663_.q", 1, 1}, {I, "z", 1, 23}, {E, "", 1, 24}},
       {{1, 22, kUnexpected + "\u00A0"}}},
      {"runs of blanks and tabs", "  \t \t  a \t b", {{I, "a", 1, 8}, {I, "b", 1, 12}, {E, "", 1, 13}}, {}},
      {"generic type and arrow",
       "List<Item> a=>b",
       {{I, "List", 1, 1},
        {Kind::Less, "<", 1, 5},
        {I, "Item", 1, 6},
        {Kind::Greater, ">", 1, 10},
        {I, "a", 1, 12},
        {Kind::Arrow, "=>", 1, 13},
        {I, "b", 1, 15},
        {E, "", 1, 16}},
       {}},
  };
}

// Every row is lexed under the same path, which only reaches spans and so does not affect what the
// table compares.
TEST(LexTest, Table) {
  // Comments raise no diagnostics and count one column per code point and per invalid byte. In the
  // long mixed comment the newline lands at column 52, and in "# \xFF\xFE\xC3\n" at column 6.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    LexResult r = Lex("m.kiv", c.source);
    EXPECT_EQ(toks(r), c.tokens);
    EXPECT_EQ(diags(r), c.diagnostics);
  }
}

// A single lexed file gets file id 1. "a ;\n" yields a, the newline and Eof, three tokens, because
// ';' produces only a diagnostic.
TEST(LexTest, SpansAndDiagnosticsCarryTheFile) {
  const std::string file = "/a/rather/long/path/to/some/model/file.kiv";
  LexResult r = Lex(file, "a ;\n");
  ASSERT_EQ(r.Tokens.size(), 3u);
  EXPECT_EQ(r.Tokens.File, 1u);
  EXPECT_EQ(r.Tokens.Path, file);
  // pos() pairs the token's line and column with the file id.
  for (const Token& t : r.Tokens.List) EXPECT_EQ(r.Tokens.pos(t), (diagnostic::Pos{1, t.Line, t.Column}));
  ASSERT_EQ(r.Diagnostics.size(), 1u);
  // owned() turns the diagnostic view into a self-contained Diagnostic whose span carries the
  // path, so it can be compared with a plain value.
  const diagnostic::Diagnostic d = r.Diagnostics[0].owned();
  EXPECT_EQ(d.Code, "KIV_LEX_UNEXPECTED_CHAR");
  EXPECT_EQ(d.Severity, "error");
  EXPECT_EQ(d.Message, "unexpected character ;");
  EXPECT_EQ(d.Span, (diagnostic::Span{file, 1, 3}));
  // The lexer attaches no node to its diagnostics.
  EXPECT_EQ(d.Node, "");
}

// Each line "; ,x@\n" gives three errors, for ';', ',' and '@', which makes 900 over 300 lines.
// The loop demands strictly increasing positions across the whole list.
TEST(LexTest, DiagnosticsSortedWhateverTheirNumber) {
  std::string source;
  for (int line = 0; line < 300; ++line) source += "; ,x@\n";
  LexResult r = Lex("m.kiv", source);
  ASSERT_EQ(r.Diagnostics.size(), 900u);
  for (size_t i = 1; i < r.Diagnostics.size(); ++i) {
    const diagnostic::SpanView a = r.Diagnostics[i - 1].Span;
    const diagnostic::SpanView b = r.Diagnostics[i].Span;
    EXPECT_TRUE(a.Line < b.Line || (a.Line == b.Line && a.Column < b.Column));
  }
  // '@' is the fifth character of its line: ';' 1, blank 2, ',' 3, 'x' 4, '@' 5.
  EXPECT_EQ(r.Diagnostics[r.Diagnostics.size() - 1].Span.owned(), (diagnostic::Span{"m.kiv", 300, 5}));
}

// Whatever the bytes, the token list ends in exactly one EOF, token texts are
// the source bytes in order, and positions never go backwards.
TEST(LexTest, InvariantsOnAllBytes) {
  // Pairs each byte value with its mirror (0 with 255, 1 with 254, and so on) and adds "x1.y "
  // after every seventh pair, so every byte value appears beside ordinary words.
  std::string source;
  for (int i = 0; i < 256; ++i) {
    source.push_back(static_cast<char>(i));
    source.push_back(static_cast<char>(255 - i));
    if (i % 7 == 0) source += "x1.y ";
  }
  LexResult r = Lex("f", source);
  ASSERT_FALSE(r.Tokens.List.empty());
  EXPECT_EQ(r.Tokens.List.back().kind(), Kind::Eof);
  size_t eofs = 0;
  size_t searchFrom = 0;
  for (size_t i = 0; i < r.Tokens.size(); ++i) {
    const Token& t = r.Tokens[i];
    if (t.kind() == Kind::Eof) ++eofs;
    if (i > 0) {
      const Token& p = r.Tokens[i - 1];
      // Strictly increasing: no two tokens share a position, Eof included.
      EXPECT_TRUE(p.Line < t.Line || (p.Line == t.Line && p.Column < t.Column)) << i;
    }
    const std::string_view text = r.Tokens.text(t);
    // Searching from the end of the previous match checks only that token texts occur in order as
    // substrings, not at exact offsets; the empty Eof text matches at searchFrom itself.
    size_t at = source.find(text, searchFrom);
    ASSERT_NE(at, std::string::npos);
    searchFrom = at + text.size();
  }
  EXPECT_EQ(eofs, 1u);
}

TEST(LexTest, WordTests) {
  struct WordCase {
    char32_t rune;
    bool start;
    bool part;
  };
  const WordCase table[] = {
      {U'a', true, true},      {U'Z', true, true},       {U'_', true, true},      {U'0', false, true},
      {U'9', false, true},     {U'.', false, true},      {U'-', false, false},    {U' ', false, false},
      {U'é', true, true},      {U'Ω', true, true},       {U'\u0663', false, true}, {U'\u00A0', false, false},
      {U'\uFEFF', false, false}, {U'\u4E2D', true, true}, {U'\u00B2', false, false}, {U'\uFFFD', false, false},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(static_cast<uint32_t>(c.rune));
    EXPECT_EQ(isIdentStart(c.rune), c.start);
    EXPECT_EQ(isIdentPart(c.rune), c.part);
  }
}

TEST(LexTest, LongInputsStayLinear) {
  // One very long line and very many short lines; both must simply finish.
  std::string longLine;
  for (int i = 0; i < 200000; ++i) longLine += "word ";
  LexResult a = Lex("a", longLine);
  // 200000 words plus Eof. Each "word " takes five columns, so Eof sits at 5 × 200000 + 1 =
  // 1000001.
  EXPECT_EQ(a.Tokens.size(), 200001u);
  EXPECT_EQ(a.Tokens.List.back().Column, 1000001u);

  std::string manyLines;
  for (int i = 0; i < 200000; ++i) manyLines += "x\n";
  LexResult b = Lex("b", manyLines);
  EXPECT_EQ(b.Tokens.size(), 400001u);
  EXPECT_EQ(b.Tokens.List.back().Line, 200001u);
}

TEST(LexTest, TokensAreCompactViewsOfTheSource) {
  // Token size is pinned at 16 bytes; a token's text is recovered from Offset and length() against
  // Source.
  static_assert(sizeof(Token) == 16);
  const std::string source = "shape Größe {\n  a: List<T>\n}";
  LexResult r = Lex("m.kiv", source);
  // Source views the caller's string rather than copying it, so that string has to outlive the
  // result.
  EXPECT_EQ(r.Tokens.Source.data(), source.data());
  // shape, Größe, {, newline, a, :, List, <, T, >, newline, }, Eof: 13 tokens.
  ASSERT_EQ(r.Tokens.size(), 13u);
  for (const Token& t : r.Tokens.List) {
    const std::string_view text = r.Tokens.text(t);
    EXPECT_EQ(text.data(), source.data() + t.Offset);
    EXPECT_EQ(text.size(), t.length());
  }
  const Token& name = r.Tokens[1];
  EXPECT_EQ(name.kind(), Kind::Ident);
  // Offset and length count bytes: "shape " is 6 bytes, and ö and ß take two bytes each, so Größe
  // is 7 bytes but only 5 columns.
  EXPECT_EQ(name.Offset, 6u);
  EXPECT_EQ(name.length(), 7u);  // bytes, not code points
  EXPECT_EQ(r.Tokens.text(name), "Größe");
  EXPECT_EQ(r.Tokens.pos(r.Tokens[2]), (diagnostic::Pos{1, 1, 13}));  // columns count code points
  const Token& eof = r.Tokens.List.back();
  EXPECT_EQ(eof.kind(), Kind::Eof);
  EXPECT_EQ(eof.Offset, source.size());
  EXPECT_EQ(eof.length(), 0u);
  EXPECT_EQ(r.Tokens.pos(eof), (diagnostic::Pos{1, 3, 2}));

  Token t;
  // set stores kind and length together; the largest length has to round-trip without disturbing
  // the kind.
  t.set(Kind::Arrow, Token::kMaxLength);
  EXPECT_EQ(t.kind(), Kind::Arrow);
  EXPECT_EQ(t.length(), Token::kMaxLength);
}

// LexInto lexes into a token list that is reused (its room kept, its
// contents replaced) and reports into a bag shared by many files, under the
// file id the caller got from that bag.
TEST(LexTest, LexIntoReusesTheListAndSharesTheBag) {
  // Files are registered in the bag first; the ids it returns are what LexInto stamps into
  // positions and spans.
  diagnostic::Bag bag;
  const uint32_t a = bag.addFile("a.kiv");
  const uint32_t b = bag.addFile("b.kiv");
  Tokens tokens;
  const std::string first = "x y z ; w\n";
  LexInto(tokens, bag, a, first);
  EXPECT_EQ(tokens.File, a);
  EXPECT_EQ(tokens.Path, "a.kiv");
  // x, y, z, w, the newline and Eof; ';' is only a diagnostic, at 1:7.
  EXPECT_EQ(tokens.size(), 6u);
  const size_t room = tokens.List.capacity();
  const Token* data = tokens.List.data();

  const std::string second = "@q";
  // Lexing a shorter file into the same list replaces its contents but keeps its capacity and
  // buffer, as the checks below demand.
  LexInto(tokens, bag, b, second);
  EXPECT_EQ(tokens.File, b);
  EXPECT_EQ(tokens.Path, "b.kiv");
  EXPECT_EQ(tokens.Source.data(), second.data());
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens.text(tokens[0]), "q");
  EXPECT_EQ(tokens.pos(tokens[0]), (diagnostic::Pos{b, 1, 2}));
  EXPECT_EQ(tokens.List.capacity(), room);
  EXPECT_EQ(tokens.List.data(), data);

  // Take returns the diagnostics of both files in the order they were reported, each carrying the
  // path of its own file.
  const diagnostic::List diagnostics = bag.Take();
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0].owned(),
            (diagnostic::Diagnostic{"KIV_LEX_UNEXPECTED_CHAR", "error", "unexpected character ;",
                                    diagnostic::Span{"a.kiv", 1, 7}, ""}));
  EXPECT_EQ(diagnostics[1].owned(),
            (diagnostic::Diagnostic{"KIV_LEX_UNEXPECTED_CHAR", "error", "unexpected character @",
                                    diagnostic::Span{"b.kiv", 1, 1}, ""}));
}

}  // namespace
}  // namespace kiv::lexer
