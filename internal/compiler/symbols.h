// The symbol table of one compilation: the merged syntax tree, its names
// interned to dense ids, the tree of context names, the declared contexts
// and dependencies, every registered declaration, and the compilation's
// language version. It is built once, by `indexProgram`, which reports what
// indexing finds; after that it is only read. Every lookup here is quiet: it
// reports nothing and records nothing (the checks record the uses they make
// themselves, see checker.h).
//
// Names are held once: every name is a view of the source (or of the syntax
// tree's arena) interned to a `NameId`; contexts are nodes of a tree of name
// segments (`CtxId`), spelled out only where a text is written. Tables are
// hash maps keyed by these ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/id_map.h"
#include "internal/diagnostic/diagnostic.h"

namespace kiv::compiler {

// The context of declarations outside every context, and the name that
// stands for it.
inline constexpr std::string_view kDefaultContextName = "default";

// The seven symbol kinds.
enum class SymbolKind : uint8_t { Shape, Measure, Actor, Event, Effect, Policy, Capability };
inline constexpr int kSymbolKinds = 7;
std::string_view kindWord(SymbolKind kind);

using NameId = uint32_t;
using CtxId = uint32_t;
inline constexpr CtxId kNoCtx = 0xFFFFFFFFu;
inline constexpr NameId kNoName = 0xFFFFFFFFu;

// Key hashing for the id-keyed tables.
struct pairHash {
  size_t operator()(uint64_t k) const noexcept {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<size_t>(k);
  }
};
inline uint64_t pairKey(uint32_t a, uint32_t b) { return (uint64_t{a} << 32) | b; }

// Texts interned to dense ids; the texts are views that must outlive the
// table (views of the sources, of the syntax tree's arena, or of literals).
class Interner {
 public:
  NameId intern(std::string_view s);
  // The id of a known text, or kNoName.
  NameId find(std::string_view s) const;
  std::string_view text(NameId id) const { return texts_[id]; }
  size_t size() const { return texts_.size(); }

 private:
  void grow();
  std::vector<std::string_view> texts_;
  std::vector<uint64_t> hashes_;
  std::vector<uint32_t> slots_;  // id + 1; 0 is empty
};

// One node of the tree of context names: a name is its parent's name, ".",
// and its segment (the segment alone under the root). Every context name
// that occurs (declared, a dependency's source or target, the context part
// of a qualified name) is one node; `Known` marks the contexts the
// compilation knows.
struct contextInfo {
  CtxId Parent = kNoCtx;  // the name up to its last "."
  NameId Segment = kNoName;
  uint32_t Depth = 0;     // segments in the name
  bool Known = false;
  diagnostic::Pos Span;   // where the context first became known
  CtxId KnownParent = kNoCtx;  // the declared parent: empty (kNoCtx) or a name
};

struct symbolInfo {
  SymbolKind Kind = SymbolKind::Shape;
  NameId Name = kNoName;
  CtxId Context = kNoCtx;
  bool Private = false;
  diagnostic::Pos Span;
  // The qualified name, folded so that equal texts give equal keys: the
  // context node of everything before its last "." and its last segment.
  CtxId FQNContext = kNoCtx;
  NameId FQNLast = kNoName;
  uint32_t Order = 0;                    // registration order
  uint32_t NextSameName = 0xFFFFFFFFu;   // next registered symbol of the same kind and name

  std::string_view visibility() const { return Private ? "private" : "public"; }
};

// What a name means in a context. A name found through a dependency names
// the dependency's target (`Through`), which the checks record as a use. A
// name not found says why, for the finding the checks make of it.
struct resolution {
  enum class miss : uint8_t {
    None,        // found, or an empty name (which nothing reports)
    Ambiguous,   // a bare name public in several dependencies
    Private,     // a bare name private in every dependency that has it
    Undefined,   // a bare name found nowhere
    Hidden,      // a qualified name of a dependency's private symbol (`Symbol`)
    Unreachable  // a qualified name of a context that is no dependency, and no
                 // dependency declares the name (`Symbol`)
  };
  const symbolInfo* Symbol = nullptr;
  bool Found = false;
  CtxId Through = kNoCtx;
  miss Miss = miss::None;
};

// The symbol table. Its members are public for reading; a `const
// SymbolTable&` is all that the checks, the IR builders and the semantic
// source index get.
struct SymbolTable {
  ast::Program program;
  std::string languageVersion;

  // --- names -----------------------------------------------------------------
  Interner names;
  std::vector<contextInfo> contextNodes;  // [0] is the root (no name)
  IdMap<CtxId> contextChildren;  // (parent, segment) -> node
  CtxId defaultContext = kNoCtx;
  std::vector<CtxId> contextOfRef;  // the node of each ast::ContextRef

  // --- contexts and dependencies -----------------------------------------------
  // Declared dependencies: per source, its targets in declaration order, and
  // the span of the last declaration of each pair.
  IdMap<diagnostic::Pos> dependencySpans;  // (source, target)
  IdMap<std::vector<CtxId>> dependencyTargets;

