// Linear passes over JSON text that json::Writer wrote, which make the answer
// to "tools/call" from a value written once, without reading it back into a
// tree: the indented text is the text content as it is, and without its
// white space it is the structured content.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::mcp {

// The compact form of the text: its white space outside strings left out.
void appendCompact(std::string& out, std::string_view json);
size_t compactSize(std::string_view json);

// The size of the string literal that json::appendQuoted writes for valid
// UTF-8 text, quotation marks included.
size_t quotedSize(std::string_view text);

}  // namespace kiv::mcp
