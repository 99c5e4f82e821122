// Capabilities: the checks of one capability declaration (its intents,
// roles, outcomes, rules, emissions, effect and policy uses, then its
// when-branches, lifecycle and observations) and its IR record.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/ir_builder.h"

namespace kiv::compiler {
namespace {

// The identifier of an intent, outcome or rule: the capability's bare name,
// a point and the member's name, qualified like a declaration name.
std::string memberID(const SymbolTable& t, std::string_view kind, const ast::CapabilityDecl& cap,
                     std::string_view name) {
  // Yields the kind, a colon and the symbol identity of Cap.member in the capability's context.
  // For outcome Paid of capability Checkout in context billing, the tests expect
  // outcome:billing.Checkout.Paid.
  std::string member(cap.Name);
  member += '.';
  member += name;
  std::string id(kind);
  id += ':';
  id += t.symbolIdentity(t.contextOf(cap.Meta.ContextName), member);
  return id;
}

// Only these four characters separate words in a rule expression; any other character, such as a
// parenthesis, stays part of the word.
bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

}  // namespace

void Checker::checkCapability(const ast::CapabilityDecl& cap) {
  const CtxId ctx = t.contextOf(cap.Meta.ContextName);
  // The two requirements are checked independently, so an empty capability gets both findings at
  // the declaration's span.
  if (cap.Intents.empty()) {
    report(diagnostic::Kind::SemCapabilityIntentRequired, cap.Span, cap.Name);
  }
  if (cap.Outcomes.empty()) {
    report(diagnostic::Kind::SemCapabilityOutcomeRequired, cap.Span, cap.Name);
  }
  // Every table is complete before any member is examined: a role, an
  // effect or a policy may be named above its declaration.
  const capabilityTables tables = capabilityTablesOf(cap);

  // Each intent needs its actor and its input shape to resolve in the capability's context.
  // markTypeUses runs even when the shape fails to resolve.
  for (const auto& i : cap.Intents) {
    requireInContext(SymbolKind::Actor, i.Actor, ctx, i.Span);
    requireInContext(SymbolKind::Shape, i.InputType, ctx, i.Span);
    markTypeUses(i.InputType, ctx);
  }
  for (const auto& r : cap.Actors) requireInContext(SymbolKind::Actor, r.Actor, ctx, r.Span);
  for (const auto& o : cap.Outcomes) validatePayload(o.Payload, ctx);
  for (const auto& r : cap.Rules) validateRuleExpression(r, tables);

  for (const auto& e : cap.Events) {
    // Unknown names get this capability-specific finding. Repeats are checked separately below, so
    // a name that is both unknown and repeated draws both findings, as the tests expect for Nope.
    if (!resolve(SymbolKind::Event, e.Name, ctx, e.Span, false).Found) {
      report(diagnostic::Kind::SemCapabilityEventUnknown, e.Span, e.Name);
    }
  }
  validateDuplicateEmittedEvents(cap.Events);

  for (const auto& e : cap.Effects) {
    requireInContext(SymbolKind::Effect, e.Name, ctx, e.Span);
    // The after-name must be an effect declared in this same capability. Only membership is
    // checked, so an effect may name itself.
    if (!e.After.empty() && tables.effects.count(e.After) == 0) {
      report(diagnostic::Kind::SemEffectOrderUnknown, e.Span,
            e.After);
    }
  }

  for (const auto& u : cap.Policies) {
    requireInContext(SymbolKind::Policy, u.Name, ctx, u.Span);
    // A use without a target kind skips only the target check. Every use, even of an unknown
    // policy, still has its concerns checked and its attachment recorded.
    if (!u.TargetKind.empty()) validatePolicyTarget(cap, tables, u);
    validatePolicyAttachmentConcerns(cap, u);
    recordPolicyAttachment(cap, u);
  }

  // Outcomes caused by the lifecycle are passed in, so an outcome reached only through a deadline
  // needs no when-branch.
  validateWhen(cap, tables, lifecycleCausedOutcomes(cap));
  if (cap.Lifecycle) checkLifecycle(cap, tables);

  // The map lives for this call only, so two capabilities may share a metric name; within one
  // capability it keeps each name's first position.
  std::unordered_map<std::string, diagnostic::Pos> metricNames;
  for (const auto& o : cap.Observe) validateObservation(cap, tables, metricNames, o);
}

void Checker::validateRuleExpression(const ast::RuleDecl& rule, const capabilityTables& tables) {
  constexpr std::string_view prefix = "actors.";
  const std::string_view expr = rule.Expression;
  size_t i = 0;
  // From "actors.clerk and actors. or actors.manager.approved", the roles looked up are clerk, an
  // empty role and manager.approved. Each unknown role is reported at the rule's span, once per
  // occurrence.
  while (i < expr.size()) {
    while (i < expr.size() && isBlank(expr[i])) ++i;
    const size_t start = i;
    while (i < expr.size() && !isBlank(expr[i])) ++i;
    const std::string_view word = expr.substr(start, i - start);
    // A word shorter than the prefix, including the empty word left by trailing blanks, cannot
    // equal it and is skipped.
    if (word.substr(0, prefix.size()) != prefix) continue;
    const std::string_view role = word.substr(prefix.size());
    if (tables.actorRoles.count(role) == 0) {
      report(diagnostic::Kind::SemUnknownActorRole, rule.Span, role);
    }
  }
}

void Checker::validateDuplicateEmittedEvents(const std::vector<ast::EventEmissionDecl>& emissions) {
  std::unordered_map<std::string_view, diagnostic::Pos> first;
  for (const auto& e : emissions) {
    // try_emplace keeps the first position of each name, so a later repeat fails to insert and is
    // reported citing that first position. Three emissions give two findings, both naming the
    // first; the keys are views into the emissions.
    const auto [it, fresh] = first.try_emplace(e.Name, e.Span);
    if (fresh) continue;
    report(diagnostic::Kind::SemCapabilityEventDuplicate, e.Span, e.Name, {t.positionText(it->second)});
  }
}

ir::CapabilityIR IRBuilder::capabilityIR(const ast::CapabilityDecl& cap) {
  const CtxId ctx = t.contextOf(cap.Meta.ContextName);
  const std::string capName(cap.Name);
  ir::CapabilityIR out;
  out.ID = "capability:" + t.symbolIdentity(ctx, cap.Name);
  out.Name = capName;
  // No step in this method changes this value.
  out.Analysis.Portability = "portable";

  for (const auto& i : cap.Intents) {
    ir::IntentIR intent;
    intent.ID = memberID(t, "intent", cap, i.Name);
    intent.Name = std::string(i.Name);
    intent.Capability = capName;
    intent.InputShape = std::string(i.InputType);
    intent.InputType = typeIR(i.InputType, ctx);
    intent.Actor = std::string(i.Actor);
    intent.Source = "declared";
    ir::append(out.Intents, std::move(intent));
  }
  for (const auto& r : cap.Actors) out.Actors.push_back({std::string(r.Role), std::string(r.Actor)});
  for (const auto& o : cap.Outcomes) {
    ir::OutcomeIR outcome;
    outcome.ID = memberID(t, "outcome", cap, o.Name);
    outcome.Name = std::string(o.Name);
    outcome.Capability = capName;
    outcome.Payload = payloadIR(o.Payload, ctx);
    ir::append(out.Outcomes, std::move(outcome));
  }
  for (const auto& r : cap.Rules) {
    out.Invariants.push_back({memberID(t, "rule", cap, r.Name), std::string(r.Name), capName,
                              std::string(r.Expression)});
  }
  for (const auto& e : cap.Events) {
    // Only events that resolve in the context are recorded, and unknown ones are left out of the
    // IR.
    if (t.find(SymbolKind::Event, e.Name, ctx).Found) out.EmittedEvents.push_back({std::string(e.Name), capName});
  }
  for (const auto& e : cap.Effects) {
    // The ordering kind is after only when an after-name is given; otherwise both fields stay
    // empty.
    out.Effects.push_back({std::string(e.Name), std::string(e.After), capName,
                           e.After.empty() ? std::string() : std::string("after")});
  }
  for (const auto& u : cap.Policies) {
    // A use aimed at the capability or its lifecycle records the capability's own name as target;
    // other targets keep the declared name.
    const bool named = u.Target == ast::RefKind::Capability || u.Target == ast::RefKind::Lifecycle;
    out.Policies.push_back({std::string(u.Name), std::string(u.TargetKind), named ? capName : std::string(u.TargetName)});
  }

  // Each cause adds one relation, one reachable-outcome entry and one cause record, so an outcome
  // with three causes appears three times in ReachableOutcomes.
  for (const outcomeCause& cause : outcomeCauses(cap)) {
    const std::string outcome(cause.Outcome);
    std::string source = causeSource(cause);
    out.Relations.push_back({"causes", source, outcome, std::string(cause.Condition)});
    out.Analysis.ReachableOutcomes.push_back(outcome);
    // source was copied into the relation above and is moved only here, so these two statements
    // must stay in this order.
    out.Analysis.OutcomeCauses.push_back(
        {outcome, std::move(source), std::string(cause.Condition), static_cast<int64_t>(cause.Precedence)});
  }

  if (cap.Lifecycle) out.Lifecycle = lifecycleIR(cap);

  // Runs last so every list is canonical whatever the declaration order: causes end up ordered by
  // precedence, the other lists by text keys.
  sortCapability(out);
  return out;
}

}  // namespace kiv::compiler
