// The navigation requests: definition, references, document symbols and
// workspace symbols, answered from the workspace's semantic source index,
// each with the reason the event log gives for its answer ("" when found).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/compiler/semantic_source_index.h"
#include "internal/lsp/protocol.h"
#include "internal/lsp/semantic_index.h"

namespace kiv::json {
class Writer;
}

namespace kiv::lsp {

struct DocumentSymbol {
  std::string Name;
  std::string Detail;  // left out when empty
  int64_t Kind = 0;
  lsp::Range Range;
  lsp::Range SelectionRange;
  std::vector<DocumentSymbol> Children;  // left out when empty
};

struct WorkspaceSymbol {
  std::string Name;
  std::string Detail;  // left out when empty
  int64_t Kind = 0;
  lsp::Location Location;
  std::string ContainerName;  // left out when empty
  std::map<std::string, std::string> Data;  // left out when empty
};

struct DefinitionAnswer {
  std::optional<lsp::Location> Location;  // absent: not found
  std::string Reason;
};

struct ReferencesAnswer {
  std::optional<std::vector<lsp::Location>> Locations;  // absent: null
  std::string Reason;
};

struct DocumentSymbolsAnswer {
  std::optional<std::vector<DocumentSymbol>> Symbols;  // absent: null
  std::string Reason;
};

DefinitionAnswer DefinitionWithReason(const WorkspaceIndex& workspace, const documentPosition& at);
ReferencesAnswer ReferencesWithReason(const WorkspaceIndex& workspace, const documentPosition& at,
                                      bool includeDeclaration);
DocumentSymbolsAnswer DocumentSymbolsWithReason(const WorkspaceIndex& workspace, const std::string& uri);
// The declarations whose names fit the query; absent when there is none.
std::optional<std::vector<WorkspaceSymbol>> WorkspaceSymbols(const WorkspaceIndex& workspace,
                                                             std::string_view query);
// Why WorkspaceSymbols found nothing.
std::string workspaceSymbolZeroReason(const WorkspaceIndex& workspace, std::string_view query);

// The two orders of document symbols: roots by file, name line, name column
// and name; children by start line, start character and name.
bool sourceEntryBefore(const compiler::SemanticSourceEntry& a, const compiler::SemanticSourceEntry& b);
bool symbolBefore(const DocumentSymbol& a, const DocumentSymbol& b);

// The outline of a document's declarations (in index order): the entries
// without a parent are the roots, each entry sits under the declarations
// whose identifier is its parent identifier, and every symbol shows the
// last declaration of its identifier. An entry whose parent is no
// declaration of the list is left out, with everything below it.
//
// Repeated identifiers (duplicate declarations) put the children of every
// copy under each copy, which grows with the square of the copies; when
// the outline would hold more than `documentSymbolLimit` symbols, each
// identifier's children are shown under its first symbol only.
std::vector<DocumentSymbol> sourceEntriesToDocumentSymbols(const std::vector<compiler::SemanticSourceEntry>& entries);
size_t documentSymbolLimit(size_t entryCount);

WorkspaceSymbol sourceEntryToWorkspaceSymbol(const compiler::SemanticSourceEntry& entry,
                                             const std::map<std::string, std::string>& pathToURI);

void writeDocumentSymbol(json::Writer& w, const DocumentSymbol& s);
void writeWorkspaceSymbol(json::Writer& w, const WorkspaceSymbol& s);

}  // namespace kiv::lsp
