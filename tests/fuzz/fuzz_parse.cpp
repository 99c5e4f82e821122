// Lexes and parses arbitrary bytes. The parser must never crash, and every
// diagnostic it reports must carry a position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/lexer/lexer.h"
#include "internal/parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  kiv::lexer::LexResult lexed = kiv::lexer::Lex("fuzz.kiv", source);
  kiv::parser::ParseResult parsed = kiv::parser::Parse(lexed.Tokens);
  for (const auto& d : parsed.Diagnostics) {
    if (d.Span.Line <= 0 || d.Span.Column <= 0 || d.Span.File != "fuzz.kiv") std::abort();
  }
  return 0;
}
