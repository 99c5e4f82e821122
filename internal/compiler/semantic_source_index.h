// The semantic source index: every declaration of a set of sources (contexts,
// shapes, measures, actors, events, effects, policies, capabilities, and in
// each capability its intents, outcomes, rules, lifecycle and lifecycle
// steps) with the exact range of its name and a stable semantic identifier,
// and every use of such a declaration that could be linked to it. The editor
// asks it for the entry under a position, the declaration a position leads
// to, the uses of a declaration, the declarations of a document and the
// declarations whose names fit a search text.
//
// An index is a pure function of its sources (paths and texts): it is built
// once by `NewSemanticSourceIndex`, never changed, and may be read by any
// number of threads. It owns its sources, so an index built for
// byte-identical sources may be reused.
//
// Positions count lines and columns from 1 as the lexer does: a column counts
// code points (an invalid byte counting one).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/compiler.h"
#include "internal/diagnostic/diagnostic.h"
#include "internal/lexer/lexer.h"

namespace kiv::compiler {

// A range on one line: `EndLine` equals `Line`, `EndColumn` is one past the
// last column covered.
struct SemanticSourceRange {
  std::string File;
  int64_t Line = 0;
  int64_t Column = 0;
  int64_t EndLine = 0;
  int64_t EndColumn = 0;

  bool operator==(const SemanticSourceRange&) const = default;
};

inline constexpr std::string_view kRoleDeclaration = "declaration";
inline constexpr std::string_view kRoleReference = "reference";

// One declaration or one linked use.
//
// A semantic identifier is the kind, the context part, the parent identifier
// and the name joined by "|": shape|default||Customer,
// outcome|Billing|capability|Billing||Invoice|Paid. A reference carries the
// identifier of the declaration it is linked to as both `SemanticID` and
// `TargetSemanticID`.
struct SemanticSourceEntry {
  std::string File;
  SemanticSourceRange Range;       // one character at the construct's first token
  SemanticSourceRange TokenRange;  // the name's word
  std::string Name;
  std::string DisplayName;  // always equal to Name
  std::string Kind;
  std::string Role;  // "declaration" or "reference"
  std::string SemanticID;
  std::string TargetSemanticID;  // references only
  std::string ParentSemanticID;
  std::string ContainerContext;
  std::optional<SemanticSourceRange> DeclarationLocation;  // references: the declaration's TokenRange
  std::string Reason;  // never set
  // Whether TokenRange is the name's own word; false when the name was not
  // written on its line and TokenRange is the one character at the position.
  bool NameFound = false;

  bool operator==(const SemanticSourceEntry&) const = default;
};

// One use found by the reference search, or (as DefinitionLocation) the
// declaration a position resolves to: the kind of the declaration, the name
// as written, the context in which it stands and its position.
struct ReferenceLocation {
  std::string Kind;
  std::string Name;
  std::string Context;
  diagnostic::Span Span;

  bool operator==(const ReferenceLocation&) const = default;
};
using DefinitionLocation = ReferenceLocation;

// The kinds of entries, in the order of their kind words below.
enum class entryKind : uint8_t {
  Context,
  Shape,
  Measure,
  Actor,
  Event,
  Effect,
  Policy,
  Capability,
  Intent,
  Outcome,
  Rule,
  Lifecycle,
  LifecycleStep,
};
std::string_view entryKindWord(entryKind kind);

class SemanticSourceIndex {
 public:
  SemanticSourceIndex();
  ~SemanticSourceIndex();
  SemanticSourceIndex(SemanticSourceIndex&&) noexcept;
  SemanticSourceIndex& operator=(SemanticSourceIndex&&) noexcept;
  SemanticSourceIndex(const SemanticSourceIndex&) = delete;
  SemanticSourceIndex& operator=(const SemanticSourceIndex&) = delete;

