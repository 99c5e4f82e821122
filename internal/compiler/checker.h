// The checks of one compilation. A `Checker` reads the symbol table, owns
// the reporting into the compilation's bag, and records what the IR needs
// to know of the checks (`CheckedUses`): which symbols each dependency
// carries and where policies are attached. It builds no IR.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/derivations.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/symbols.h"
#include "internal/diagnostic/diagnostic.h"
#include "internal/platform/rational.h"

namespace kiv::compiler {

// A capability's policy use attaching a policy.
struct policyAttachment {
  const ast::CapabilityDecl* Capability = nullptr;
  const ast::PolicyUse* Use = nullptr;
};

// What the checks record and the IR builders read.
struct CheckedUses {
  // (source, target) -> symbols reached through that dependency.
  IdMap<std::unordered_set<uint32_t>> referencedDeps;
  // Where capabilities attach each policy, by the folded qualified name of
  // the policy, in the order recorded.
  std::unordered_map<uint64_t, std::vector<policyAttachment>, pairHash> policyAttachments;
};

// A numeric constraint read as an exact number; not valid when absent or
// when it drew a finding.
struct constraintValue {
  platform::Rational Value;
  bool Valid = false;
};

class Checker {
 public:
  Checker(const SymbolTable& table, diagnostic::Bag& bag) : t(table), bag_(bag) {}

  // Every check in its fixed order.
  void run();
  const CheckedUses& uses() const { return uses_; }

  // --- reporting and resolving ---------------------------------------------------
  // A finding of a registered kind, its message filled with `args`.
  void report(diagnostic::Kind kind, diagnostic::Pos pos, std::string_view node = {},
              std::initializer_list<std::string_view> args = {});
  // The name resolved in the context; a symbol reached through a dependency
  // is recorded as a use of it, and with `report` a name not found is
  // reported.
  resolution resolve(SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos pos, bool report);
  // `resolve` with reporting, for a reference that only has to exist.
  void requireInContext(SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos pos) {
    resolve(kind, name, ctx, pos, true);
  }
  // Reports the findings and records the uses of a derivation, in order.
  void apply(const Journal& journal);

  // --- program-wide checks (checker.cpp, type_system.cpp, language_contract.cpp) ---
  void validateTypeNamespace();
  void validateDependencies();
  void detectDependencyCycles();
  void requireFeature(std::string_view feature, diagnostic::Pos span, std::string_view node);
  void emitUnusedDependencyWarnings();

  // --- top-level declarations (declarations.cpp) ----------------------------------
  // Every check of measures, shapes, actors, effects, events and policies,
  // in that order, each kind in program order.
  void checkTopLevelDeclarations();

  // --- policy concerns (policy_concerns.cpp) ----------------------------------------
  // Every check of one policy's concerns: repetitions, unknown concerns,
  // concerns under the wrong family, parameters and values.
  void validatePolicyConcerns(const ast::PolicyDecl& policy);
  // The parameter and value checks of one known concern of the family given.
  void validateConcernShape(const ast::ConcernDecl& concern, concernId id, std::string_view family);
  void validateConcernParameters(const ast::ConcernDecl& concern, concernId id);
  void validateRetry(const ast::ConcernDecl& concern);
  void validateServiceTarget(const ast::ConcernDecl& concern, concernId id);
  void validateConcernValue(const ast::ConcernDecl& concern, concernId id);
  void validateRateLimit(const ast::ConcernDecl& concern);
  // The value is one positive integer, or one of the allowed words; the
  // finding's message is the concern's name followed by `afterName`.
  void validatePositiveIntegerConcern(std::string_view afterName, const ast::ConcernDecl& concern);
  void validatePositiveDurationConcern(const ast::ConcernDecl& concern);
  void validateEnumConcern(std::span<const std::string_view> allowed, std::string_view afterName,
                           const ast::ConcernDecl& concern);
  void validateCircuitBreaker(const ast::ConcernDecl& concern, std::string_view family);
  void validateConfidencePolicyThreshold(const ast::PolicyDecl& policy);

  // --- policy attachments (policy_records.cpp) ---------------------------------------
  // The checks that depend on the attaching capability: a fallback's outcome
  // and the target of a circuit_breaker. Run for every policy use.
  void validatePolicyAttachmentConcerns(const ast::CapabilityDecl& capability, const ast::PolicyUse& use);
  // Records where the use attaches its policy (nothing when the policy is
  // not found), for the IR's policy records.
  void recordPolicyAttachment(const ast::CapabilityDecl& capability, const ast::PolicyUse& use);

  // --- types (type_system.cpp) -----------------------------------------------------------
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
  // The lookups the IR's type reference of a type text makes, recorded as
  // uses (for type texts whose check looks up something else, such as an
  // intent's input type).
  void markTypeUses(std::string_view type, CtxId ctx);

  // --- capabilities (capabilities.cpp) ------------------------------------------------------
  // Every check of one capability, its when-branches, lifecycle and
  // observations included.
  void checkCapability(const ast::CapabilityDecl& capability);
  void validateRuleExpression(const ast::RuleDecl& rule, const capabilityTables& tables);
  void validateDuplicateEmittedEvents(const std::vector<ast::EventEmissionDecl>& emissions);

  // --- observations and policy-use targets (observations.cpp) ------------------------
  void validatePolicyTarget(const ast::CapabilityDecl& capability, const capabilityTables& tables,
                            const ast::PolicyUse& use);
  // Checks one observation; `metricNames` holds the metric names of the
  // capability's observations checked so far, with where each was first used.
  void validateObservation(const ast::CapabilityDecl& capability, const capabilityTables& tables,
                           std::unordered_map<std::string, diagnostic::Pos>& metricNames,
                           const ast::ObservationDecl& observation);

  // --- when-branches (when.cpp) --------------------------------------------------------------
  void validateWhen(const ast::CapabilityDecl& capability, const capabilityTables& tables,
                    const std::vector<ast::Text>& deadlineOutcomes);

  // --- lifecycles (lifecycle.cpp) ------------------------------------------------------------
  void checkLifecycle(const ast::CapabilityDecl& capability, const capabilityTables& tables);
  // Records the first owner of a named supervised lifecycle; every later
  // owner draws a pair of findings.
  void validateLifecycleOwnership(const ast::CapabilityDecl& capability);

  // --- effective policies (policy_effective.cpp) ---------------------------------------------
  // Derives the envelopes of every capability, in program order and
  // duplicates included, and reports their findings.
  void checkEffectivePolicies();

  const SymbolTable& t;

 private:
  diagnostic::Bag& bag_;
  CheckedUses uses_;
  derivationCache cache_;
  // The first owner of each named supervised lifecycle, by qualified name.
  std::unordered_map<std::string, const ast::CapabilityDecl*> lifecycleOwners_;
  // For the checks of each attachment: the fallback and circuit_breaker
  // concerns of each policy, and the outcome names of the capability last
  // looked at.
  std::unordered_map<const ast::PolicyDecl*, std::vector<std::pair<const ast::ConcernDecl*, concernId>>>
      attachmentConcerns_;
  const ast::CapabilityDecl* outcomeNamesOf_ = nullptr;
  std::unordered_set<std::string_view> outcomeNames_;
};

}  // namespace kiv::compiler
