// The semantic compiler: turns source texts into one checked program and its
// IR. One `compiler` value holds all state of one compilation; nothing is
// shared between compilations, so they may run on several threads at once.
//
// A compilation runs in two passes over the merged syntax tree. The checking
// pass (`runChecks`) runs every check in its fixed order and reports every
// finding, including each lookup that records a dependency as used; it
// builds no IR. The IR pass (`buildIR`) runs only when a caller wants the IR:
// it reads what the checks recorded, resolves quietly and reports nothing.
//
// Names are held once: every name is a view of the source (or of the
// syntax tree's arena) interned to a `NameId`; contexts are nodes of a tree
// of name segments (`CtxId`), spelled out only where a text is written.
// Tables are hash maps keyed by these ids.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/id_map.h"
#include "internal/compiler/policy_domain.h"
#include "internal/diagnostic/diagnostic.h"
#include "internal/ir/ir.h"
#include "internal/platform/rational.h"

namespace kiv::json {
class Writer;
}

namespace kiv::compiler {

struct SourceFile {
  std::string Path;
  std::string Text;
};

// The merged syntax tree views into the sources it was parsed from, which
// must outlive it.
struct ProgramResult {
  ast::Program Program;
  diagnostic::List Diagnostics;
};

struct Result {
  ir::ProgramIR IR;
  diagnostic::List Diagnostics;
};

// The outcome of checking without building the IR: the compilation's
// language version and every finding, the same as CompileSources gives.
struct CheckResult {
  std::string LanguageVersion;
  diagnostic::List Diagnostics;
};

Result CompileSources(const std::vector<SourceFile>& sources);
CheckResult CheckSources(const std::vector<SourceFile>& sources);
// Checks the sources, then calls `use` with the findings and a function that
// writes the IR document CompileSources would give, building each element as
// it is written so the document is never held whole. The function is valid
// only during the call; `use`'s result is returned.
using WriteIRDocument = std::function<void(json::Writer&)>;
int CompileStreamed(const std::vector<SourceFile>& sources,
                    const std::function<int(const CheckResult&, const WriteIRDocument&)>& use);
ProgramResult ParseSources(const std::vector<SourceFile>& sources);
// Lexes, parses and merges the sources into `program`, reporting into `bag`
// (whose file table gets the sorted paths as ids 1..n, as `program.Files`).
void parseSourcesInto(const std::vector<SourceFile>& sources, ast::Program& program, diagnostic::Bag& bag);
void mergeProgram(ast::Program& destination, ast::Program&& source);
bool HasErrors(const diagnostic::List& diagnostics);

// The stable order of `n` elements by a key built once per element
// (`keyOf(i)` gives element i's key).
template <class Key, class KeyOf>
std::vector<uint32_t> orderByKey(size_t n, KeyOf keyOf) {
  std::vector<Key> keys;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) keys.push_back(keyOf(i));
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  return order;
}

// Canonical order of the IR's lists (keys compared bytewise; composite keys
// are their fields' texts concatenated without separator).
void sortProgramIR(ir::ProgramIR& program);
void sortProgramIRContexts(std::vector<ir::ContextIR>& contexts, std::vector<ir::DependencyIR>& dependencies);
void sortProgramIRObservations(std::vector<ir::ObservationIR>& observations);
void sortCapabilityIR(ir::CapabilityIR& capability);
void sortEffectivePolicyIR(std::vector<ir::EffectivePolicyIR>& envelopes);

// A type text split at its first "<" when it ends with ">" (and the "<" is
// not its first character): List<List<Text>> gives List and List<Text>.
struct genericType {
  std::string_view Outer;
  std::string_view Inner;
  bool Generic = false;
};
genericType splitGenericType(std::string_view type);
// "Integer" or "Number" for Integer, Number, Integer<M> and Number<M>; empty
// for every other type text (List<Integer> included).
std::string_view numericBase(std::string_view type);

// The name of the target a capability's policy use attaches to: the
// capability's own name for the targets "capability" and "lifecycle", else
// the use's target name.
std::string_view policyTargetName(const ast::CapabilityDecl& capability, const ast::PolicyUse& use);
// The measurable objective of a budget, latency, retention or throughput
// concern.
ir::ObjectiveIR objectiveIR(const ast::ConcernDecl& concern);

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
  CtxId KnownParent = kNoCtx;  // the contextInfo's Parent: empty (kNoCtx) or a name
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

