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
// program's own `Files` list is left alone. Texts the parser assembles (type
// texts, rule expressions) view the source where it holds them exactly as
// assembled; the others go to a text arena that the call adds to
// `program.Arenas` (at most one per call, none when not needed).
//
// Context names are chains in `program.ContextNames`, one segment per
// "."-separated part of a name as written, or one segment on the current
// context's chain for a name the parser prefixes. A context's `Parent` is
// the chain of its name without the last segment, or `kNoContext` when that
// name is empty (the name has no "." or its only "." is the first
// character); so `contextName(Parent)` is always the name up to its last
// "." as `parentContext` gives it.
void ParseInto(ast::Program& program, diagnostic::Bag& bag, const lexer::Tokens& tokens);

// Braced contexts, type arguments and context names built by prefixing are
// bounded to this many levels; deeper input draws
// diagnostic::Kind::ParseNestingTooDeep.
inline constexpr int kMaxNestingDepth = 256;

}  // namespace kiv::parser
