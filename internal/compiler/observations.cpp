// Observations and policy-use targets: the checks of the target a
// capability's policy use names (an event, an effect it uses, an outcome it
// declares, its lifecycle or itself), of an observation, and the
// observation's record. An observation's target reference and metric name
// are worked out in derivations.cpp.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "internal/compiler/checker.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"

namespace kiv::compiler {
void Checker::validatePolicyTarget(const ast::CapabilityDecl& cap, const capabilityTables& tables,
                                    const ast::PolicyUse& use) {
  using diagnostic::Kind;
  const std::string_view kind = use.TargetKind;
  if (use.Target == ast::RefKind::Event) {
    if (!resolve(SymbolKind::Event, use.TargetName, t.contextOf(cap.Meta.ContextName), use.Span, false).Found) {
      report(Kind::SemPolicyTargetUnknown, use.Span, use.TargetName, {"event", "declared"});
    }
  } else if (use.Target == ast::RefKind::Effect) {
    if (tables.effects.count(use.TargetName) == 0) {
      report(Kind::SemPolicyTargetUnknown, use.Span, use.TargetName, {"effect", "used by this capability"});
    }
  } else if (use.Target == ast::RefKind::Outcome) {
    if (tables.outcomes.count(use.TargetName) == 0) {
      report(Kind::SemPolicyTargetUnknown, use.Span, use.TargetName, {"outcome", "declared by this capability"});
    }
  } else if (use.Target == ast::RefKind::Lifecycle) {
    if (!cap.Lifecycle) {
      report(Kind::SemPolicyTargetUnknown, use.Span, cap.Name, {"lifecycle", "declared by this capability"});
    }
  } else if (use.Target != ast::RefKind::Capability) {
    report(Kind::SemPolicyAttachmentInvalid, use.Span, kind);
  }
}

void Checker::validateObservation(const ast::CapabilityDecl& cap, const capabilityTables& tables,
                                   std::unordered_map<std::string, diagnostic::Pos>& metricNames,
                                   const ast::ObservationDecl& o) {
  if (!isObservationType(o.ObservationType)) {
    report(diagnostic::Kind::SemObserveTypeUnsupported, o.Span, o.ObservationType);
  }
  Journal journal;
  const std::string reference = observationReference(t, cap, tables, o, journal);
  apply(journal);
  std::string metric = o.MetricName.empty() ? derivedMetricName(cap.Name, reference, o) : std::string(o.MetricName);
  const auto [it, fresh] = metricNames.try_emplace(std::move(metric), o.Span);
  if (!fresh) {
    report(diagnostic::Kind::SemObserveMetricDuplicate, o.Span, it->first, {t.positionText(it->second)});
  }
}

ir::ObservationIR IRBuilder::observationIR(const ast::CapabilityDecl& cap, const capabilityTables& tables,
                                           const ast::ObservationDecl& o) const {
  ir::ObservationIR out;
  out.TargetKind = std::string(o.TargetKind);
  Journal dropped;  // the checks report a target that does not exist
  out.TargetReference = observationReference(t, cap, tables, o, dropped);
  out.ObservationType = std::string(o.ObservationType);
  out.MetricName = o.MetricName.empty() ? derivedMetricName(cap.Name, out.TargetReference, o) : std::string(o.MetricName);
  return out;
}

}  // namespace kiv::compiler
