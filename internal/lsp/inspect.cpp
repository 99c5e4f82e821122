#include "internal/lsp/inspect.h"

#include <utility>

#include "internal/json/writer.h"

namespace kiv::lsp {

InspectAnswer Inspect(const WorkspaceIndex& workspace, const std::string& uri, const Position& position) {
  InspectAnswer out;
  SymbolInspection& s = out.Inspection;
  s.URI = uri;
  s.Line = position.Line;
  s.Column = position.Character;
  const auto path = sourcePathForURI(uri);
  if (!path) {
    out.Reason = "invalid file URI";
    return out;
  }
  if (workspace.NoSources()) {
    out.Reason = "no compiled workspace model";
    return out;
  }
  const auto at = sourcePositionOf(position);
  std::optional<compiler::SemanticSourceEntry> entry;
  if (at) {
    s.Token = workspace.Indexed->TokenTextAt(*path, at->Line, at->Column).value_or("");
    entry = workspace.Index().EntryAtPosition(*path, at->Line, at->Column);
  }
  if (!entry) {
    s.Reason = kNoSemanticSymbol;
    out.Reason = kNoSemanticSymbol;
    return out;
  }
  const auto definition = workspace.Index().DefinitionForPosition(*path, at->Line, at->Column);
  const auto references = workspace.Index().ReferencesForPosition(*path, at->Line, at->Column, true);
  s.Kind = displayKind(entry->Kind) + upperFirst(entry->Role);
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
