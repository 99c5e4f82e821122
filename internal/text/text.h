// Text helpers: UTF-8 decoding, Unicode classes, quoting of names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::text {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `offset`. An invalid byte (bad lead, bad
// continuation, overlong form, surrogate, above U+10FFFF, truncated) reads as
// U+FFFD with a width of 1.
struct Decoded {
  char32_t rune;
  int width;  // bytes consumed, >= 1
};
Decoded decodeRune(std::string_view s, size_t offset);

// Appends the UTF-8 encoding of a code point (invalid ones as U+FFFD).
void appendRune(std::string& out, char32_t rune);

// Whether every byte sequence is valid UTF-8.
bool validUTF8(std::string_view s);

// Unicode simple lower-case mapping of each code point; an invalid byte
// becomes U+FFFD.
std::string toLower(std::string_view s);

// Number of code points, each invalid byte counting one.
size_t runeCount(std::string_view s);

// Unicode general category L (letter) / Nd (decimal digit); ASCII fast path.
bool isLetter(char32_t r);
bool isDecimalDigit(char32_t r);

// Quotes a name for a message: double quotes, backslash before '"' and '\\',
// \a \b \f \n \r \t \v, other control characters as \xHH, other unprintable
// characters as \uHHHH or \UHHHHHHHH, printable non-ASCII as they are; an
// invalid byte as \xHH.
std::string quote(std::string_view s);

// Appends `s` with its control characters (U+0000 to U+001F and U+007F)
// written visibly, \n, \t and \r as such and the others as \xHH, so that a
// text from elsewhere stays on one line and sends no terminal escape
// sequence; every other byte is kept.
void appendControlEscapes(std::string& out, std::string_view s);
std::string escapeControls(std::string_view s);

// Trims ASCII white space (blank, \t, \n, \v, \f, \r) and Unicode spaces at both ends.
std::string_view trimSpace(std::string_view s);
bool equalFold(std::string_view a, std::string_view b);  // ASCII and simple Unicode case folding
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// Splits at the first `sep`: before, after and whether it was found
// (before = s, after = "" when not found).
struct CutResult {
  std::string_view before;
  std::string_view after;
  bool found = false;
};
CutResult cut(std::string_view s, std::string_view sep);

}  // namespace kiv::text
