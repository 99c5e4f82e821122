/*
 * Serves completion and hover from one document's text alone, keyed by the language version that
 * text declares. Completion lists the compiler's built-in types for that version. Hover looks a
 * word up in a fixed three-word table, and wordAt finds that word around a byte position.
 */
#include "internal/lsp/language_features.h"

#include <algorithm>
#include <array>
#include <utility>

#include "internal/compiler/language_contract.h"
#include "internal/json/writer.h"

namespace kiv::lsp {

namespace {

struct hoverText {
  std::string_view word;
  std::string_view text;
};

constexpr std::array<hoverText, 3> hoverTexts{{
    {"Integer", "Signed integral built-in type, distinct from Number. Since KIV 1.1."},
    {"measure", "Declares a lightweight unit for measured Integer or Number values. Since KIV 1.1."},
    {"enum", "Marks a shape as a closed set of alternatives. Since KIV 1.1."},
}};

}  // namespace

std::string languageVersionForText(std::string_view text) { return compiler::DeclaredLanguageVersion(text); }

std::vector<completionItem> completionsForText(std::string_view text) {
  std::vector<std::string> types = compiler::BuiltinTypesForLanguage(languageVersionForText(text));
  types.emplace_back("List<T>");
  std::vector<completionItem> out;
  out.reserve(types.size());
  for (auto& t : types) out.push_back(completionItem{std::move(t), 7, "KIV built-in type", ""});
  return out;
}

std::optional<hover> hoverForText(std::string_view text, std::string_view word) {
  // The match is exact and case-sensitive, so "integer" or an empty word finds nothing.
  const auto it = std::find_if(hoverTexts.begin(), hoverTexts.end(), [&](const hoverText& h) { return h.word == word; });
  if (it == hoverTexts.end()) return std::nullopt;
  std::string value;
  // Only the string "1.0" gets the requirement message; any other version, including the latest,
  // gets the table text.
  if (languageVersionForText(text) == "1.0") {
    value = std::string(word) + " requires KIV language 1.1 or later; this source declares KIV language 1.0.";
  } else {
    value = std::string(it->text);
  }
  return hover{markupContent{"markdown", "**" + std::string(word) + "**\n\n" + value}};
}

bool isWordByte(unsigned char c) {
  // ASCII only: no byte of a multi-byte character is a word byte, so such a character ends a word.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string wordAt(std::string_view text, const Position& position) {
  if (position.Line < 0 || position.Character < 0) return "";
  // The line's bounds: lines are split at every line feed only.
  size_t start = 0;
  for (int64_t l = 0; l < position.Line; ++l) {
    const size_t feed = text.find('\n', start);
    // A line number past the last line feed returns at once, so even INT64_MAX costs no more steps
    // than the text has lines.
    if (feed == std::string_view::npos) return "";
    start = feed + 1;
  }
  const size_t feed = text.find('\n', start);
  // A carriage return before the feed stays in the line and, not being a word byte, ends a word.
  const std::string_view line = text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
  if (static_cast<uint64_t>(position.Character) > line.size()) return "";
  size_t from = static_cast<size_t>(position.Character);
  size_t to = from;
  while (from > 0 && isWordByte(static_cast<unsigned char>(line[from - 1]))) --from;
  while (to < line.size() && isWordByte(static_cast<unsigned char>(line[to]))) ++to;
  return std::string(line.substr(from, to - from));
}

void writeCompletionItem(json::Writer& w, const completionItem& item) {
  w.beginObject();
  w.member("label", item.Label);
  w.member("kind", item.Kind);
  if (!item.Detail.empty()) w.member("detail", item.Detail);
  if (!item.Documentation.empty()) w.member("documentation", item.Documentation);
  w.endObject();
}

void writeHover(json::Writer& w, const hover& h) {
  w.beginObject();
  w.key("contents");
  w.beginObject();
  w.member("kind", h.Contents.Kind);
  w.member("value", h.Contents.Value);
  w.endObject();
  w.endObject();
}

}  // namespace kiv::lsp
