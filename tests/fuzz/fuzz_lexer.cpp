// Lexes arbitrary bytes: the token list must end in exactly one EOF, token
// texts must be the source's bytes in order, and positions must never go
// backwards; diagnostics must come sorted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/lexer/lexer.h"

namespace {

bool before(int64_t aLine, int64_t aColumn, int64_t bLine, int64_t bColumn) {
  return aLine < bLine || (aLine == bLine && aColumn < bColumn);
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const kiv::lexer::LexResult r = kiv::lexer::Lex("fuzz.kiv", source);
  const kiv::lexer::Tokens& tokens = r.Tokens;

  check(!tokens.List.empty());
  check(tokens.List.back().kind() == kiv::lexer::Kind::Eof);
  check(tokens.text(tokens.List.back()).empty());
  check(tokens.File == 1 && tokens.Path == "fuzz.kiv");
  check(tokens.Source.data() == source.data() && tokens.Source.size() == source.size());
  size_t offset = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const kiv::lexer::Token& t = tokens[i];
    check(t.Line >= 1 && t.Column >= 1);
    check((t.kind() == kiv::lexer::Kind::Eof) == (i + 1 == tokens.size()));
    if (i > 0) check(before(tokens[i - 1].Line, tokens[i - 1].Column, t.Line, t.Column));
    // Texts are views of the source, in order and without overlap.
    check(t.Offset >= offset && t.Offset + size_t{t.length()} <= source.size());
    if (t.kind() != kiv::lexer::Kind::Eof) {
      check(t.length() > 0);
      offset = t.Offset + size_t{t.length()};
    }
  }
  for (size_t i = 0; i < r.Diagnostics.size(); ++i) {
    const kiv::diagnostic::View d = r.Diagnostics[i];
    check(d.Code == "KIV_LEX_UNEXPECTED_CHAR" && d.Severity == "error" && d.Span.File == "fuzz.kiv");
    if (i > 0) {
      const kiv::diagnostic::View p = r.Diagnostics[i - 1];
      check(before(p.Span.Line, p.Span.Column, d.Span.Line, d.Span.Column));
    }
  }
  return 0;
}
