// The checks of when-branches and causation: every outcome of a capability
// is caused by a when-branch or by a deadline of its lifecycle. The causes
// themselves come from the syntax tree alone (derivations.cpp).
#include <algorithm>
#include <string>
#include <unordered_set>

#include "internal/compiler/checker.h"

namespace kiv::compiler {
namespace {

// Verdict words that name a policy as the cause of an outcome.
bool isPolicyDecision(ast::DecisionWord d) {
  return d == ast::DecisionWord::Fails || d == ast::DecisionWord::Denied || d == ast::DecisionWord::Denies;
}

}  // namespace

// Checks each when-branch in order, then requires every declared outcome to have a cause; outcomes
// in deadlineOutcomes count as caused before any branch is read.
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
      if (alwaysSeen) report(diagnostic::Kind::SemAlwaysDuplicate, b.Span, cap.Name);
      // An always branch must be the only branch; two always branches report both the duplicate
      // and, for each, the presence of other branches.
      if (cap.When.size() > 1) {
        report(diagnostic::Kind::SemAlwaysWithOtherBranches, b.Span, cap.Name);
      }
      alwaysSeen = true;
    } else if (b.Otherwise) {
      if (otherwiseSeen) report(diagnostic::Kind::SemOtherwiseDuplicate, b.Span, cap.Name);
      // Checked by index, so an otherwise anywhere but the final position is reported.
      if (i + 1 != cap.When.size()) {
        report(diagnostic::Kind::SemOtherwiseNotLast, b.Span, cap.Name);
      }
      otherwiseSeen = true;
    } else if (b.Source == ast::RefKind::Policy) {
      policySource = true;
      // An explicit policy source is resolved only through the context's symbols, while a policy
      // verdict below also accepts a policy from the capability's own tables.
      if (!resolve(SymbolKind::Policy, b.SourceName, ctx, b.Span, false).Found) {
        report(diagnostic::Kind::SemPolicyCausationPolicyUnknown, b.Span, b.SourceName, {"when branch"});
      }
    } else if (isPolicyDecision(b.Verdict)) {
      policySource = true;
      if (tables.policies.count(b.SourceName) == 0 &&
          !resolve(SymbolKind::Policy, b.SourceName, ctx, b.Span, false).Found) {
        report(diagnostic::Kind::SemWhenPolicyUnknown, b.Span, b.SourceName);
      }
    } else if (b.Verdict == ast::DecisionWord::Violated) {
      // Rules and effects are looked up only in the capability's tables.
      if (tables.rules.count(b.SourceName) == 0) {
        report(diagnostic::Kind::SemUnknownRule, b.Span, b.SourceName);
      }
    } else if (b.Verdict == ast::DecisionWord::Unresolved) {
      if (tables.effects.count(b.SourceName) == 0) {
        report(diagnostic::Kind::SemUnknownEffectUse, b.Span,
              b.SourceName);
      }
    } else {
      // Any other verdict is reported with the branch's raw decision text.
      report(diagnostic::Kind::SemCausationDecisionUnknown, b.Span, b.Decision);
    }

    // Runs for every branch, including always, otherwise and those with an unknown source;
    // policy-caused branches get their own diagnostic kind.
    if (tables.outcomes.count(b.Outcome) == 0) {
      if (policySource) {
        report(diagnostic::Kind::SemPolicyCausationOutcomeUnknown, b.Span,
              b.Outcome);
      } else {
        report(diagnostic::Kind::SemUnknownOutcome, b.Span, b.Outcome);
      }
    }
    // Recorded even when undeclared; it cannot match a declared outcome then.
    caused.insert(b.Outcome);
  }

  // Each outcome name once, at the declaration the table holds (the later
  // one when a name is declared twice).
  for (const auto& o : cap.Outcomes) {
    // at() throws for a declared outcome missing from tables.outcomes, so the tables must hold
    // every name in cap.Outcomes.
    if (tables.outcomes.at(o.Name) != &o || caused.count(o.Name) != 0) continue;
    report(diagnostic::Kind::SemOutcomeCauseRequired, o.Span, o.Name);
  }
}

}  // namespace kiv::compiler