  // --- symbols -------------------------------------------------------------------
  std::vector<symbolInfo> symbols;  // every registered symbol
  // (context, kind, name) -> symbol: the first declaration in the context.
  IdMap<uint32_t> symbolsByContext;
  // (kind, folded qualified name) -> symbol: the last registered.
  IdMap<uint32_t> symbolsByFQN;
  // (kind, name) -> first registered symbol of that kind and name, and how
  // many there are; the rest chain through NextSameName.
  IdMap<std::pair<uint32_t, uint32_t>> symbolsByName;

  // The first declaration of each qualified name.
  IdMap<const ast::CapabilityDecl*> capabilities;
  IdMap<const ast::PolicyDecl*> policies;
  // The first shape declaration of each (context, name), for telling enum
  // shapes from record shapes.
  IdMap<const ast::ShapeDecl*> firstShapes;

  // Whether two sources share a path (only then may two declarations claim
  // one position).
  bool checkOwners = false;

  // --- positions -----------------------------------------------------------------
  diagnostic::Span span(diagnostic::Pos pos) const { return program.span(pos); }
  // The file:line:column text of a position.
  std::string positionText(diagnostic::Pos pos) const;

  // --- contexts --------------------------------------------------------------------
  // The context a declaration lies in ("default" for an empty name).
  CtxId contextOf(ast::ContextRef ref) const { return contextOfRef[ref]; }
  CtxId declContext(CtxId ctx) const;
  std::string contextText(CtxId ctx) const;
  bool isDefault(CtxId ctx) const { return ctx == defaultContext; }
  // Whether a name's text is empty (the root, or the name "").
  bool emptyName(CtxId ctx) const;
  // Bytewise order of two contexts' names without spelling them out.
  bool contextLess(CtxId a, CtxId b) const;
  // The node of a context name given as text, below `from`, or kNoCtx when
  // no such name occurs.
  CtxId findContext(std::string_view name, CtxId from = 0) const;
  bool dependsOn(CtxId source, CtxId target) const { return dependencySpans.count(pairKey(source, target)) != 0; }
  // The (source, target) pairs in bytewise order of their names.
  std::vector<std::pair<CtxId, CtxId>> sortedDependencies() const;
  std::vector<CtxId> sortedKnownContexts() const;

  // --- names -----------------------------------------------------------------------
  std::string_view nameText(NameId id) const { return names.text(id); }
  // The qualified name of a name in a context, and of a symbol.
  std::string symbolIdentity(CtxId ctx, std::string_view name) const;
  std::string fqn(const symbolInfo& s) const;
  // The folded key of a qualified name given as text, or of a (context,
  // name) pair: kNoCtx or kNoName for a part that occurs nowhere (no
  // declaration has that qualified name then).
  std::pair<CtxId, NameId> foldQualified(std::string_view text) const;
  std::pair<CtxId, NameId> foldQualified(CtxId ctx, std::string_view name) const;

  // --- lookups -----------------------------------------------------------------------
  // The first declaration of the name in the context itself.
  const symbolInfo* lookup(CtxId ctx, SymbolKind kind, std::string_view name) const;
  // The name resolved in a context: a declaration of the name in the context
  // itself wins; then the name as a qualified name, when its symbol lies in a
  // direct dependency (found when public there); then the bare name among the
  // direct dependencies' public symbols. A qualified name whose symbol is out
  // of reach is `Unreachable` only when the bare name finds nothing at all.
  resolution find(SymbolKind kind, std::string_view name, CtxId ctx) const;
  // The access rule for a symbol found by its qualified name: from its own
  // context, or through a direct dependency when it is public.
  resolution checkResolvedAccess(const symbolInfo& symbol, CtxId ctx) const;
  // The first declaration of the qualified name of a symbol found, or null.
  const ast::CapabilityDecl* capabilityOf(const symbolInfo& symbol) const;
  const ast::PolicyDecl* policyOf(const symbolInfo& symbol) const;
  // The first shape declaration of a shape symbol's name in its context.
  const ast::ShapeDecl* firstShapeOf(const symbolInfo& symbol) const;
  // The capability a transition or wait names as its source: the first
  // declaration of the qualified name the name resolves to, or null.
  const ast::CapabilityDecl* transitionSourceCapability(std::string_view name, CtxId ctx) const;
};

// Builds the symbol table over the merged program, reporting into `bag` what
// indexing finds: a declaration claimed by two contexts, duplicate symbols,
// and the language version declarations. `bag` names the program's files.
std::unique_ptr<SymbolTable> indexProgram(ast::Program program, diagnostic::Bag& bag);

// The one language version of a compilation: the version its files declare
// when they declare exactly one supported version, else the latest; reports
// unsupported and mixed versions into `bag`.
std::string selectLanguageVersion(const ast::Program& program, diagnostic::Bag& bag);

// The tree of context names alone (names, context nodes and the context of
// every ast::ContextRef), with nothing registered or reported; for tests of
// the name functions.
std::unique_ptr<SymbolTable> contextTree(ast::Program program);

}  // namespace kiv::compiler