// Outcome of resolve: the symbol a reference means, when found.
struct resolveResult {
  const symbolInfo* Symbol = nullptr;
  bool Found = false;
};

// A numeric constraint read as an exact number; not valid when absent or
// when it drew a finding.
struct constraintValue {
  platform::Rational Value;
  bool Valid = false;
};

// Outcome of checkResolvedAccess: whether a symbol found by its qualified
// name may be used from a context, and through which dependency.
struct accessResult {
  const symbolInfo* Symbol = nullptr;
  CtxId Target = kNoCtx;  // the dependency's target context; none for a local symbol
  bool Allowed = false;
};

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

// The members a capability declares, by name, for the checks of its other
// members: a later declaration of a name replaces an earlier one.
struct capabilityTables {
  std::unordered_map<std::string_view, const ast::OutcomeDecl*> outcomes;
  std::unordered_map<std::string_view, const ast::ActorRole*> actorRoles;
  std::unordered_map<std::string_view, const ast::RuleDecl*> rules;
  std::unordered_map<std::string_view, const ast::EffectUse*> effects;  // by the name as written
  std::unordered_map<std::string_view, const ast::PolicyUse*> policies;  // by the name as written
};
capabilityTables capabilityTablesOf(const ast::CapabilityDecl& capability);

// One cause of an outcome: a when-branch or a deadline of the lifecycle. The
// cause's source is SourceKind, ":" and SourceName: "lifecycle:deadline",
// "capability:" and the capability's bare name for always and otherwise,
// "policy:P", "rule:R", "effect:E", or ":" and the source of a branch whose
// decision is unknown.
struct outcomeCause {
  ast::Text Outcome;
  ast::Text SourceKind;
  ast::Text SourceName;
  ast::Text Condition;
  uint32_t Precedence = 0;  // the branch's index; the number of branches for a deadline
  int32_t Branch = -1;      // index into the capability's when-branches; -1 for a deadline
};
// The outcomes the lifecycle's deadlines cause (none without a lifecycle),
// each once, in ascending bytewise order.
std::vector<ast::Text> lifecycleCausedOutcomes(const ast::CapabilityDecl& capability);
// Every cause of the capability's outcomes: the deadline causes, then one
// per when-branch in branch order. Reports nothing; the branches are checked
// by validateWhen.
std::vector<outcomeCause> outcomeCauses(const ast::CapabilityDecl& capability);
std::string causeSource(const outcomeCause& cause);

// The metric name derived for an observation without a written one.
std::string derivedMetricName(std::string_view capabilityName, std::string_view reference,
                              const ast::ObservationDecl& observation);
// --- effective policies --------------------------------------------------------
// The envelopes of a capability are derived once into the compact form below
// (views of the syntax tree, no IR texts); the checking pass reports the
// findings gathered on it and the IR pass writes the records from it, so the
// two can never disagree.

// A target of a capability: its kind word ("capability", "effect",
// "outcome", "event" or "lifecycle") and its symbol.
struct policyTarget {
  std::string_view Kind;
  std::string_view Symbol;

  bool empty() const { return Kind.empty() && Symbol.empty(); }
  bool operator==(const policyTarget&) const = default;
};

// One concern of one policy attached to one target of a capability.
struct attachedPolicyConcern {
  const ast::PolicyDecl* Policy = nullptr;
  const ast::PolicyUse* Use = nullptr;
  const ast::ConcernDecl* Concern = nullptr;
  // The attachment: the capability's bare name and the use's target.
  std::string_view Capability;
  policyTarget Target;
};

