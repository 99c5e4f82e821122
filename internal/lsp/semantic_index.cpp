/*
 * Turns compiler index entries into protocol symbol kinds, ranges and locations, and keeps a built
 * index for reuse. SemanticIndexCache holds the last indexedSources and hands it back while the
 * gathered sources stay equal. Each indexedSources computes its summary once, at construction, and
 * lexes a file's tokens on its first TokenTextAt, caching them under a lock.
 * BuildSemanticSourceIndex connects the workspace host to the cache. documentPositionOf and
 * TokenAt resolve a request's URI and position against that index.
 */
#include "internal/lsp/semantic_index.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kiv::lsp {

int64_t symbolKindForSemanticKind(compiler::entryKind kind) {
  using compiler::entryKind;
  switch (kind) {
    case entryKind::Context: return symbolKindNamespace;
    case entryKind::Capability: return symbolKindClass;
    case entryKind::Intent:
    case entryKind::LifecycleStep: return symbolKindMethod;
    case entryKind::Rule:
    case entryKind::Policy: return symbolKindProperty;
    case entryKind::Lifecycle: return symbolKindInterface;
    case entryKind::Effect: return symbolKindFunction;
    case entryKind::Shape:
    case entryKind::Measure: return symbolKindStruct;
    case entryKind::Event:
    case entryKind::Outcome: return symbolKindEvent;
    // Actor breaks out of the switch and takes the Object kind below.
    case entryKind::Actor: break;
  }
  return symbolKindObject;
}

std::string upperFirst(std::string_view text) {
  std::string out(text);
  // Only ASCII a to z is changed: "rule" becomes "Rule", and an empty text stays empty.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string displayKind(compiler::entryKind kind) {
  if (kind == compiler::entryKind::LifecycleStep) return "Lifecycle Step";
  return upperFirst(compiler::entryKindWord(kind));
}

Range RangeFromSourceRange(const compiler::SemanticSourceRange& r) {
  Range out;
  out.Start.Line = std::max<int64_t>(r.Line - 1, 0);
  out.Start.Character = std::max<int64_t>(r.Column - 1, 0);
  out.End.Line = std::max<int64_t>(r.EndLine - 1, out.Start.Line);
  out.End.Character = r.EndColumn - 1 > out.Start.Character ? r.EndColumn - 1 : out.Start.Character + 1;
  return out;
}

Location locationFromEntry(const compiler::SemanticSourceEntry& entry,
                           const std::map<std::string, std::string>& pathToURI) {
  Location out;
  const auto it = pathToURI.find(entry.File);
  // A file missing from the workspace map falls back to the URI made from its path.
  out.URI = it != pathToURI.end() ? it->second : pathToFileURI(entry.File);
  out.Range = RangeFromSourceRange(entry.TokenRange);
  return out;
}

IndexSummary summarizeIndex(const compiler::SemanticSourceIndex& index) {
  IndexSummary s;
  const auto& sources = index.Sources();
  s.SourceCount = static_cast<int64_t>(sources.size());
  // Every declaration lies in one of the sources, so the declarations of
  // each path, one file at a time, count them all without copying every
  // entry at once; the other entries are the references.
  std::set<std::string_view> counted;
  for (const auto& source : sources) {
    const std::string& path = source.Path;
    // A path that occurs in more than one source is counted once. The set holds views into the
    // sources, which outlive the loop.
    if (!counted.insert(path).second) continue;
    const auto n = static_cast<int64_t>(index.SymbolsForDocument(path).size());
    if (n > 0) s.PerFileSymbols.emplace(path, n);
    s.DeclarationCount += n;
  }
  s.ReferenceCount = static_cast<int64_t>(index.size()) - s.DeclarationCount;
  s.UnsupportedReasons = index.UnsupportedReasons();
  return s;
}

indexedSources::indexedSources(compiler::SemanticSourceIndex index)
    : index_(std::move(index)), summary_(summarizeIndex(index_)) {}

std::optional<std::string> indexedSources::TokenTextAt(std::string_view path, int64_t line, int64_t column) const {
  std::shared_ptr<const compiler::sourceTokens> tokens;
  {
    // Only the cache lookup is done under the lock; lexing below happens outside it, so other
    // lookups are not held up while a file is lexed.
    std::lock_guard<std::mutex> lock(tokensMu_);
    const auto it = tokens_.find(std::string(path));
    if (it != tokens_.end()) tokens = it->second;
  }
  if (!tokens) {
    const auto& sources = Sources();
    const auto source = std::find_if(sources.begin(), sources.end(),
                                     [&](const compiler::SourceFile& s) { return s.Path == path; });
    if (source == sources.end()) return std::nullopt;
    // The tokens view the index's own copy of the text, which lives as
    // long as this record.
    tokens = std::make_shared<const compiler::sourceTokens>(compiler::lexSource(source->Text));
    std::lock_guard<std::mutex> lock(tokensMu_);
    // If another thread stored tokens for this path in the meantime, try_emplace keeps those, and
    // this call goes on with its own copy.
    tokens_.try_emplace(std::string(path), tokens);
  }
  // wordAt gives the index of a token, and the word's text is sliced from the token list.
  const auto index = compiler::wordAt(*tokens, line, column);
  if (!index) return std::nullopt;
  return std::string(tokens->tokens.text(tokens->tokens[*index]));
}

namespace {

// Order counts: the same files in a different order compare unequal and cause a rebuild.
bool sameSources(const std::vector<compiler::SourceFile>& a, const std::vector<compiler::SourceFile>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Path != b[i].Path || a[i].Text != b[i].Text) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const indexedSources> SemanticIndexCache::IndexFor(std::vector<compiler::SourceFile> sources) {
  std::shared_ptr<const indexedSources> last;
  {
    std::lock_guard<std::mutex> lock(mu_);
    last = last_;
  }
  // The comparison runs outside the lock on the copied pointer, which keeps that index alive even
  // if another thread replaces last_ meanwhile.
  if (last && sameSources(last->Sources(), sources)) return last;
  // Dropped first, so an old index and its replacement are never both held
  // here while the new one is built.
  last.reset();
  {
    std::lock_guard<std::mutex> lock(mu_);
    last_.reset();
  }
  auto made = std::make_shared<const indexedSources>(compiler::NewSemanticSourceIndex(std::move(sources)));
  std::lock_guard<std::mutex> lock(mu_);
  // Whatever another thread stored in the meantime is replaced; the caller still gets the index
  // built here.
  last_ = made;
  return made;
}

WorkspaceIndex BuildSemanticSourceIndex(const WorkspaceHost& host, SemanticIndexCache& cache) {
  WorkspaceSourceSet set = WorkspaceSources(host);
  WorkspaceIndex out;
  out.Indexed = cache.IndexFor(std::move(set.Sources));
  out.PathToURI = std::move(set.PathToURI);
  return out;
}

documentPosition documentPositionOf(const textDocumentPositionParams& request) {
  documentPosition out;
  out.URI = request.TextDocument.URI;
  out.Position = request.Position;
  out.Path = sourcePathForURI(out.URI);
  const auto line = sourceCoordinate(out.Position.Line);
  const auto column = sourceCoordinate(out.Position.Character);
  // At is set only when both coordinates convert, so a negative or huge line or character leaves
  // the request on no symbol.
  if (line && column) out.At = sourcePosition{*line, *column};
  return out;
}

std::string TokenAt(const WorkspaceIndex& workspace, const documentPosition& at) {
  if (!at.Path || !at.At) return "";
  return workspace.Indexed->TokenTextAt(*at.Path, at.At->Line, at.At->Column).value_or("");
}

}  // namespace kiv::lsp