  // The entry whose name covers the position (the column just after a name
  // still counts); the narrowest wins, a reference before a declaration, and
  // a reference whose name was not found on its line after every entry whose
  // name was.
  std::optional<SemanticSourceEntry> EntryAtPosition(std::string_view file, int64_t line, int64_t column) const;
  // The declaration the entry under the position stands for: a declaration
  // itself (none for an intent), a reference's linked declaration.
  std::optional<SemanticSourceEntry> DefinitionForPosition(std::string_view file, int64_t line,
                                                           int64_t column) const;
  // Optionally the declaration, then every reference linked to it, in entry
  // order.
  std::vector<SemanticSourceEntry> ReferencesForPosition(std::string_view file, int64_t line, int64_t column,
                                                         bool includeDeclaration) const;
  // The declarations whose names fit the query (trimmed, lower-cased; a
  // substring or the query's characters in order), in entry order.
  std::vector<SemanticSourceEntry> SymbolsForWorkspace(std::string_view query) const;
  // The declarations of one file, in entry order.
  std::vector<SemanticSourceEntry> SymbolsForDocument(std::string_view file) const;
  // The declaration stored under a semantic identifier (the last declared
  // when several share it).
  std::optional<SemanticSourceEntry> Declaration(std::string_view semanticID) const;
  // Every entry in entry order: file, line and column of the name, then the
  // semantic identifier.
  std::vector<SemanticSourceEntry> Entries() const;
  // A text for every use that no declaration takes (once for each search
  // that found it) and for every capability rule with an expression, sorted
  // bytewise, repeats kept.
  std::vector<std::string> UnsupportedReasons() const;

  size_t size() const;
  // The sources the index was built from, as handed in.
  const std::vector<SourceFile>& Sources() const;

  struct Data;

 private:
  friend SemanticSourceIndex NewSemanticSourceIndex(std::vector<SourceFile> sources);
  std::unique_ptr<Data> d_;
};

// Builds the index of a set of sources (in any order). Never fails: sources
// with errors contribute what the parser made of them.
SemanticSourceIndex NewSemanticSourceIndex(std::vector<SourceFile> sources);

// Whether the query's characters occur in the candidate, as a substring or in
// order; both already lower-cased.
bool fuzzySourceMatch(std::string_view query, std::string_view candidate);

// The word under a position of the first source with the path.
std::optional<std::string> TokenTextAt(const std::vector<SourceFile>& sources, std::string_view path, int64_t line,
                                       int64_t column);
// The declaration the word under a position names.
std::optional<DefinitionLocation> DefinitionAt(const std::vector<SourceFile>& sources, std::string_view path,
                                               int64_t line, int64_t column);
// Every use of the declaration under a position (and the declaration itself
// when asked), one per position, ordered by file, line and column.
std::vector<ReferenceLocation> ReferencesAt(const std::vector<SourceFile>& sources, std::string_view path,
                                            int64_t line, int64_t column, bool includeDeclaration);

// ---------------------------------------------------------------------------
// Building blocks shared by the index build and the single lookups above.

// The tokens of one source and, per line, the first token on it.
struct sourceTokens {
  lexer::Tokens tokens;
  std::vector<uint32_t> lineStart;  // tokens of line l: [lineStart[l], lineStart[l + 1])

  // The token range of a line (empty for a line the text does not have).
  std::pair<uint32_t, uint32_t> line(int64_t l) const;
};
sourceTokens lexSource(std::string_view text);

// What a declaration or use is known by when uses are matched to it: its
// kind, its name and its context. Contexts are matched by name alone (ctx is
// kNoCtx).
struct targetKey {
  entryKind kind = entryKind::Shape;
  NameId name = kNoName;
  CtxId ctx = kNoCtx;