// A list that holds one element in place and goes to the heap only beyond:
// most concerns in force come from one declaration of one policy.
template <class T>
class smallList {
 public:
  smallList() = default;
  smallList(std::initializer_list<T> items) {
    for (const T& t : items) push_back(t);
  }
  size_t size() const { return spilled_ ? many_.size() : n_; }
  bool empty() const { return size() == 0; }
  const T* data() const { return spilled_ ? many_.data() : &one_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T& operator[](size_t i) const { return data()[i]; }
  const T& front() const { return data()[0]; }
  operator std::span<const T>() const { return {data(), size()}; }  // NOLINT: a list reads as its elements

  void insert(size_t at, const T& v) {
    if (!spilled_ && n_ == 0 && at == 0) {
      one_ = v;
      n_ = 1;
      return;
    }
    if (!spilled_) {
      many_.assign(&one_, &one_ + n_);
      spilled_ = true;
    }
    many_.insert(many_.begin() + static_cast<std::ptrdiff_t>(at), v);
  }
  void push_back(const T& v) { insert(size(), v); }
  void append(std::span<const T> more) {
    for (const T& v : more) push_back(v);
  }

 private:
  T one_{};
  uint8_t n_ = 0;
  bool spilled_ = false;
  std::vector<T> many_;
};

// The parameters of a concern in force: those of each listed declaration, in
// order (an augmented concern gathers the declarations of every attachment).
using concernParameters = std::span<const ast::ConcernDecl* const>;

// A concern in force at a target. Its target is always the envelope's.
struct effectiveConcern {
  std::string_view Name;
  std::string_view Family;
  std::string_view Mode;  // composition mode
  smallList<const ast::ConcernDecl*> Parameters;
  smallList<std::string_view> SourcePolicies;  // bytewise order
  policyTarget InheritedFrom;  // empty unless inherited or narrowed from an inherited concern
  std::string_view NarrowedFrom;

  concernParameters parameters() const { return Parameters; }
};

// A finding of the derivation, reported by the checking pass.
struct policyFinding {
  bool Error = true;
  std::string_view Code;
  std::string Message;
  diagnostic::Pos Pos;
  std::string_view Node;
};

// How one direct attachment composed.
struct compositionResult {
  std::string_view Concern;
  std::string_view Mode;
  std::string_view Result;
  std::vector<std::string_view> SourcePolicies;
};

// A rejected attachment.
struct policyConflict {
  std::string_view Concern;
  std::vector<std::string_view> Policies;
  std::string Reason;
};

// A when-branch through which a concern's state causes an outcome.
struct policyCausation {
  const ast::WhenBranch* Branch = nullptr;
  std::string_view Concern;
  std::string_view State;
};

// The envelope of one target. Derived for the checking pass it gathers the
// findings and leaves out what only the records need (composition results,
// conflicts, source locations); derived for the IR it holds those and no
// findings.
struct envelopeDraft {
  // A concern in force: shared with the parent while inherited unchanged
  // (its inherited-from target is then the parent's), else owned here.
  struct entry {
    const effectiveConcern* Concern = nullptr;
    effectiveConcern* Owned = nullptr;  // the same concern when owned; null when shared

    bool shared() const { return Owned == nullptr; }
  };

  policyTarget Target;
  const envelopeDraft* Parent = nullptr;
  uint32_t Index = 0;  // place among the capability's envelopes
  std::vector<entry> Concerns;  // ordered by name once derived
  // The concerns owned here: at most one per direct attachment, reserved
  // up front so that their addresses hold.
  std::vector<effectiveConcern> Own;
  std::vector<std::string_view> AppliedPolicies;  // distinct, non-empty, bytewise order
  std::vector<compositionResult> Results;
  std::vector<policyConflict> Conflicts;
  std::vector<policyCausation> Causations;
  std::vector<diagnostic::Pos> SourceLocations;
  std::vector<policyFinding> Findings;

  policyTarget inheritedFrom(const entry& e) const { return e.shared() ? Parent->Target : e.Concern->InheritedFrom; }
  // The concern in force of that name, or null.
  const entry* find(std::string_view name) const;
};

// All envelopes of one capability: one per distinct target, in derivation
// order (capability, effect uses, outcomes, events, lifecycle), and for
// every target of that order, repeats included, the index of its envelope
// (an effect used twice has two envelopes of one content).
struct capabilityEnvelopes {
  std::vector<std::unique_ptr<envelopeDraft>> Envelopes;
  std::vector<uint32_t> Order;
  std::vector<policyFinding> CausationFindings;
};

// The resolved policy uses of a capability, ordered by target (kind, then
// symbol; declaration order within a target).
struct policyUseIndex {
  struct use {
    policyTarget Target;
    const ast::PolicyUse* Use = nullptr;
    const ast::PolicyDecl* Policy = nullptr;
    // The policy's concerns in the order they attach: by name, stably.
    std::span<const ast::ConcernDecl* const> Concerns;
  };
  std::vector<use> Uses;
};

// Durations in milliseconds, exact: a 64-bit count times a unit factor
// never overflows.
using durationMs = unsigned __int128;

// State of one compilation, made by newCompiler.
struct compiler {
  ast::Program program;
  diagnostic::Bag* diags = nullptr;
  std::string languageVersion;

