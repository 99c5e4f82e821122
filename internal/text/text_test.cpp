/*
 * Checks the text helpers with table-driven gtest cases: each table pairs an input with its
 * expected result, and a loop compares them, printing failing inputs through quote so that control
 * and invalid bytes stay readable. The decode table covers each sequence length at its boundary
 * values and each class of rejected bytes; the other tests cover encoding, validation,
 * classification, quoting, control escapes, trimming, case-insensitive comparison, join and cut.
 */
#include "internal/text/text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::text {
namespace {

// One decodeRune expectation: input bytes, and the code point and width read at offset 0.
struct DecodeCase {
  std::string in;
  char32_t rune;
  int width;
};

TEST(DecodeRuneTest, ValidAndInvalidSequences) {
  // Valid entries sit at the smallest and largest value of each length and beside the surrogate
  // range; every invalid entry must give U+FFFD with width 1, whatever the length of the bad
  // sequence.
  const DecodeCase cases[] = {
      {"a", 'a', 1},
      {std::string("\0", 1), 0, 1},
      {"\x7f", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xC3\xA9", 0xE9, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xEF\xBF\xBD", 0xFFFD, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      // Invalid: each reads as U+FFFD of width 1.
      {"\x80", kReplacement, 1},             // lone continuation
      {"\xBF", kReplacement, 1},
      {"\xC0\x80", kReplacement, 1},         // overlong NUL
      {"\xC1\xBF", kReplacement, 1},         // overlong
      {"\xE0\x80\x80", kReplacement, 1},     // overlong three-byte
      {"\xE0\x9F\xBF", kReplacement, 1},
      {"\xF0\x80\x80\x80", kReplacement, 1}, // overlong four-byte
      {"\xF0\x8F\xBF\xBF", kReplacement, 1},
      {"\xED\xA0\x80", kReplacement, 1},     // surrogate
      {"\xED\xBF\xBF", kReplacement, 1},
      {"\xF4\x90\x80\x80", kReplacement, 1}, // above U+10FFFF
      {"\xF5\x80\x80\x80", kReplacement, 1},
      {"\xFF", kReplacement, 1},
      {"\xC3", kReplacement, 1},             // truncated
      {"\xE2\x82", kReplacement, 1},
      {"\xF0\x90\x80", kReplacement, 1},
      {"\xC3(", kReplacement, 1},            // bad continuation
      {"\xE2(\xA1", kReplacement, 1},
  };
  for (const auto& c : cases) {
    Decoded d = decodeRune(c.in, 0);
    EXPECT_EQ(d.rune, c.rune) << "input " << quote(c.in);
    EXPECT_EQ(d.width, c.width) << "input " << quote(c.in);
  }
  // Nonzero offsets: reading at size() yields the invalid result of width 1 rather than failing.
  EXPECT_EQ(decodeRune("ab", 1).rune, U'b');
  EXPECT_EQ(decodeRune("ab", 2).width, 1);  // past the end
}

TEST(AppendRuneTest, EncodesAndReplacesInvalid) {
  const std::pair<char32_t, std::string> cases[] = {
      {'a', "a"},
      {0xE9, "\xC3\xA9"},
      {0x20AC, "\xE2\x82\xAC"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& [rune, want] : cases) {
    // Starting from "x" checks that appendRune appends without touching existing content;
    // surrogates and values above U+10FFFF expect the three bytes of U+FFFD.
    std::string out = "x";
    appendRune(out, rune);
    EXPECT_EQ(out, "x" + want);
  }
}

TEST(UTF8Test, Valid) {
  // The long ASCII string passes through the eight-byte skip several times before its tail is
  // checked byte by byte.
  for (const std::string s : {"", "abc", "h\xC3\xA9llo", "\xF0\x9F\x98\x80!",
                              "a long run of plain ascii text spanning words"}) {
    EXPECT_TRUE(validUTF8(s)) << s;
  }
  // The 16-character input clears two whole words before its final 0x80 is decoded alone;
  // "\xE2\x82x" fails on its bad third byte.
  for (const std::string s : {"\xFF", "ab\xC3", "\xED\xA0\x80", "0123456789abcdef\x80", "\xE2\x82x"}) {
    EXPECT_FALSE(validUTF8(s)) << quote(s);
  }
}

TEST(ClassTest, LettersAndDigits) {
  const char32_t letters[] = {'a', 'Z', 0xAA, 0xB5, 0xE9, 0x3A9, 0x4E2D, 0x1D400, 0x2B0};
  for (char32_t r : letters) EXPECT_TRUE(isLetter(r)) << std::hex << static_cast<uint32_t>(r);
  // 0xFFFD, 0xD800 and 0x110000 cover a symbol, a surrogate and an out-of-range value, the last
  // refused before any category lookup.
  const char32_t notLetters[] = {'0', '_', ' ', '-', 0x300, 0x660, 0x2028, 0xFFFD, 0x110000, 0xD800};
  for (char32_t r : notLetters) EXPECT_FALSE(isLetter(r)) << std::hex << static_cast<uint32_t>(r);

  const char32_t digits[] = {'0', '9', 0x660, 0x966, 0xFF10, 0x1D7CE};
  for (char32_t r : digits) EXPECT_TRUE(isDecimalDigit(r)) << std::hex << static_cast<uint32_t>(r);
  // Numeric code points outside the decimal-digit category must not count as digits.
  const char32_t notDigits[] = {'a', '/', ':', 0xB2, 0x2160, 0x110000};
  for (char32_t r : notDigits) EXPECT_FALSE(isDecimalDigit(r)) << std::hex << static_cast<uint32_t>(r);
}

TEST(QuoteTest, GoStyle) {
  // Non-ASCII spaces and format characters must come out escaped while a genuine U+FFFD and other
  // printable text is copied; truncated and invalid sequences are escaped one byte at a time.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
      {"\xC2\x80", R"("\u0080")"},             // C1 control
      {"\xC2\xA0", R"("\u00a0")"},             // no-break space is not printable
      {"\xC2\xAD", R"("\u00ad")"},             // soft hyphen (format)
      {"\xE2\x80\xA8", R"("\u2028")"},
      {"\xEF\xBB\xBF", R"("\ufeff")"},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD is printable
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"}, // language tag
      {"\xF0\x9F\x98", R"("\xf0\x9f\x98")"},   // truncated: byte by byte
      {"a\xFFz", R"("a\xffz")"},
      {"<&>'", R"("<&>'")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quote(in), want);
}

TEST(EscapeControlsTest, OneLineNoTerminalEscapes) {
  // The ESC case shows a terminal colour sequence losing only its control byte; quotes,
  // backslashes and non-ASCII bytes, valid or not, are kept.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"line1\nline2\r\tend", R"(line1\nline2\r\tend)"},
      {std::string("a\0b\x1b[31mc\x7f", 10), R"(a\x00b\x1b[31mc\x7f)"},
      {"\"quoted\" \\ kept", "\"quoted\" \\ kept"},
      {"caf\xC3\xA9 \xFF", "caf\xC3\xA9 \xFF"},  // other bytes as they are
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(escapeControls(in), want) << quote(in);
    // Same expectation through the appending form, starting from "x".
    std::string out = "x";
    appendControlEscapes(out, in);
    EXPECT_EQ(out, "x" + want);
  }
}

TEST(TrimSpaceTest, AsciiAndUnicodeSpaces) {
  // Zero-width space must survive, and an invalid byte at either end stops trimming there.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n\v\f\r a b \r\n", "a b"},
      {"\xC2\xA0x\xE2\x80\x83", "x"},            // no-break space, em space
      {"\xE3\x80\x80x\xC2\x85", "x"},            // ideographic space, NEL
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},        // zero-width space is no white space
      {"\xFFx \xFF", "\xFFx \xFF"},              // invalid bytes stay
      {" \xC3\xA9 ", "\xC3\xA9"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trimSpace(in), want) << quote(in);
}

TEST(EqualFoldTest, AsciiAndUnicode) {
  // The sigma, Kelvin sign and long s pairs rely on the Unicode mappings; '[' and '{', '@' and '`'
  // differ by the ASCII case bit but are not letters, so they stay unequal.
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"", "", true},
      {"abc", "ABC", true},
      {"Name", "nAME", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"\xC3\x89tat", "\xC3\xA9TAT", true},    // État / éTAT
      {"\xCF\x83", "\xCE\xA3", true},          // σ Σ
      {"\xCF\x82", "\xCE\xA3", true},          // ς Σ
      {"k", "\xE2\x84\xAA", true},             // Kelvin sign
      {"s", "\xC5\xBF", true},                 // long s
      {"a", "\xC3\xA0", false},
      {"[", "{", false},
      {"@", "`", false},
  };
  for (const auto& [a, b, want] : cases) EXPECT_EQ(equalFold(a, b), want) << a << " vs " << b;
}

TEST(JoinCutTest, Cases) {
  using V = std::vector<std::string>;
  // A single part gets no separator; cut splits at the first separator only and keeps the space
  // after it.
  EXPECT_EQ(join(V{"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(join(V{}, ","), "");
  EXPECT_EQ(join(V{"x"}, ","), "x");
  auto c = cut("Content-Length: 12", ":");
  EXPECT_TRUE(c.found);
  EXPECT_EQ(c.before, "Content-Length");
  EXPECT_EQ(c.after, " 12");
  auto none = cut("abc", ":");
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.before, "abc");
  EXPECT_EQ(none.after, "");
}

}  // namespace
}  // namespace kiv::text
