// Tokens and the lexer: cuts one KIV source text into words, punctuation and
// line ends. The lexer knows no keywords.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/diagnostic/diagnostic.h"

namespace kiv::lexer {

enum class Kind : uint8_t { Eof = 0, Ident, LBrace, RBrace, Colon, Arrow, Less, Greater, Newline };

struct Token {
  lexer::Kind Kind = Kind::Eof;
  std::string Text;
  diagnostic::Span Span;

  // The constructors keep Token{kind, text, span} and Token{} working; the
  // empty one is user-provided so that the lexer can build tokens in place
  // in its vector without zero-filling each record first.
  Token() {}
  Token(lexer::Kind kind, std::string text = {}, diagnostic::Span span = {})
      : Kind(kind), Text(std::move(text)), Span(std::move(span)) {}
};

struct LexResult {
  std::vector<Token> Tokens;            // always ends with exactly one EOF token
  diagnostic::List Diagnostics;         // diagnostic order; empty means absent
};

LexResult Lex(std::string_view file, std::string_view source);

bool isIdentStart(char32_t r);
bool isIdentPart(char32_t r);

}  // namespace kiv::lexer