  // --- names -----------------------------------------------------------------
  Interner names;
  std::vector<contextInfo> contextNodes;  // [0] is the root (no name)
  IdMap<CtxId> contextChildren;  // (parent, segment) -> node
  CtxId defaultContext = kNoCtx;
  std::vector<CtxId> contextOfRef;  // the node of each ast::ContextRef

  // --- contexts and dependencies ---------------------------------------------
  // Declared dependencies: per source, its targets in declaration order, and
  // the span of the last declaration of each pair.
  IdMap<diagnostic::Pos> dependencySpans;  // (source, target)
  IdMap<std::vector<CtxId>> dependencyTargets;
  // (source, target) -> symbols reached through that dependency.
  IdMap<std::unordered_set<uint32_t>> referencedDeps;

  // --- symbols -----------------------------------------------------------------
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
  IdMap<const ast::CapabilityDecl*> lifecycleOwners;
  // The first shape declaration of each (context, name), for telling enum
  // shapes from record shapes.
  IdMap<const ast::ShapeDecl*> firstShapes;

  // Where capabilities attach each policy, by the folded qualified name of
  // the policy, in the order recorded; written out by applyPolicyAttachments.
  struct policyAttachment {
    const ast::CapabilityDecl* Capability = nullptr;
    const ast::PolicyUse* Use = nullptr;
  };
  std::unordered_map<uint64_t, std::vector<policyAttachment>, pairHash> policyAttachments;
  // For the checks of each attachment: the fallback and circuit_breaker
  // concerns of each policy, and the outcome names of the capability last
  // looked at.
  std::unordered_map<const ast::PolicyDecl*, std::vector<const ast::ConcernDecl*>> attachmentConcerns;
  const ast::CapabilityDecl* outcomeNamesOf = nullptr;
  std::unordered_set<std::string_view> outcomeNames;
  // The concerns of each attached policy in the order they attach, made on
  // first use.
  std::unordered_map<const ast::PolicyDecl*, std::vector<const ast::ConcernDecl*>> attachOrder;
  std::optional<std::vector<ir::ObservationIR>> observations;

  // Whether two sources share a path (only then may two declarations claim
  // one position).
  bool checkOwners = false;

  // While the IR is built nothing is reported and no use is recorded: the
  // checking pass has done both.
  bool emitting = false;

  // --- pipeline ----------------------------------------------------------------
  void runChecks();
  ir::ProgramIR buildIR();
  // The same document written element by element as it is built, so it is
  // never held whole (after runChecks; `diagnostics` is the compilation's
  // list).
  void writeIR(json::Writer& w, const diagnostic::List& diagnostics);
  void emitCapabilities(ir::ProgramIR& out);
  void finalizeProgram(ir::ProgramIR& out);
  void emitUnusedDependencyWarnings();

  // --- reporting -----------------------------------------------------------------
  void error(std::string_view code, std::string_view message, diagnostic::Pos pos, std::string_view node = {});
  void warning(std::string_view code, std::string_view message, diagnostic::Pos pos, std::string_view node = {});
  // The file:line:column text of a position.
  std::string positionText(diagnostic::Pos pos) const;
  diagnostic::Span span(diagnostic::Pos pos) const { return program.span(pos); }