  bool operator==(const targetKey&) const = default;
};
struct targetKeyHash {
  size_t operator()(const targetKey& k) const noexcept {
    return pairHash{}(pairKey(k.name, k.ctx) ^ (uint64_t{static_cast<uint8_t>(k.kind)} << 59));
  }
};

// The declaration a word resolves to.
struct definitionTarget {
  targetKey key;
  std::string_view name;
  diagnostic::Pos pos;
  const ast::ContextDecl* context = nullptr;  // for a context: its declaration
};

// One use of a declaration found in the syntax tree, and the target it
// matches.
struct useSite {
  targetKey key;
  std::string_view name;        // as written
  std::string_view holderName;  // a type use: the name of the field, case, event or outcome holding it
  diagnostic::Pos pos;          // the first token of the element holding the use
  CtxId ctx = kNoCtx;           // the context the use stands in
  uint32_t holder = kNone;      // outcome and lifecycle uses: the capability whose member is named
  entryKind kind = entryKind::Shape;

  static constexpr uint32_t kNone = 0xFFFFFFFFu;
};

// One parse of a set of sources, a quiet compiler state over it, the tokens
// of each source and the per-file tables of the position lookups.
struct sourceWorkspace {
  explicit sourceWorkspace(const std::vector<SourceFile>& sources);

  const std::vector<SourceFile>& sources;
  diagnostic::Bag bag;  // findings are dropped
  std::unique_ptr<compiler> state;
  const ast::Program& program() const { return state->program; }

  std::vector<sourceTokens> tokens;  // per source, in the caller's order
  std::unordered_map<std::string_view, uint32_t> firstSource;  // path -> first source with it (words)
  std::unordered_map<std::string_view, uint32_t> lastSource;   // path -> last source with it (name ranges)
  std::vector<CtxId> rawContext;  // the node of each ast::ContextRef as written (no "default" folding)

  // Capabilities and context declarations of each path by first line
  // (stable in program order).
  std::unordered_map<std::string_view, std::vector<std::pair<uint32_t, uint32_t>>> capabilityLines;
  std::unordered_map<std::string_view, std::vector<std::pair<uint32_t, uint32_t>>> contextLines;
  // (capability, name) -> its first outcome of that name.
  std::unordered_map<uint64_t, uint32_t, pairHash> firstOutcome;
  // context name (its node) -> its first declaration.
  std::unordered_map<CtxId, uint32_t> firstContextDecl;

  std::string_view path(diagnostic::Pos pos) const { return program().fileName(pos.File); }
  const sourceTokens* wordSource(std::string_view path) const;
  const sourceTokens* nameSource(std::string_view path) const;
  CtxId ctxOf(ast::ContextRef ref) const { return state->contextOf(ref); }
  NameId nameId(std::string_view s) { return state->names.intern(s); }
  const ast::OutcomeDecl* outcomeOf(uint32_t capability, std::string_view name) const;
  std::string_view lifecycleName(const ast::CapabilityDecl& capability) const;
};

// A name range and whether the name was found as a word.
struct nameRangeResult {
  uint32_t line = 0, column = 0, endColumn = 0;
  bool found = false;
};
// The range of the word that spells `name` near `pos` (on its line, first at
// or after its column, else anywhere on the line), never the word of
// `holderName` there; else the one character at `pos`.
nameRangeResult nameRange(const sourceWorkspace& ws, diagnostic::Pos pos, std::string_view name,
                          std::string_view holderName = {});

// The index of the word under a position in a token list, when there is one.
std::optional<uint32_t> wordAt(const sourceTokens& tokens, int64_t line, int64_t column);
// The capability (index) and context in force at a line of a file.
std::optional<uint32_t> capabilityAt(const sourceWorkspace& ws, std::string_view path, int64_t line);
CtxId contextAt(const sourceWorkspace& ws, std::string_view path, int64_t line);
// The declaration the word under a position names.
std::optional<definitionTarget> definitionAt(sourceWorkspace& ws, std::string_view path, int64_t line,
                                             int64_t column);
// Every use in the program, in walk order, each with the target it matches
// (a recovery action may match two).
void collectUses(sourceWorkspace& ws, std::vector<useSite>& out);

}  // namespace kiv::compiler
