// Effective policies: which concerns are in force at each target of a
// capability. The envelopes of a capability are derived once into the
// compact drafts below (views of the syntax tree, no IR texts); the checks
// report the findings gathered on them and the IR builders write the
// records from them, so the two can never disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/derivations.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/symbols.h"
#include "internal/diagnostic/diagnostic.h"
#include "internal/ir/ir.h"

namespace kiv::compiler {

// A target of a capability: its kind (capability, effect, outcome, event or
// lifecycle; a policy use may name another) and its symbol. Targets order
// by kind as their words do, then by symbol.
struct policyTarget {
  ast::RefKind Kind = ast::RefKind::Other;
  std::string_view Symbol;

  bool empty() const { return Kind == ast::RefKind::Other && Symbol.empty(); }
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
  concernId Id = concernId::Other;  // of Name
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
  diagnostic::Kind Kind{};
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
  // The concern in force that is `concern` (a known one), or null.
  const entry* find(concernId concern) const;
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

// (policy_effective.cpp)
// The resolved policy uses of a capability; the lookups are kept in the
// journal.
policyUseIndex indexPolicyUses(const SymbolTable& t, derivationCache& cache, const ast::CapabilityDecl& capability,
                               Journal& journal);
// Every envelope of a capability with its causations; for the checks
// (`checking`) with their findings and without what only the records need.
capabilityEnvelopes deriveEnvelopes(const SymbolTable& t, derivationCache& cache,
                                    const ast::CapabilityDecl& capability, bool checking, Journal& journal);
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
effectiveConcern newEffectiveConcern(const attachedPolicyConcern& attached);
// The record of a concern in force at `target`.
ir::EffectiveConcernIR effectiveConcernIR(const effectiveConcern& concern, policyTarget target,
                                          policyTarget inheritedFrom);
// The record of an envelope.
ir::EffectivePolicyIR envelopeIR(std::string_view capability, const envelopeDraft& envelope,
                                 const ast::Program& program);

// (policy_composition.cpp)
struct compositionOutcome {
  compositionResult Result;
  std::optional<diagnostic::Kind> Rejection;  // when the attachment is rejected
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
std::string_view compareConcernStrength(concernId concern, concernParameters parent, concernParameters child);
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
// The when-branches through which the states of attached policies cause
// outcomes, onto the envelopes (with their findings when `checking`).
void applyPolicyCausation(const SymbolTable& t, const ast::CapabilityDecl& capability, capabilityEnvelopes& envelopes,
                          bool checking, Journal& journal);
// One obligation row per source policy of the concern (which is `id`).
std::vector<ir::PolicyObligationIR> policyObligations(const ir::EffectiveConcernIR& concern, concernId id);
// Adds the non-empty names not yet present, then sorts the whole list.
void appendUniqueMany(std::vector<std::string_view>& items, std::span<const std::string_view> more);
void appendUniqueMany(std::vector<std::string>& items, std::span<const std::string> more);
// The same for a list already in bytewise order (as every source list of a
// concern is): each new name goes to its place.
void insertUniqueSorted(std::vector<std::string_view>& sorted, std::span<const std::string_view> more);
void insertUniqueSorted(smallList<std::string_view>& sorted, std::span<const std::string_view> more);
// The concern producing a policy state (by its state word), or Other.
concernId stateConcern(ast::DecisionWord state);
struct stateConcernMatch {
  std::string_view Concern;
  const envelopeDraft* Envelope = nullptr;
  bool Found = false;
};
// The first envelope, in the order given, whose concern `producer` (the
// one producing a state) lists `policy` among its sources.
stateConcernMatch policyStateConcern(concernId producer, std::string_view policy,
                                     std::span<const envelopeDraft* const> envelopes);

}  // namespace kiv::compiler
