/*
 * Builds the answer to a symbol inspection at one document position and writes it as JSON. Inspect
 * sets the request fields before any check, so every answer echoes the position. It then looks up
 * the index entry under the position, followed by that entry's definition and references, all
 * through the workspace index, and fills one SymbolInspection. writeSymbolInspection then emits
 * that record.
 */
#include "internal/lsp/inspect.h"

#include <utility>

#include "internal/json/writer.h"

namespace kiv::lsp {

InspectAnswer Inspect(const WorkspaceIndex& workspace, const documentPosition& at) {
  InspectAnswer out;
  SymbolInspection& s = out.Inspection;
  s.URI = at.URI;
  s.Line = at.Position.Line;
  s.Column = at.Position.Character;
  // Both failures before the lookup set only the answer's reason; the record's own Reason stays
  // empty.
  if (!at.Path) {
    out.Reason = kInvalidFileURI;
    return out;
  }
  if (workspace.NoSources()) {
    out.Reason = kNoWorkspaceModel;
    return out;
  }
  std::optional<compiler::SemanticSourceEntry> entry;
  if (at.At) {
    s.Token = TokenAt(workspace, at);
    entry = workspace.Index().EntryAtPosition(*at.Path, at.At->Line, at.At->Column);
  }
  if (!entry) {
    s.Reason = kNoSemanticSymbol;
    out.Reason = kNoSemanticSymbol;
    return out;
  }
  const std::string& path = *at.Path;
  // Dereferencing At is sound here because entry is only set when At is present.
  const sourcePosition& p = *at.At;
  const auto definition = workspace.Index().DefinitionForPosition(path, p.Line, p.Column);
  // ReferencesWithReason passes includeDeclaration in this same argument slot, so true here takes
  // the declaration in with the references and the count includes it.
  const auto references = workspace.Index().ReferencesForPosition(path, p.Line, p.Column, true);
  s.Kind = displayKind(entry->KindId) + upperFirst(entry->Role);
  s.SymbolIdentity = std::map<std::string, std::string>{
      {"semanticId", entry->SemanticID},
      {"kind", entry->Kind},
      {"name", entry->Name},
      {"context", entry->ContainerContext},
  };
  s.ReferenceCount = static_cast<int64_t>(references.size());
  if (definition) s.Definition = locationFromEntry(*definition, workspace.PathToURI);
  return out;
}

void writeSymbolInspection(json::Writer& w, const SymbolInspection& s) {
  w.beginObject();
  w.member("uri", s.URI);
  w.member("line", s.Line);
  w.member("column", s.Column);
  if (!s.Token.empty()) w.member("token", s.Token);
  if (!s.Kind.empty()) w.member("kind", s.Kind);
  if (s.SymbolIdentity) {
    w.key("symbolIdentity");
    w.beginObject();
    for (const auto& [k, v] : *s.SymbolIdentity) w.member(k, v);
    w.endObject();
  }
  if (s.Definition) {
    w.key("definition");
    writeLocation(w, *s.Definition);
  }
  w.member("referenceCount", s.ReferenceCount);
  if (!s.Reason.empty()) w.member("reason", s.Reason);
  w.endObject();
}

}  // namespace kiv::lsp
