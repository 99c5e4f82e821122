// What the semantic source index is built from: one parse of a set of
// sources with its symbol table, the tokens of each source, the tables of
// the position lookups, and the declaration and use records that the index
// build, the definition lookup and the reference search share. The index
// resolves names with the table's quiet lookups and reports nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/semantic_source_index.h"
#include "internal/compiler/symbols.h"
#include "internal/diagnostic/diagnostic.h"

namespace kiv::compiler {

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

// One parse of a set of sources, its symbol table, the tokens of each source
// and the per-file tables of the position lookups.
struct sourceWorkspace {
  explicit sourceWorkspace(const std::vector<SourceFile>& sources);

  const std::vector<SourceFile>& sources;
  std::unique_ptr<SymbolTable> table;
  const ast::Program& program() const { return table->program; }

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
  CtxId ctxOf(ast::ContextRef ref) const { return table->contextOf(ref); }
  // The id of a name: the table's id of a name it knows, else one of the
  // workspace's own, numbered after the table's.
  NameId nameId(std::string_view s);
  Interner ownNames;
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