  // --- names -----------------------------------------------------------------------
  // The node of a context name given as text, below `from` (made when
  // missing).
  CtxId contextNamed(std::string_view name, CtxId from = 0);
  // The child of `parent` named `segment` (made when missing).
  CtxId childContext(CtxId parent, NameId segment);
  // The node of a context name given as text, below `from`, or kNoCtx when
  // no such name occurs.
  CtxId findContext(std::string_view name, CtxId from = 0) const;
  // The context a declaration lies in ("default" for an empty name).
  CtxId contextOf(ast::ContextRef ref) const { return contextOfRef[ref]; }
  CtxId declContext(CtxId ctx) const;
  std::string contextText(CtxId ctx) const;
  bool isDefault(CtxId ctx) const { return ctx == defaultContext; }
  // Whether a name's text is empty (the root, or the name "").
  bool emptyName(CtxId ctx) const;
  // Bytewise order of two contexts' names without spelling them out.
  bool contextLess(CtxId a, CtxId b) const;
  // The qualified name of a name in a context, and of a symbol.
  std::string symbolIdentity(CtxId ctx, std::string_view name) const;
  std::string fqn(const symbolInfo& s) const;
  std::string_view nameText(NameId id) const { return names.text(id); }
  // The folded key of a qualified name given as text, or of a (context,
  // name) pair; `make` false answers kNoCtx for a context part that occurs
  // nowhere.
  std::pair<CtxId, NameId> foldQualified(std::string_view text, bool make);
  std::pair<CtxId, NameId> foldQualified(CtxId ctx, std::string_view name, bool make);
  uint64_t qualifiedKey(CtxId ctx, std::string_view name);

  // --- contexts and dependencies (compiler_contexts.cpp) ------------------------
  void indexContexts();
  void ensureContext(CtxId ctx, diagnostic::Pos span);
  void validateDependencies();
  void detectDependencyCycles();
  bool dependsOn(CtxId source, CtxId target) const {
    return dependencySpans.count(pairKey(source, target)) != 0;
  }
  // The (source, target) pairs in bytewise order of their names.
  std::vector<std::pair<CtxId, CtxId>> sortedDependencies() const;
  std::vector<CtxId> sortedKnownContexts() const;
  std::vector<ir::ContextIR> contextIR() const;
  std::vector<ir::DependencyIR> dependencyIR() const;

  // --- symbols and name resolution (compiler_symbols.cpp) -----------------------
  void indexSymbols();
  void registerSymbol(SymbolKind kind, std::string_view name, CtxId ctx, std::string_view visibility,
                      diagnostic::Pos span, std::unordered_map<std::string, CtxId>& owners);
  const symbolInfo* lookup(CtxId ctx, SymbolKind kind, std::string_view name) const;
  // With report false nothing is reported; successful cross-context
  // references are still recorded (except while the IR is built).
  resolveResult resolve(SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos span, bool report);
  accessResult checkResolvedAccess(const symbolInfo* symbol, CtxId ctx, diagnostic::Pos span, bool report);
  void requireInContext(SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos span);
  void recordReference(CtxId source, CtxId target, const symbolInfo* symbol);
  ir::SymbolIR symbolIR(SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos span) const;

  // --- language contract (language_contract.cpp) -------------------------------
  void selectLanguageContract();
  void requireFeature(std::string_view feature, diagnostic::Pos span, std::string_view node);

  // --- top-level declarations (declarations.cpp) --------------------------------
  // Every check of measures, shapes, actors, effects, events and policies,
  // in that order, each kind in program order.
  void checkTopLevelDeclarations();
  // Their IR records and symbols, in the same order; reports nothing.
  void emitTopLevelDeclarations(ir::ProgramIR& out);
  // The IR records of single declarations.
  ir::MeasureIR measureIR(const ast::MeasureDecl& measure) const;
  ir::ShapeIR shapeIR(const ast::ShapeDecl& shape);
  ir::ActorIR actorIR(const ast::ActorDecl& actor) const;
  ir::EffectIR effectIR(const ast::EffectDecl& effect);
  ir::EventIR eventIR(const ast::EventDecl& event);
  // Fills one policy record's attachment points and targeted obligations.
  void attachPolicyIR(ir::PolicyIR& record);
  // The effect's kind with the legacy words replaced, warning about each.
  std::string_view normalizedEffectKind(const ast::EffectDecl& effect);

