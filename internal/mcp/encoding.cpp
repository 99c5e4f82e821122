#include "internal/mcp/encoding.h"

#include <array>
#include <cstdint>

namespace kiv::mcp {

namespace {

bool space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Calls `run` with each stretch of the text between white space outside
// strings, in order.
template <class F>
void eachSignificantRun(std::string_view json, F run) {
  const size_t n = json.size();
  size_t start = 0;
  bool inString = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (space(c)) {
      if (i > start) run(json.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < n) run(json.substr(start));
}

// How many bytes json::appendQuoted writes for each byte of valid UTF-8
// text, apart from the line and paragraph separators.
struct QuotedWidths {
  std::array<uint8_t, 256> width{};
  constexpr QuotedWidths() {
    for (int c = 0; c < 256; ++c) width[c] = 1;
    for (int c = 0; c < 0x20; ++c) width[c] = 6;
    for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) width[c] = 2;
    for (unsigned char c : {'<', '>', '&'}) width[c] = 6;
  }
};
constexpr QuotedWidths kQuoted;

}  // namespace

void appendCompact(std::string& out, std::string_view json) {
  eachSignificantRun(json, [&](std::string_view run) { out.append(run); });
}

size_t compactSize(std::string_view json) {
  size_t size = 0;
  eachSignificantRun(json, [&](std::string_view run) { size += run.size(); });
  return size;
}

size_t quotedSize(std::string_view text) {
  size_t size = 2;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xE2 && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      size += 6;  // \u2028 or \u2029
      i += 2;
      continue;
    }
    size += kQuoted.width[c];
  }
  return size;
}

}  // namespace kiv::mcp
