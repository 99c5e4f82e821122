/*
 * Answers definition, references, document-symbol and workspace-symbol requests from a workspace's
 * semantic index, turning index entries into protocol locations and symbols. Each answer carries a
 * reason that is empty when something was found and otherwise names the cause. The checks run in a
 * fixed order: the document's path, then whether the workspace has sources, then the lookup.
 * Document symbols are rebuilt as a tree from the entries' parent identifiers. Past a size limit,
 * each identifier is expanded only once.
 */
#include "internal/lsp/navigation.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/json/writer.h"
#include "internal/text/text.h"

namespace kiv::lsp {

DefinitionAnswer DefinitionWithReason(const WorkspaceIndex& workspace, const documentPosition& at) {
  if (!at.Path) return {std::nullopt, kInvalidFileURI};
  if (workspace.NoSources()) return {std::nullopt, kNoWorkspaceModel};
  const auto definition =
      at.At ? workspace.Index().DefinitionForPosition(*at.Path, at.At->Line, at.At->Column) : std::nullopt;
  if (!definition) return {std::nullopt, "not on a symbol or unresolved reference"};
  Location location = locationFromEntry(*definition, workspace.PathToURI);
  // Only the line is compared, not the column, so a declaration reached from anywhere on its own
  // line counts as "on declaration".
  const bool onDeclaration = !definition->IsReference && location.URI == at.URI &&
                             at.Position.Line == location.Range.Start.Line;
  return {std::move(location), onDeclaration ? "on declaration" : "resolved reference"};
}

ReferencesAnswer ReferencesWithReason(const WorkspaceIndex& workspace, const documentPosition& at,
                                      bool includeDeclaration) {
  if (!at.Path) return {std::nullopt, kInvalidFileURI};
  if (workspace.NoSources()) return {std::nullopt, kNoWorkspaceModel};
  std::vector<Location> locations;
  // Without a source position the list stays empty and the answer gives the no-references reason.
  if (at.At) {
    const auto entries =
        workspace.Index().ReferencesForPosition(*at.Path, at.At->Line, at.At->Column, includeDeclaration);
    locations.reserve(entries.size());
    for (const auto& e : entries) locations.push_back(locationFromEntry(e, workspace.PathToURI));
  }
  if (locations.empty()) return {std::move(locations), "no semantic references found"};
  return {std::move(locations), ""};
}

DocumentSymbolsAnswer DocumentSymbolsWithReason(const WorkspaceIndex& workspace, const std::string& uri) {
  // A URI with no source path gets its own reason, and that check comes before the workspace's
  // sources are checked.
  const auto path = sourcePathForURI(uri);
  if (!path) return {std::nullopt, "document not found in workspace model"};
  if (workspace.NoSources()) return {std::nullopt, kNoWorkspaceModel};
  std::vector<DocumentSymbol> tree = sourceEntriesToDocumentSymbols(workspace.Index().SymbolsForDocument(*path));
  if (tree.empty()) return {std::move(tree), "no symbols for document"};
  return {std::move(tree), ""};
}

bool sourceEntryBefore(const compiler::SemanticSourceEntry& a, const compiler::SemanticSourceEntry& b) {
  if (a.File != b.File) return a.File < b.File;
  if (a.TokenRange.Line != b.TokenRange.Line) return a.TokenRange.Line < b.TokenRange.Line;
  if (a.TokenRange.Column != b.TokenRange.Column) return a.TokenRange.Column < b.TokenRange.Column;
  return a.Name < b.Name;
}

// Unlike sourceEntryBefore it ignores the file, comparing the start line, start character and name
// of the symbols' ranges.
bool symbolBefore(const DocumentSymbol& a, const DocumentSymbol& b) {
  if (a.Range.Start.Line != b.Range.Start.Line) return a.Range.Start.Line < b.Range.Start.Line;
  if (a.Range.Start.Character != b.Range.Start.Character) return a.Range.Start.Character < b.Range.Start.Character;
  return a.Name < b.Name;
}

// The symbol budget grows by eight per entry above a base of 100000; 10 entries allow 100080.
size_t documentSymbolLimit(size_t entryCount) { return 8 * entryCount + 100000; }

namespace {

DocumentSymbol symbolOf(const compiler::SemanticSourceEntry& e) {
  DocumentSymbol s;
  s.Name = e.Name;
  s.Detail = displayKind(e.KindId);
  s.Kind = symbolKindForSemanticKind(e.KindId);
  s.Range = RangeFromSourceRange(e.TokenRange);
  s.SelectionRange = s.Range;
  return s;
}

struct outline {
  const std::vector<compiler::SemanticSourceEntry>& entries;
  // A repeated identifier keeps its last entry here, and every symbol with that identifier is
  // drawn from that entry.
  std::unordered_map<std::string_view, size_t> byID;                  // identifier -> its last entry
  std::unordered_map<std::string_view, std::vector<size_t>> children;  // parent identifier -> entries
  std::unordered_map<std::string_view, size_t> sizes;                 // identifier -> symbols in its subtree
  // Identifiers whose children were already attached; consulted only when expandOnce is set.
  std::unordered_set<std::string_view> expanded;
  bool expandOnce = false;

  const std::vector<size_t>* childrenOf(std::string_view id) const {
    const auto it = children.find(id);
    return it == children.end() ? nullptr : &it->second;
  }

