// "kiv/inspectSymbol": what the semantic symbol under a position is, where
// it is declared and how often it is referenced. Always answers with a
// record; when nothing is found, the record says why.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "internal/lsp/protocol.h"
#include "internal/lsp/semantic_index.h"

namespace kiv::json {
class Writer;
}

namespace kiv::lsp {

inline constexpr const char* kNoSemanticSymbol = "No semantic symbol found";

struct SymbolInspection {
  std::string URI;   // as sent
  int64_t Line = 0;  // the request's 0-based position, as sent
  int64_t Column = 0;
  std::string Token;  // left out when empty
  std::string Kind;   // left out when empty: display kind and role, "ShapeDeclaration"
  std::optional<std::map<std::string, std::string>> SymbolIdentity;  // left out when absent
  std::optional<lsp::Location> Definition;                           // left out when absent
  int64_t ReferenceCount = 0;
  std::string Reason;  // left out when empty
};

struct InspectAnswer {
  SymbolInspection Inspection;
  std::string Reason;  // "" when a symbol was found
};

InspectAnswer Inspect(const WorkspaceIndex& workspace, const documentPosition& at);

void writeSymbolInspection(json::Writer& w, const SymbolInspection& s);

}  // namespace kiv::lsp