  // --- policy concerns (policy_concerns.cpp) ------------------------------------
  // Every check of one policy's concerns: repetitions, unknown concerns,
  // concerns under the wrong family, parameters and values.
  void validatePolicyConcerns(const ast::PolicyDecl& policy);
  // The parameter and value checks of one known concern of the family given.
  void validateConcernShape(const ast::ConcernDecl& concern, std::string_view family);
  void validateConcernParameters(const ast::ConcernDecl& concern);
  void validateRateLimit(const ast::ConcernDecl& concern);
  // The value is one positive integer, or one of the allowed words; the
  // finding's message is the concern's name followed by `afterName`.
  void validatePositiveIntegerConcern(std::string_view afterName, const ast::ConcernDecl& concern);
  void validatePositiveDurationConcern(const ast::ConcernDecl& concern);
  void validateEnumConcern(std::span<const std::string_view> allowed, std::string_view afterName,
                           const ast::ConcernDecl& concern);
  void validateCircuitBreaker(const ast::ConcernDecl& concern, std::string_view family);
  void validateConfidencePolicyThreshold(const ast::PolicyDecl& policy);

  // --- policy records and attachments (policy_records.cpp) ----------------------
  ir::PolicyIR policyIR(const ast::PolicyDecl& policy) const;
  // The policy a capability's policy use names (resolved quietly in the
  // capability's context; the first declaration of its qualified name), or
  // null.
  const ast::PolicyDecl* resolvePolicyUse(const ast::CapabilityDecl& capability, const ast::PolicyUse& use);
  // The checks that depend on the attaching capability: a fallback's outcome
  // and the target of a circuit_breaker. Run for every policy use.
  void validatePolicyAttachmentConcerns(const ast::CapabilityDecl& capability, const ast::PolicyUse& use);
  // Records where the use attaches its policy (nothing when the policy is
  // not found); done in the checking pass, read by applyPolicyAttachments.
  void recordPolicyAttachment(const ast::CapabilityDecl& capability, const ast::PolicyUse& use);
  // Writes the attachment points and the per-target obligations into the
  // policy records.
  void applyPolicyAttachments(ir::ProgramIR& out);

  // --- types (type_system.cpp) ---------------------------------------------------
  // Checks report and build nothing; the IR builders report nothing. A check
  // performs every lookup the matching builder makes, so the uses it records
  // are the same.
  void validateTypeNamespace();
  void validateVersionedType(std::string_view type, diagnostic::Pos span);
  // A field's or payload's type text: unknown plain names are reported
  // outside the context "default" only.
  void validateType(std::string_view type, CtxId ctx, diagnostic::Pos span);
  // Each field's type, then its numeric constraints.
  void validateFields(const std::vector<ast::Field>& fields, CtxId ctx);
  void validatePayload(const ast::Payload& payload, CtxId ctx);
  // The cases of an enumeration shape: duplicates, and each payload type.
  void validateEnumAlternatives(const ast::ShapeDecl& shape);
  // An enumeration case's payload type: unknown plain names are reported in
  // every context.
  void validateEnumPayloadType(std::string_view type, CtxId ctx, diagnostic::Pos span);
  void validateNumericConstraints(const ast::Field& field);
  constraintValue constraintNumber(std::string_view text, diagnostic::Pos span, std::string_view base,
                                   std::string_view word, std::string_view field);
  // The quiet lookups typeIR makes, for the uses they record (for type texts
  // whose check looks up something else, such as an intent's input type).
  void markTypeUses(std::string_view type, CtxId ctx);
  ir::TypeIR typeIR(std::string_view type, CtxId ctx);
  std::vector<ir::FieldIR> fieldsIR(const std::vector<ast::Field>& fields, CtxId ctx);
  ir::PayloadIR payloadIR(const ast::Payload& payload, CtxId ctx);
  std::vector<ir::EnumAlternativeIR> enumAlternativesIR(const ast::ShapeDecl& shape);

  // --- capabilities (capabilities.cpp) -------------------------------------------
  // Every check of one capability, its when-branches, lifecycle and
  // observations included; builds nothing.
  void checkCapability(const ast::CapabilityDecl& capability);
  // The capability's IR record, its observations appended to `observations`.
  ir::CapabilityIR capabilityIR(const ast::CapabilityDecl& capability);
  void validateRuleExpression(const ast::RuleDecl& rule, const capabilityTables& tables);
  void validateDuplicateEmittedEvents(const std::vector<ast::EventEmissionDecl>& emissions);

