// The IR record of a policy declaration, the policy a capability's policy
// use names, the checks that depend on the attaching capability, and the
// attachment points and per-target obligations written into the records.
#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "internal/compiler/compiler.h"

namespace kiv::compiler {
namespace {

std::vector<std::string> texts(const std::vector<ast::Text>& values) {
  return std::vector<std::string>(values.begin(), values.end());
}

bool isObjective(std::string_view concern) {
  return concern == "budget" || concern == "latency" || concern == "retention" || concern == "throughput";
}

}  // namespace

std::string_view policyTargetName(const ast::CapabilityDecl& capability, const ast::PolicyUse& use) {
  return use.TargetKind == "capability" || use.TargetKind == "lifecycle" ? capability.Name : use.TargetName;
}

ir::ObjectiveIR objectiveIR(const ast::ConcernDecl& concern) {
  ir::ObjectiveIR out;
  if (!isObjective(concern.Name)) return out;
  out.Concern = std::string(concern.Name);
  const std::vector<ast::Text>* value = concernValue(concern);
  if (value != nullptr && !value->empty()) {
    out.Values = texts(*value);
    return out;
  }
  for (const auto& p : concern.Parameters) {
    out.Values.emplace_back(p.Name);
    out.Values.insert(out.Values.end(), p.Values.begin(), p.Values.end());
  }
  return out;
}

ir::PolicyIR compiler::policyIR(const ast::PolicyDecl& policy) const {
  ir::PolicyIR out;
  out.ID = "policy:" + symbolIdentity(contextOf(policy.Meta.ContextName), policy.Name);
  out.Name = std::string(policy.Name);
  out.Family = std::string(policy.Family);
  for (const std::string_view f : policyFamiliesForValidation(policy)) out.Families.emplace_back(f);
  const bool confidence = isConfidencePolicy(policy);
  out.Kind = confidence ? std::string("confidence") : std::string(policy.Kind);
  if (confidence) out.Threshold = confidenceThresholdValue(policy);
  const std::vector<ast::ConcernDecl>& concerns = policyConcerns(policy);
  out.Concerns.reserve(concerns.size());
  out.DerivedObligations.reserve(concerns.size());
  for (const auto& c : concerns) {
    ir::ConcernIR concern;
    concern.Name = std::string(c.Name);
    concern.Family = std::string(concernFamilyIn(c, confidence, policy.Family));
    concern.Parameters.reserve(c.Parameters.size());
    for (const auto& p : c.Parameters) concern.Parameters.push_back({std::string(p.Name), texts(p.Values)});
    concern.SourceLocation = span(c.Span);
    out.Concerns.push_back(std::move(concern));
    if (isObjective(c.Name)) out.Objectives.push_back(objectiveIR(c));
    out.DerivedObligations.push_back({std::string(c.Name), std::string(obligationName(c.Name)), {}, {}});
  }
  return out;
}

const ast::PolicyDecl* compiler::resolvePolicyUse(const ast::CapabilityDecl& capability, const ast::PolicyUse& use) {
  const resolveResult r =
      resolve(SymbolKind::Policy, use.Name, contextOf(capability.Meta.ContextName), use.Span, false);
  if (!r.Found || r.Symbol == nullptr) return nullptr;
  const auto it = policies.find(pairKey(r.Symbol->FQNContext, r.Symbol->FQNLast));
  return it == policies.end() ? nullptr : it->second;
}

void compiler::validatePolicyAttachmentConcerns(const ast::CapabilityDecl& capability, const ast::PolicyUse& use) {
  if (emitting) return;
  const ast::PolicyDecl* policy = resolvePolicyUse(capability, use);
  if (policy == nullptr) return;
  // The concerns these checks look at, gathered once per policy however
  // many capabilities attach it.
  auto [cached, fresh] = attachmentConcerns.try_emplace(policy);
  if (fresh) {
    for (const auto& c : policyConcerns(*policy)) {
      if (c.Name == "fallback" || c.Name == "circuit_breaker") cached->second.push_back(&c);
    }
  }
  for (const ast::ConcernDecl* c : cached->second) {
    if (c->Name == "circuit_breaker") {
      if (use.TargetKind != "effect") {
        error("KIV_SEM_POLICY_CONCERN_ATTACHMENT_INVALID", "circuit_breaker may only govern effects", use.Span,
              use.Name);
      }
      continue;
    }
    // A fallback that is not one word is reported with the concern itself.
    const std::vector<ast::Text>* value = concernValue(*c);
    if (value == nullptr || value->size() != 1) continue;
    if (outcomeNamesOf != &capability) {
      outcomeNamesOf = &capability;
      outcomeNames.clear();
      for (const auto& o : capability.Outcomes) outcomeNames.insert(o.Name);
    }
    if (outcomeNames.count(value->front()) == 0) {
      error("KIV_SEM_POLICY_FALLBACK_OUTCOME_UNKNOWN", "fallback references an unresolved outcome", c->Span,
            value->front());
    }
  }
}

void compiler::recordPolicyAttachment(const ast::CapabilityDecl& capability, const ast::PolicyUse& use) {
  // The checking pass records every attachment; the IR pass only reads them.
  if (emitting) return;
  const ast::PolicyDecl* policy = resolvePolicyUse(capability, use);
  if (policy == nullptr) return;
  policyAttachments[qualifiedKey(contextOf(policy->Meta.ContextName), policy->Name)].push_back({&capability, &use});
}

void compiler::applyPolicyAttachments(ir::ProgramIR& out) {
  if (!out.Policies || policyAttachments.empty()) return;
  for (ir::PolicyIR& r : *out.Policies) attachPolicyIR(r);
}

void compiler::attachPolicyIR(ir::PolicyIR& r) {
  constexpr std::string_view prefix = "policy:";
  if (policyAttachments.empty()) return;
  // Declarations of one qualified name share its attachments.
  const std::string_view qualified = std::string_view(r.ID).substr(prefix.size());
  const auto [ctx, name] = foldQualified(qualified, false);
  if (ctx == kNoCtx || name == kNoName) return;
  const auto found = policyAttachments.find(pairKey(ctx, name));
  if (found == policyAttachments.end()) return;
  const std::vector<policyAttachment>& recorded = found->second;

  std::vector<ir::PolicyAttachmentIR> points;
  points.reserve(recorded.size());
  for (const policyAttachment& a : recorded) {
    points.push_back({std::string(a.Capability->Name), std::string(a.Use->TargetKind),
                      std::string(policyTargetName(*a.Capability, *a.Use))});
  }
  // Ordered by capability, target kind and target name joined; equal
  // joined texts keep the order recorded.
  std::vector<std::string> keys;
  keys.reserve(points.size());
  for (const auto& p : points) keys.push_back(p.Capability + p.TargetKind + p.TargetName);
  std::vector<size_t> order(points.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  r.AttachmentPoints.clear();
  r.AttachmentPoints.reserve(points.size());
  for (const size_t i : order) r.AttachmentPoints.push_back(std::move(points[i]));

  if (r.Concerns.empty()) return;
  std::vector<ir::DerivedObligationIR> targeted;
  targeted.reserve(r.Concerns.size() * r.AttachmentPoints.size());
  for (const auto& c : r.Concerns) {
    const std::string obligation(obligationName(c.Name));
    for (const auto& a : r.AttachmentPoints) targeted.push_back({c.Name, obligation, a.TargetKind, a.TargetName});
  }
  r.DerivedObligations = std::move(targeted);
}

}  // namespace kiv::compiler