  // The number of symbols an identifier's subtree shows, saturated at `cap`.
  // Identifiers nest strictly (a child's identifier holds its parent's), so
  // the recursion is as deep as the nesting of declarations.
  size_t subtreeSize(std::string_view id, size_t cap) {
    // Sizes are memoized per identifier, so a shared subtree is walked once. The stored value is
    // saturated at the cap of its first call, and sourceEntriesToDocumentSymbols always passes the
    // same cap.
    if (const auto it = sizes.find(id); it != sizes.end()) return it->second;
    size_t n = 1;
    if (const auto* list = childrenOf(id)) {
      for (const size_t c : *list) {
        n += subtreeSize(entries[c].SemanticID, cap);
        // Stopping at the cap bounds the work on a huge tree: with cap 100001 the loop ends as
        // soon as the count reaches it.
        if (n >= cap) {
          n = cap;
          break;
        }
      }
    }
    sizes.emplace(id, n);
    return n;
  }

  DocumentSymbol attach(size_t entry) {
    const std::string_view id = entries[entry].SemanticID;
    DocumentSymbol s = symbolOf(entries[byID.at(id)]);
    // Once expandOnce is set, only the first attach of an identifier gets its children, and later
    // ones become leaves, which bounds the tree's size.
    if (expandOnce && !expanded.insert(id).second) return s;
    if (const auto* list = childrenOf(id)) {
      s.Children.reserve(list->size());
      for (const size_t c : *list) s.Children.push_back(attach(c));
      // The stable sort keeps children with equal position and name in entry order.
      std::stable_sort(s.Children.begin(), s.Children.end(), symbolBefore);
    }
    return s;
  }
};

}  // namespace

std::vector<DocumentSymbol> sourceEntriesToDocumentSymbols(const std::vector<compiler::SemanticSourceEntry>& entries) {
  outline o{entries, {}, {}, {}, {}, false};
  std::vector<size_t> roots;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // An entry with a parent identifier is reached only through that parent; if no root leads to
    // it, it is not in the result.
    if (!e.ParentSemanticID.empty()) {
      o.children[e.ParentSemanticID].push_back(i);
    } else {
      roots.push_back(i);
    }
    o.byID.insert_or_assign(e.SemanticID, i);
  }
  std::stable_sort(roots.begin(), roots.end(),
                   [&](size_t a, size_t b) { return sourceEntryBefore(entries[a], entries[b]); });

  // The subtree sizes of the roots are summed against the limit before building. When the sum
  // passes it, the build switches to expanding each identifier once.
  const size_t limit = documentSymbolLimit(entries.size());
  size_t total = 0;
  for (const size_t r : roots) {
    // A cap of limit + 1 lets a saturated subtree alone push the total past the limit.
    total += o.subtreeSize(entries[r].SemanticID, limit + 1);
    if (total > limit) {
      o.expandOnce = true;
      break;
    }
  }

  std::vector<DocumentSymbol> out;
  out.reserve(roots.size());
  for (const size_t r : roots) out.push_back(o.attach(r));
  return out;
}

WorkspaceSymbol sourceEntryToWorkspaceSymbol(const compiler::SemanticSourceEntry& e,
                                             const std::map<std::string, std::string>& pathToURI) {
  WorkspaceSymbol s;
  s.Name = e.Name;
  s.Detail = displayKind(e.KindId);
  s.Kind = symbolKindForSemanticKind(e.KindId);
  s.Location = locationFromEntry(e, pathToURI);
  s.ContainerName = e.ContainerContext;
  // Data keeps the entry's identity, parent identifier included, next to the protocol fields.
  s.Data = {
      {"semanticId", e.SemanticID}, {"parentSemanticId", e.ParentSemanticID}, {"kind", e.Kind},
      {"context", e.ContainerContext}, {"name", e.Name},
  };
  return s;
}

std::optional<std::vector<WorkspaceSymbol>> WorkspaceSymbols(const WorkspaceIndex& workspace,
                                                             std::string_view query) {
  // No sources and no matches both give nullopt; workspaceSymbolZeroReason tells the two apart.
  if (workspace.NoSources()) return std::nullopt;
  const auto entries = workspace.Index().SymbolsForWorkspace(query);
  if (entries.empty()) return std::nullopt;
  std::vector<WorkspaceSymbol> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(sourceEntryToWorkspaceSymbol(e, workspace.PathToURI));
  return out;
}

std::string workspaceSymbolZeroReason(const WorkspaceIndex& workspace, std::string_view query) {
  if (workspace.NoSources()) return kNoWorkspaceModel;
  // A query of only whitespace counts as empty and gets the no-symbols reason.
  if (!text::trimSpace(query).empty()) return "no matching symbols";
  return "no symbols in workspace";
}

void writeDocumentSymbol(json::Writer& w, const DocumentSymbol& s) {
  w.beginObject();
  w.member("name", s.Name);
  if (!s.Detail.empty()) w.member("detail", s.Detail);
  w.member("kind", s.Kind);
  w.key("range");
  writeRange(w, s.Range);
  w.key("selectionRange");
  writeRange(w, s.SelectionRange);
  // Children are written recursively, and a leaf has no "children" member at all.
  if (!s.Children.empty()) {
    w.key("children");
    w.beginArray();
    for (const auto& c : s.Children) writeDocumentSymbol(w, c);
    w.endArray();
  }
  w.endObject();
}

void writeWorkspaceSymbol(json::Writer& w, const WorkspaceSymbol& s) {
  w.beginObject();
  w.member("name", s.Name);
  if (!s.Detail.empty()) w.member("detail", s.Detail);
  w.member("kind", s.Kind);
  w.key("location");
  writeLocation(w, s.Location);
  if (!s.ContainerName.empty()) w.member("containerName", s.ContainerName);
  if (!s.Data.empty()) {
    w.key("data");
    w.beginObject();
    for (const auto& [k, v] : s.Data) w.member(k, v);
    w.endObject();
  }
  w.endObject();
}

}  // namespace kiv::lsp
