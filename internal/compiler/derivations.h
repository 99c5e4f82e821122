// What declarations mean, worked out the same way for the checks and for the
// IR builders: a capability's member tables, the causes of its outcomes, an
// observation's target and metric name, an effect's kind, the source
// capability of a transition. Everything here reads the symbol table and the
// syntax tree only.
//
// A derivation that also finds problems, or makes lookups the checks must
// record as uses, writes them into a `Journal`, in the order it meets them.
// The checks report and record a journal (Checker::apply); the IR builders,
// which can neither report nor record, let theirs go.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/symbols.h"
#include "internal/diagnostic/diagnostic.h"

namespace kiv::compiler {

// --- findings and uses as values --------------------------------------------------

class Journal {
 public:
  // A finding (its kind, message, position and node) or a use.
  struct entry {
    bool IsUse = false;
    diagnostic::Kind Finding{};
    std::string Message;
    diagnostic::Pos Pos;
    std::string Node;
    // A use: the context it stands in, the dependency's target, the symbol.
    CtxId From = kNoCtx;
    CtxId To = kNoCtx;
    uint32_t Symbol = 0;
  };

  // A finding of a registered kind, its message filled with `args`.
  void report(diagnostic::Kind kind, diagnostic::Pos pos, std::string_view node,
              std::initializer_list<std::string_view> args = {});
  // The name resolved in the context (SymbolTable::find); a symbol reached
  // through a dependency is kept as a use, and with `report` a name that is
  // not found is kept as the resolver's finding.
  resolution resolve(const SymbolTable& t, SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos pos,
                     bool report);

  const std::vector<entry>& entries() const { return entries_; }

 private:
  std::vector<entry> entries_;
};

// The finding of a name that was not found: its kind, node and the text its
// message takes; none when nothing is to be reported (an empty name).
struct missFinding {
  diagnostic::Kind Kind;
  std::string Node;
  std::string_view Arg;
};
std::optional<missFinding> findingOfMiss(const SymbolTable& t, const resolution& r, SymbolKind kind,
                                         std::string_view name, CtxId ctx);

// --- lookups worth keeping between calls ---------------------------------------------

// Made on first use and kept for the life of one pass.
class derivationCache {
 public:
  // Whether a capability's events section emits the event, and whether it
  // declares the outcome (by name).
  bool emitsEvent(const ast::CapabilityDecl& capability, std::string_view event);
  bool declaresOutcome(const ast::CapabilityDecl& capability, std::string_view outcome);
  // The concerns of a policy in the order they attach: by name, stably.
  const std::vector<const ast::ConcernDecl*>& concernsInAttachOrder(const ast::PolicyDecl& policy);

 private:
  struct sourceMembers {
    std::unordered_set<std::string_view> events, outcomes;
  };
  std::unordered_map<const ast::CapabilityDecl*, sourceMembers> sourceMembers_;
  std::unordered_map<const ast::PolicyDecl*, std::vector<const ast::ConcernDecl*>> attachOrder_;
};

// --- capabilities --------------------------------------------------------------------------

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
// by the checks of when-branches.
std::vector<outcomeCause> outcomeCauses(const ast::CapabilityDecl& capability);
std::string causeSource(const outcomeCause& cause);

// The name of the target a capability's policy use attaches to: the
// capability's own name for the targets "capability" and "lifecycle", else
// the use's target name.
std::string_view policyTargetName(const ast::CapabilityDecl& capability, const ast::PolicyUse& use);

// The policy a capability's policy use names (resolved in the capability's
// context; the first declaration of its qualified name), or null; the
// lookup is kept in the journal.
const ast::PolicyDecl* policyOfUse(const SymbolTable& t, const ast::CapabilityDecl& capability,
                                   const ast::PolicyUse& use, Journal& journal);

// --- observations ----------------------------------------------------------------------------

// The reference an observation's target is written as in the IR; a target
// that does not exist is a finding.
std::string observationReference(const SymbolTable& t, const ast::CapabilityDecl& capability,
                                 const capabilityTables& tables, const ast::ObservationDecl& observation,
                                 Journal& journal);
// The metric name derived for an observation without a written one.
std::string derivedMetricName(std::string_view capabilityName, std::string_view reference,
                              const ast::ObservationDecl& observation);

// --- effects ----------------------------------------------------------------------------------

// The effect's kind with a legacy word replaced (a warning).
std::string_view normalizedEffectKind(const ast::EffectDecl& effect, Journal& journal);

}  // namespace kiv::compiler