  // --- observations and policy-use targets (observations.cpp) -----------------
  void validatePolicyTarget(const ast::CapabilityDecl& capability, const capabilityTables& tables,
                            const ast::PolicyUse& use);
  // The observation's target reference, reporting a target that does not
  // exist (quiet while the IR is built).
  std::string resolveObservationTarget(const ast::CapabilityDecl& capability, const capabilityTables& tables,
                                       const ast::ObservationDecl& observation);
  // Checks one observation; `metricNames` holds the metric names of the
  // capability's observations checked so far, with where each was first used.
  void validateObservation(const ast::CapabilityDecl& capability, const capabilityTables& tables,
                           std::unordered_map<std::string, diagnostic::Pos>& metricNames,
                           const ast::ObservationDecl& observation);
  ir::ObservationIR observationIR(const ast::CapabilityDecl& capability, const capabilityTables& tables,
                                  const ast::ObservationDecl& observation);

  // --- when-branches (when.cpp) ---------------------------------------------------
  void validateWhen(const ast::CapabilityDecl& capability, const capabilityTables& tables,
                    const std::vector<ast::Text>& deadlineOutcomes);

  // --- lifecycles (lifecycle.cpp) -------------------------------------------------
  void checkLifecycle(const ast::CapabilityDecl& capability, const capabilityTables& tables);
  ir::LifecycleIR lifecycleIR(const ast::CapabilityDecl& capability);
  // Records the first owner of a named supervised lifecycle; every later
  // owner draws a pair of findings.
  void validateLifecycleOwnership(const ast::CapabilityDecl& capability);
  // Whether a capability's events section emits the event, and whether it
  // declares the outcome (by name).
  bool emitsEvent(const ast::CapabilityDecl& capability, std::string_view event);
  bool declaresOutcome(const ast::CapabilityDecl& capability, std::string_view outcome);
  // The emitted events and outcomes of capabilities that transitions and
  // waits name as their sources, by name; made on first use for the larger
  // capabilities.
  struct sourceMembers {
    std::unordered_set<std::string_view> events, outcomes;
  };
  std::unordered_map<const ast::CapabilityDecl*, sourceMembers> sourceMemberCache;
  // The capability a transition or wait names as its source: the first
  // declaration of the qualified name the name resolves to (quietly), or
  // null after reporting "KIV_SEM_UNDEFINED_TRANSITION_SOURCE_CAPABILITY".
  const ast::CapabilityDecl* resolveTransitionSourceCapability(std::string_view name, CtxId ctx,
                                                                diagnostic::Pos span);

