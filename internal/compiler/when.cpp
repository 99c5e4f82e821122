// The checks of when-branches and causation: every outcome of a capability
// is caused by a when-branch or by a deadline of its lifecycle. The causes
// themselves come from the syntax tree alone (derivations.cpp).
#include <algorithm>
#include <string>
#include <unordered_set>

#include "internal/compiler/checker.h"

namespace kiv::compiler {
namespace {

bool isPolicyDecision(std::string_view d) { return d == "fails" || d == "denied" || d == "denies"; }

}  // namespace

void Checker::validateWhen(const ast::CapabilityDecl& cap, const capabilityTables& tables,
                            const std::vector<ast::Text>& deadlineOutcomes) {
  const CtxId ctx = t.contextOf(cap.Meta.ContextName);
  std::unordered_set<std::string_view> caused(deadlineOutcomes.begin(), deadlineOutcomes.end());
  bool alwaysSeen = false;
  bool otherwiseSeen = false;
  for (size_t i = 0; i < cap.When.size(); ++i) {
    const ast::WhenBranch& b = cap.When[i];
    bool policySource = false;
    if (b.Always) {
      if (alwaysSeen) error("KIV_SEM_ALWAYS_DUPLICATE", "always branch appears more than once", b.Span, cap.Name);
      if (cap.When.size() > 1) {
        error("KIV_SEM_ALWAYS_WITH_OTHER_BRANCHES", "always branch must not be combined with other when branches",
              b.Span, cap.Name);
      }
      alwaysSeen = true;
    } else if (b.Otherwise) {
      if (otherwiseSeen) error("KIV_SEM_OTHERWISE_DUPLICATE", "otherwise branch appears more than once", b.Span, cap.Name);
      if (i + 1 != cap.When.size()) {
        error("KIV_SEM_OTHERWISE_NOT_LAST", "otherwise branch must appear last", b.Span, cap.Name);
      }
      otherwiseSeen = true;
    } else if (b.SourceKind == "policy") {
      policySource = true;
      if (!resolve(SymbolKind::Policy, b.SourceName, ctx, b.Span, false).Found) {
        error("KIV_SEM_POLICY_CAUSATION_POLICY_UNKNOWN", "when branch references unknown policy", b.Span, b.SourceName);
      }
    } else if (isPolicyDecision(b.Decision)) {
      policySource = true;
      if (tables.policies.count(b.SourceName) == 0 &&
          !resolve(SymbolKind::Policy, b.SourceName, ctx, b.Span, false).Found) {
        error("KIV_SEM_UNKNOWN_POLICY", "when branch references unknown policy", b.Span, b.SourceName);
      }
    } else if (b.Decision == "violated") {
      if (tables.rules.count(b.SourceName) == 0) {
        error("KIV_SEM_UNKNOWN_RULE", "when branch references unknown rule", b.Span, b.SourceName);
      }
    } else if (b.Decision == "unresolved") {
      if (tables.effects.count(b.SourceName) == 0) {
        error("KIV_SEM_UNKNOWN_EFFECT_USE", "when branch references effect not used by capability", b.Span,
              b.SourceName);
      }
    } else {
      error("KIV_SEM_CAUSATION_DECISION_UNKNOWN", "unknown v0.2 causation decision", b.Span, b.Decision);
    }

    if (tables.outcomes.count(b.Outcome) == 0) {
      if (policySource) {
        error("KIV_SEM_POLICY_CAUSATION_OUTCOME_UNKNOWN", "policy causation references unknown outcome", b.Span,
              b.Outcome);
      } else {
        error("KIV_SEM_UNKNOWN_OUTCOME", "when branch references unknown outcome", b.Span, b.Outcome);
      }
    }
    caused.insert(b.Outcome);
  }

  // Each outcome name once, at the declaration the table holds (the later
  // one when a name is declared twice).
  for (const auto& o : cap.Outcomes) {
    if (tables.outcomes.at(o.Name) != &o || caused.count(o.Name) != 0) continue;
    error("KIV_SEM_OUTCOME_CAUSE_REQUIRED", "outcome has no explicit causation", o.Span, o.Name);
  }
}

}  // namespace kiv::compiler
