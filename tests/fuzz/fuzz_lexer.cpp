// Lexes arbitrary bytes: the token list must end in exactly one EOF, token
// texts must be the source's bytes in order, and positions must never go
// backwards; diagnostics must come sorted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/lexer/lexer.h"

namespace {

bool before(const kiv::diagnostic::Span& a, const kiv::diagnostic::Span& b) {
  return a.Line < b.Line || (a.Line == b.Line && a.Column < b.Column);
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const kiv::lexer::LexResult r = kiv::lexer::Lex("fuzz.kiv", source);

  check(!r.Tokens.empty());
  check(r.Tokens.back().Kind == kiv::lexer::Kind::Eof);
  check(r.Tokens.back().Text.empty());
  size_t offset = 0;
  for (size_t i = 0; i < r.Tokens.size(); ++i) {
    const kiv::lexer::Token& t = r.Tokens[i];
    check(t.Span.File == "fuzz.kiv");
    check(t.Span.Line >= 1 && t.Span.Column >= 1);
    check((t.Kind == kiv::lexer::Kind::Eof) == (i + 1 == r.Tokens.size()));
    if (i > 0) check(before(r.Tokens[i - 1].Span, t.Span));
    if (t.Kind != kiv::lexer::Kind::Eof) {
      check(!t.Text.empty());
      const size_t at = source.find(t.Text, offset);
      check(at != std::string_view::npos);
      offset = at + t.Text.size();
    }
  }
  for (size_t i = 0; i < r.Diagnostics.size(); ++i) {
    const auto& d = r.Diagnostics[i];
    check(d.Code == "KIV_LEX_UNEXPECTED_CHAR" && d.Severity == "error");
    if (i > 0) check(before(r.Diagnostics[i - 1].Span, d.Span));
  }
  return 0;
}
