// Completion and hover on the text of one open document, without the
// workspace and without an index: the built-in types the document's language
// version allows, and three words of the language added in version 1.1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/lsp/protocol.h"

namespace kiv::json {
class Writer;
}

namespace kiv::lsp {

struct completionItem {
  std::string Label;
  int64_t Kind = 0;
  std::string Detail;         // left out when empty
  std::string Documentation;  // left out when empty
};

struct markupContent {
  std::string Kind;
  std::string Value;
};

struct hover {
  markupContent Contents;
};

// The built-in types of the text's language version, then "List<T>".
std::vector<completionItem> completionsForText(std::string_view text);
// The hover of a word of the text; nothing for a word without one.
std::optional<hover> hoverForText(std::string_view text, std::string_view word);
// The word around a position whose character is a byte offset into its line;
// "" when the position is outside the text or on no word.
std::string wordAt(std::string_view text, const Position& position);
bool isWordByte(unsigned char c);
// The language version the text declares, else the latest one.
std::string languageVersionForText(std::string_view text);

void writeCompletionItem(json::Writer& w, const completionItem& item);
void writeHover(json::Writer& w, const hover& h);

}  // namespace kiv::lsp
