// Lexes and parses arbitrary bytes. The parser must never crash, every
// diagnostic it reports must carry a position, and every text of the tree
// must view the source or the program's own arena.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

#include "internal/lexer/lexer.h"
#include "internal/parser/parser.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool inside(std::string_view text, std::string_view within) {
  return text.data() >= within.data() && text.data() + text.size() <= within.data() + within.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  kiv::lexer::LexResult lexed = kiv::lexer::Lex("fuzz.kiv", source);
  kiv::parser::ParseResult parsed = kiv::parser::Parse(lexed.Tokens);
  for (const auto& d : parsed.Diagnostics) {
    check(d.Span.Line > 0 && d.Span.Column > 0 && d.Span.File == "fuzz.kiv");
  }
  const kiv::ast::Program& p = parsed.Program;
  // The arena texts by address, so that each look-up is a binary search.
  std::vector<std::string_view> arenaTexts;
  for (const auto& arena : p.Arenas) arenaTexts.insert(arenaTexts.end(), arena->texts.begin(), arena->texts.end());
  std::sort(arenaTexts.begin(), arenaTexts.end(),
            [](std::string_view a, std::string_view b) { return std::less<>()(a.data(), b.data()); });
  auto owned = [&](std::string_view text) {
    if (text.empty() || inside(text, source)) return true;
    auto it = std::upper_bound(arenaTexts.begin(), arenaTexts.end(), text.data(),
                               [](const char* at, std::string_view t) { return std::less<>()(at, t.data()); });
    return it != arenaTexts.begin() && inside(text, *std::prev(it));
  };
  for (const auto& c : p.ContextNames) check(c.Segment == "default" || owned(c.Segment));
  for (const auto& c : p.Contexts) {
    check(c.Name < p.ContextNames.size());
    check(c.Parent == kiv::ast::kNoContext || c.Parent < c.Name);
  }
  for (const auto& s : p.Shapes) {
    for (const auto& f : s.Fields) check(owned(f.Name) && owned(f.Type));
  }
  for (const auto& c : p.Capabilities) {
    for (const auto& r : c.Rules) check(owned(r.Expression));
  }
  return 0;
}