  // --- effective policies (policy_effective.cpp) ---------------------------------
  // The checking pass: derives the envelopes of every capability, in program
  // order and duplicates included, and reports their findings.
  void checkEffectivePolicies();
  // The IR pass: the envelopes of one capability, ordered by identifier.
  std::vector<ir::EffectivePolicyIR> deriveCapabilityEffectivePolicies(const ast::CapabilityDecl& capability);
  // The same envelopes in the order of the capability's targets (the
  // capability, its effect uses, outcomes, event targets, lifecycle), before
  // they are ordered by identifier.
  std::vector<ir::EffectivePolicyIR> envelopesInTargetOrder(const ast::CapabilityDecl& capability);
  // The derivation both passes share: every envelope of the capability with
  // its causations, and its findings when `checking`.
  capabilityEnvelopes deriveEnvelopes(const ast::CapabilityDecl& capability, bool checking);
  policyUseIndex indexPolicyUses(const ast::CapabilityDecl& capability);
  std::vector<attachedPolicyConcern> attachedPolicyConcerns(const ast::CapabilityDecl& capability, std::string_view kind,
                                                            std::string_view symbol);
  // (policy_causation.cpp)
  void applyPolicyCausation(const ast::CapabilityDecl& capability, capabilityEnvelopes& envelopes,
                            bool checking);
};

// --- effective policies: free parts -------------------------------------------------
// (policy_effective.cpp)
// The distinct non-empty event names that the capability's policy uses
// target, in bytewise order.
std::vector<std::string_view> policyEventTargets(const ast::CapabilityDecl& capability);
// The concerns of the index's uses that attach to one target, ordered by the
// policy's name followed by the concern's (stable).
std::vector<attachedPolicyConcern> attachedPolicyConcerns(const policyUseIndex& uses, std::string_view capability,
                                                          policyTarget target);
// The one envelope of `target`, inheriting from `parent` when given.
std::unique_ptr<envelopeDraft> deriveEnvelope(const policyUseIndex& uses, std::string_view capability,
                                              policyTarget target, const envelopeDraft* parent, bool checking);
// The concern an attachment brings, before composition.
effectiveConcern newEffectiveConcern(const attachedPolicyConcern& attached, std::string_view mode);
// The record of a concern in force at `target`.
ir::EffectiveConcernIR effectiveConcernIR(const effectiveConcern& concern, policyTarget target,
                                          policyTarget inheritedFrom);
// The record of an envelope.
ir::EffectivePolicyIR envelopeIR(std::string_view capability, const envelopeDraft& envelope,
                                 const ast::Program& program);
// Orders an envelope's lists (source locations keep their order).
void sortEnvelope(ir::EffectivePolicyIR& envelope);
// Whether the concatenation of `a`'s texts sorts before that of `b`'s, bytewise.
bool joinedLess(std::span<const std::string_view> a, std::span<const std::string_view> b);

// (policy_composition.cpp)
struct compositionOutcome {
  compositionResult Result;
  std::string_view Code;  // empty unless the attachment is rejected
  std::string Message;
};
// Composes the concern in force `current`, inherited from `inheritedFrom`
// as this target sees it, with the attachment's concern `next` at `target`.
// For the checking pass `findings` takes the warnings, and the result then
// leaves out its source policies, which only its record needs.
compositionOutcome composeEffectiveConcern(const effectiveConcern& current, policyTarget inheritedFrom,
                                           const effectiveConcern& next, const attachedPolicyConcern& attached,
                                           policyTarget target, bool hasParent, std::vector<policyFinding>* findings);
// The concern in force after an accepted composition (built from `current`,
// which an owner may hand over).
effectiveConcern mergeEffectiveConcern(effectiveConcern current, const effectiveConcern& next,
                                       const compositionResult& result, policyTarget target);
// "equal", "stronger", "weaker" or "incomparable": the child's parameters
// against the parent's.
std::string_view compareConcernStrength(std::string_view concern, concernParameters parent, concernParameters child);
durationMs durationMillis(std::span<const ast::Text> words);
durationMs durationUnitMillis(std::string_view number, std::string_view unit);
std::string parametersKey(concernParameters parameters);
bool sameConcernParameters(concernParameters a, concernParameters b);
std::string parametersText(concernParameters parameters);
// The values of the first parameter named "value" (none without one).
std::span<const ast::Text> concernValueWords(concernParameters parameters);
// A retry in force needs idempotency allowed or required.
void validateEnvelopeCompatibility(envelopeDraft& envelope);

// (policy_causation.cpp)
// One obligation row per source policy of the concern.
std::vector<ir::PolicyObligationIR> policyObligations(const ir::EffectiveConcernIR& concern);
// Adds the non-empty names not yet present, then sorts the whole list.
void appendUniqueMany(std::vector<std::string_view>& items, std::span<const std::string_view> more);
void appendUniqueMany(std::vector<std::string>& items, std::span<const std::string> more);
// The same for a list already in bytewise order (as every source list of a
// concern is): each new name goes to its place.
void insertUniqueSorted(std::vector<std::string_view>& sorted, std::span<const std::string_view> more);
void insertUniqueSorted(smallList<std::string_view>& sorted, std::span<const std::string_view> more);
// The concern producing a policy state (by its state name), or empty.
std::string_view stateConcern(std::string_view state);
struct stateConcernMatch {
  std::string_view Concern;
  const envelopeDraft* Envelope = nullptr;
  bool Found = false;
};
// The first envelope, in the order given, whose concern producing `state`
// lists `policy` among its sources.
stateConcernMatch policyStateConcern(std::string_view state, std::string_view policy,
                                     std::span<const envelopeDraft* const> envelopes);

// Builds the tables of a compilation and runs the program-wide checks that
// need no declaration check, reporting into `bag`.
std::unique_ptr<compiler> newCompiler(ast::Program program, diagnostic::Bag& bag);
// The state alone: names, the tree of context names and the first shapes,
// with no table indexed and nothing checked.
std::unique_ptr<compiler> compilerState(ast::Program program, diagnostic::Bag& bag);

}  // namespace kiv::compiler
