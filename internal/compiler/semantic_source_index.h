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
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/source_file.h"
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
  entryKind KindId = entryKind::Context;  // the kind Kind spells
  std::string Role;                       // "declaration" or "reference"
  bool IsReference = false;               // the role Role spells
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

// The tokens of one source and, per line, the first token on it.
struct sourceTokens {
  lexer::Tokens tokens;
  std::vector<uint32_t> lineStart;  // tokens of line l: [lineStart[l], lineStart[l + 1])

  // The token range of a line (empty for a line the text does not have).
  std::pair<uint32_t, uint32_t> line(int64_t l) const;
};
sourceTokens lexSource(std::string_view text);

// The index of the word under a position in a token list, when there is one.
std::optional<uint32_t> wordAt(const sourceTokens& tokens, int64_t line, int64_t column);

}  // namespace kiv::compiler
