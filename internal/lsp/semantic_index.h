// The semantic source index of the workspace as the navigation requests see
// it: gathered sources, the index built from them (reused while the sources
// stay byte for byte the same), the summary written to the event log, and
// the conversions of index entries into protocol ranges and locations.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/compiler/semantic_source_index.h"
#include "internal/lsp/protocol.h"
#include "internal/lsp/validator.h"
#include "internal/lsp/workspace.h"

namespace kiv::lsp {

// Protocol symbol kinds.
inline constexpr int64_t symbolKindNamespace = 3;
inline constexpr int64_t symbolKindClass = 5;
inline constexpr int64_t symbolKindMethod = 6;
inline constexpr int64_t symbolKindProperty = 7;
inline constexpr int64_t symbolKindInterface = 11;
inline constexpr int64_t symbolKindFunction = 12;
inline constexpr int64_t symbolKindObject = 19;
inline constexpr int64_t symbolKindStruct = 23;
inline constexpr int64_t symbolKindEvent = 24;

// The protocol symbol kind of an index kind (context -> Namespace, ...);
// Object for an actor.
int64_t symbolKindForSemanticKind(compiler::entryKind kind);
// "Lifecycle Step" for a lifecycle step, otherwise the kind's word with its
// first letter in upper case.
std::string displayKind(compiler::entryKind kind);
// The text with its first letter (ASCII) in upper case.
std::string upperFirst(std::string_view text);

// The protocol range of a 1-based index range: 0-based, never negative,
// never ending before it starts, and never empty.
Range RangeFromSourceRange(const compiler::SemanticSourceRange& range);
// The location of an entry's name: the URI its file is known under in the
// workspace, else the "file" URI of the path.
Location locationFromEntry(const compiler::SemanticSourceEntry& entry,
                           const std::map<std::string, std::string>& pathToURI);

// What the event log says about one index.
struct IndexSummary {
  int64_t SourceCount = 0;
  int64_t DeclarationCount = 0;
  int64_t ReferenceCount = 0;
  std::map<std::string, int64_t> PerFileSymbols;  // path -> declarations, files with any
  std::vector<std::string> UnsupportedReasons;     // sorted bytewise, repeats kept
};
IndexSummary summarizeIndex(const compiler::SemanticSourceIndex& index);

// One built index with what is derived from it alone, shared by the
// requests that see the same sources. Immutable once made, except the
// tokens of each file, made on first use under their own lock.
class indexedSources {
 public:
  explicit indexedSources(compiler::SemanticSourceIndex index);

  const compiler::SemanticSourceIndex& Index() const { return index_; }
  const std::vector<compiler::SourceFile>& Sources() const { return index_.Sources(); }
  const IndexSummary& Summary() const { return summary_; }

  // The word under a 1-based position of the first source with the path, as
  // compiler::TokenTextAt finds it; nothing when there is none.
  std::optional<std::string> TokenTextAt(std::string_view path, int64_t line, int64_t column) const;

 private:
  compiler::SemanticSourceIndex index_;
  IndexSummary summary_;
  mutable std::mutex tokensMu_;
  mutable std::unordered_map<std::string, std::shared_ptr<const compiler::sourceTokens>> tokens_;
};

// The workspace as one request sees it: the index of its sources and the
// URI of each source path.
struct WorkspaceIndex {
  std::shared_ptr<const indexedSources> Indexed;  // never null
  std::map<std::string, std::string> PathToURI;

  const compiler::SemanticSourceIndex& Index() const { return Indexed->Index(); }
  const std::vector<compiler::SourceFile>& Sources() const { return Indexed->Sources(); }
  bool NoSources() const { return Sources().empty(); }
};

// Keeps the last index with the sources it was built from; sources that
// compare equal (same paths and texts, in the same order) get it again.
// Any thread may call it.
class SemanticIndexCache {
 public:
  std::shared_ptr<const indexedSources> IndexFor(std::vector<compiler::SourceFile> sources);

 private:
  std::mutex mu_;
  std::shared_ptr<const indexedSources> last_;
};

// WorkspaceSources of the host, then the index of those sources.
WorkspaceIndex BuildSemanticSourceIndex(const WorkspaceHost& host, SemanticIndexCache& cache);

// 1-based source coordinates, as the index counts them.
struct sourcePosition {
  int64_t Line = 0;
  int64_t Column = 0;
};

// Reasons the navigation requests give: a document URI that names no file,
// and a workspace without sources.
inline constexpr const char* kInvalidFileURI = "invalid file URI";
inline constexpr const char* kNoWorkspaceModel = "no compiled workspace model";

// A request's place in a document, resolved once for the index: the URI and
// the protocol position as sent, the source path of the URI and the source
// coordinates of the position.
struct documentPosition {
  std::string URI;
  lsp::Position Position;
  std::optional<std::string> Path;   // absent: the URI names no file (kInvalidFileURI)
  std::optional<sourcePosition> At;  // absent: a position no source can have, on no symbol
};
documentPosition documentPositionOf(const textDocumentPositionParams& request);

// The token under a request's position, for the event log; "" when the URI
// gives no path or there is no word there.
std::string TokenAt(const WorkspaceIndex& workspace, const documentPosition& at);

}  // namespace kiv::lsp
