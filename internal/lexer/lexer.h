// Tokens and the lexer: cuts one KIV source text into words, punctuation and
// line ends. The lexer knows no keywords.
//
// A token is 16 bytes: its offset and length in the source, its line and
// column, its kind. Its text is a view into the source, which the token list
// refers to and which must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diagnostic/diagnostic.h"

namespace kiv::lexer {

enum class Kind : uint8_t { Eof = 0, Ident, LBrace, RBrace, Colon, Arrow, Less, Greater, Newline };

struct Token {
  uint32_t Offset = 0;
  uint32_t Line = 0;
  uint32_t Column = 0;
  uint32_t Bits = 0;  // length << 4 | kind

  static constexpr uint32_t kMaxLength = (uint32_t{1} << 28) - 1;

  lexer::Kind kind() const { return static_cast<lexer::Kind>(Bits & 0xF); }
  uint32_t length() const { return Bits >> 4; }
  void set(lexer::Kind k, uint32_t length) { Bits = (length << 4) | static_cast<uint32_t>(k); }
};
static_assert(sizeof(Token) == 16);

// The tokens of one source: always ends with exactly one EOF token.
struct Tokens {
  std::string_view Source;  // viewed, not owned
  uint32_t File = 0;        // the file id of every position
  std::string Path;         // the file name that id stands for
  std::vector<Token> List;

  std::string_view text(const Token& t) const { return Source.substr(t.Offset, t.length()); }
  diagnostic::Pos pos(const Token& t) const { return diagnostic::Pos{File, t.Line, t.Column}; }
  size_t size() const { return List.size(); }
  const Token& operator[](size_t i) const { return List[i]; }
};

struct LexResult {
  lexer::Tokens Tokens;
  diagnostic::List Diagnostics;  // diagnostic order; absent when there is none
};

// Lexes one text; its positions name the file id 1, which the diagnostics'
// file table names `file`.
LexResult Lex(std::string_view file, std::string_view source);
// Lexes into `out` (its token list is reused) and reports into `bag`, whose
// file table already names `fileId`.
void LexInto(Tokens& out, diagnostic::Bag& bag, uint32_t fileId, std::string_view source);

// The longest source text the lexer takes; positions and offsets are 32 bits.
inline constexpr size_t kMaxSourceBytes = 0xFFFFFFFFu;

bool isIdentStart(char32_t r);
bool isIdentPart(char32_t r);

}  // namespace kiv::lexer
