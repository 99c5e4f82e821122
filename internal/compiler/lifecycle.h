// One walk over a lifecycle (`walkLifecycle`) makes every lookup that both
// the lifecycle's checks and its IR record need and keeps its answers as
// views of the syntax tree; its findings and uses go into a journal, which
// the checks report and the IR builder lets go.
#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/derivations.h"
#include "internal/compiler/lifecycle_graph.h"
#include "internal/compiler/symbols.h"

namespace kiv::compiler {

// The steps of one lifecycle that use a contributor, by the use.
struct contributorUsage {
  std::vector<ast::Text> transitions, waits, recovery;
  bool empty() const { return transitions.empty() && waits.empty() && recovery.empty(); }
};

// What one walk over a lifecycle found.
struct lifecycleFacts {
  // The declared contributors in declaration order, each name once (the
  // owner of a local lifecycle is implicit and left out).
  std::vector<const ast::ContributorDecl*> contributors;
  std::unordered_map<std::string_view, const ast::ContributorDecl*> contributorByName;
  // Uses of each capability. A transition's use is kept under the found
  // capability's own name, and also under the name as written when that
  // carries a context prefix, so that both "Helper" and "shop.Helper" as
  // declared contributors match "from shop.Helper"; waits and recovery
  // actions keep the name as written.
  std::unordered_map<std::string_view, contributorUsage> usage;
  std::vector<ast::Text> transitionSource;  // per transition: the capability producing its trigger
  std::vector<ast::Text> participants;      // owner first, then every found source, repeats kept
  struct step {
    ast::Text Kind, DecisionActor, DecisionRole;
  };
  std::vector<step> steps;               // per merged step
  std::vector<ast::Text> waitSources;    // per wait, merged order
  std::vector<ast::RefKind> recoveryKinds;  // per recovery action, merged order
};

// The contributors, transitions and steps of the capability's lifecycle, in
// that order.
lifecycleFacts walkLifecycle(const SymbolTable& t, derivationCache& cache, const ast::CapabilityDecl& capability,
                             const capabilityTables& tables, const lifecycleGraph& graph, Journal& journal);

// The capability a transition or wait names as its source (see
// SymbolTable::transitionSourceCapability), the lookup kept in the journal;
// a name that leads to no capability is a finding.
const ast::CapabilityDecl* resolveTransitionSourceCapability(const SymbolTable& t, std::string_view name, CtxId ctx,
                                                             diagnostic::Pos span, Journal& journal);

}  // namespace kiv::compiler
