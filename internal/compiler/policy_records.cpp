// The IR record of a policy declaration, the policy a capability's policy
// use names, the checks that depend on the attaching capability, and the
// attachment points and per-target obligations written into the records.
#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"

namespace kiv::compiler {
namespace {

// Builds one string per text, in the same order, for the IR's value lists.
std::vector<std::string> texts(const std::vector<ast::Text>& values) {
  return std::vector<std::string>(values.begin(), values.end());
}

// The four concerns that yield an objective; objectiveIR returns an empty record for any other
// concern, and policyIR adds objectives only for these.
bool isObjective(concernId concern) {
  return concern == concernId::Budget || concern == concernId::Latency || concern == concernId::Retention ||
         concern == concernId::Throughput;
}

// The attachment points and per-target obligations of a policy's record.
void attachPolicyIR(const SymbolTable& t, const CheckedUses& uses, ir::PolicyIR& r) {
  // policyIR builds r.ID as this prefix plus the symbol identity, so dropping the prefix's length
  // leaves the qualified name that foldQualified splits back into a context and a name.
  constexpr std::string_view prefix = "policy:";
  // With no attachments recorded anywhere, the record keeps the untargeted obligations policyIR
  // wrote, one per concern.
  if (uses.policyAttachments.empty()) return;
  // Declarations of one qualified name share its attachments.
  const std::string_view qualified = std::string_view(r.ID).substr(prefix.size());
  const auto [ctx, name] = t.foldQualified(qualified);
  // A name that does not fold to a known context and name gets no attachment points.
  if (ctx == kNoCtx || name == kNoName) return;
  // The key is the same (context, last name) pair recordPolicyAttachment writes, so both
  // declarations of billing.Audit read one list.
  const auto found = uses.policyAttachments.find(pairKey(ctx, name));
  if (found == uses.policyAttachments.end()) return;
  const std::vector<policyAttachment>& recorded = found->second;

  std::vector<ir::PolicyAttachmentIR> points;
  points.reserve(recorded.size());
  for (const policyAttachment& a : recorded) {
    // For a use that applies to the capability, policyTargetName gives the capability's own name,
    // as in Refund/capability/Refund.
    points.push_back({std::string(a.Capability->Name), std::string(a.Use->TargetKind),
                      std::string(policyTargetName(*a.Capability, *a.Use))});
  }
  // Sorting makes the output independent of the order capabilities were checked in: Checkout comes
  // before Refund, and Order/outcome before Order/rule.
  sortAttachmentPoints(points);
  r.AttachmentPoints = std::move(points);

  if (r.Concerns.empty()) return;
  std::vector<ir::DerivedObligationIR> targeted;
  // Each concern gets one row per point, so 2 concerns and 2 points give 4 rows.
  targeted.reserve(r.Concerns.size() * r.AttachmentPoints.size());
  // The untargeted rows hold each concern's obligation, one per concern.
  for (size_t i = 0; i < r.Concerns.size(); ++i) {
    const std::string& concern = r.Concerns[i].Name;
    const std::string& obligation = r.DerivedObligations[i].Obligation;
    for (const auto& a : r.AttachmentPoints) targeted.push_back({concern, obligation, a.TargetKind, a.TargetName});
  }
  // The targeted rows replace the untargeted ones, so an attached policy keeps no row without a
  // target.
  r.DerivedObligations = std::move(targeted);
}

}  // namespace

// Values are the concern's value words when it has any (budget 2s gives {"2s"}); otherwise each
// parameter's name followed by its values ({ limit 5s } gives {"limit", "5s"}); with neither, the
// list is empty (throughput).
ir::ObjectiveIR objectiveIR(const ast::ConcernDecl& concern) {
  ir::ObjectiveIR out;
  if (!isObjective(concernIdOf(concern.Name))) return out;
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

ir::PolicyIR IRBuilder::policyIR(const ast::PolicyDecl& policy) const {
  ir::PolicyIR out;
  // A top-level policy gets an identity without a context, as in policy:P.
  out.ID = "policy:" + t.symbolIdentity(t.contextOf(policy.Meta.ContextName), policy.Name);
  out.Name = std::string(policy.Name);
  out.Family = std::string(policy.Family);
  // Families may repeat: two family security lines give two entries.
  for (const std::string_view f : policyFamiliesForValidation(policy)) out.Families.emplace_back(f);
  const bool confidence = isConfidencePolicy(policy);
  // A confidence policy's Kind is always the confidence word, whatever kind text was written.
  out.Kind = std::string(confidence ? ast::word(ast::PolicyKind::Confidence) : policy.Kind);
  if (confidence) out.Threshold = confidenceThresholdValue(policy);
  const std::vector<ast::ConcernDecl>& concerns = policyConcerns(policy);
  out.Concerns.reserve(concerns.size());
  out.DerivedObligations.reserve(concerns.size());
  for (const auto& c : concerns) {
    ir::ConcernIR concern;
    concern.Name = std::string(c.Name);
    const concernId id = concernIdOf(c.Name);
    // An unknown concern takes the family of the block it sits in, such as frobnicate under
    // compliance.
    concern.Family = std::string(concernFamilyIn(c, id, confidence, policy.Family));
    concern.Parameters.reserve(c.Parameters.size());
    for (const auto& p : c.Parameters) concern.Parameters.push_back({std::string(p.Name), texts(p.Values)});
    concern.SourceLocation = t.span(c.Span);
    out.Concerns.push_back(std::move(concern));
    if (isObjective(id)) out.Objectives.push_back(objectiveIR(c));
    // Exactly one untargeted obligation per concern, at the same index as its concern;
    // attachPolicyIR relies on this pairing.
    out.DerivedObligations.push_back({std::string(c.Name), std::string(obligationName(id)), {}, {}});
  }
  // This must come last, because attachPolicyIR reads the ID, Concerns and DerivedObligations set
  // above.
  attachPolicyIR(t, uses_, out);
  return out;
}

void Checker::validatePolicyAttachmentConcerns(const ast::CapabilityDecl& capability, const ast::PolicyUse& use) {
  Journal journal;
  const ast::PolicyDecl* policy = policyOfUse(t, capability, use, journal);
  // The journal is applied whether or not a policy was found; an unknown policy then gets no
  // checks here.
  apply(journal);
  if (policy == nullptr) return;
  // The concerns these checks look at, gathered once per policy however
  // many capabilities attach it.
  auto [cached, fresh] = attachmentConcerns_.try_emplace(policy);
  if (fresh) {
    for (const auto& c : policyConcerns(*policy)) {
      const concernId id = concernIdOf(c.Name);
      // Only fallback and circuit_breaker concerns are kept; a policy with neither caches an empty
      // list, so later uses skip the scan.
      if (id == concernId::Fallback || id == concernId::CircuitBreaker) cached->second.emplace_back(&c, id);
    }
  }
  for (const auto& [c, id] : cached->second) {
    if (id == concernId::CircuitBreaker) {
      // Each use whose target is not an effect is reported at the use, once per such use, even
      // when several uses name the same policy.
      if (use.Target != ast::RefKind::Effect) {
        report(diagnostic::Kind::SemPolicyConcernAttachmentInvalid, use.Span,
              use.Name);
      }
      continue;
    }
    // A fallback that is not one word is reported with the concern itself.
    const std::vector<ast::Text>* value = concernValue(*c);
    if (value == nullptr || value->size() != 1) continue;
    // The outcome set is rebuilt only when the capability changes, so several uses on one
    // capability share it.
    if (outcomeNamesOf_ != &capability) {
      outcomeNamesOf_ = &capability;
      outcomeNames_.clear();
      for (const auto& o : capability.Outcomes) outcomeNames_.insert(o.Name);
    }
    if (outcomeNames_.count(value->front()) == 0) {
      // The span is the concern's, so every capability lacking the outcome yields the same finding
      // at the concern.
      report(diagnostic::Kind::SemPolicyFallbackOutcomeUnknown, c->Span,
            value->front());
    }
  }
}

void Checker::recordPolicyAttachment(const ast::CapabilityDecl& capability, const ast::PolicyUse& use) {
  const resolution r = resolve(SymbolKind::Policy, use.Name, t.contextOf(capability.Meta.ContextName), use.Span, false);
  // An unresolved name or a symbol with no policy records nothing; the target kind is not checked,
  // so unsupported targets are still recorded.
  if (!r.Found || t.policyOf(*r.Symbol) == nullptr) return;
  // Declarations of one qualified name share its attachments.
  uses_.policyAttachments[pairKey(r.Symbol->FQNContext, r.Symbol->FQNLast)].push_back({&capability, &use});
}

}  // namespace kiv::compiler
