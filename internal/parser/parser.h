// The parser: turns the tokens of one source file into its syntax tree and
// the syntax diagnostics of that file. It never stops at an error: every
// missing token is reported once and replaced, every statement that fits no
// rule is reported and skipped, and parsing goes on to the end of the tokens.
#pragma once

#include <vector>

#include "internal/ast/ast.h"
#include "internal/diagnostic/diagnostic.h"
#include "internal/lexer/lexer.h"

namespace kiv::parser {

struct ParseResult {
  ast::Program Program;
  diagnostic::List Diagnostics;  // diagnostic order; empty means absent
};

// Parses the tokens of one file (as `lexer::Lex` yields them, ending with an
// EOF token). The lexer's own diagnostics are not included. The program
// views into the tokens' source text.
ParseResult Parse(const lexer::Tokens& tokens);
// Parses one file's tokens and appends its declarations to `program`,
// reporting into `bag` (whose file table names the tokens' file id). The
// program's own `Files` list is left alone.
void ParseInto(ast::Program& program, diagnostic::Bag& bag, const lexer::Tokens& tokens);

// Braced contexts, type arguments and context names built by prefixing are
// bounded to this many levels; deeper input draws
// "KIV_PARSE_NESTING_TOO_DEEP".
inline constexpr int kMaxNestingDepth = 256;

}  // namespace kiv::parser
