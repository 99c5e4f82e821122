// Capabilities and their lifecycles: the CapabilityIR of one declaration
// with its intents, roles, outcomes, rules, emissions, effect and policy
// uses, causes, observations and lifecycle.
#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <utf8proc.h>

#include "internal/compiler/compiler.h"
#include "internal/text/text.h"

namespace kiv::compiler {
namespace {

// The identifier of an intent, outcome or rule: the capability's bare name,
// a point and the member's name, qualified like a declaration name.
std::string memberID(std::string_view kind, const ast::CapabilityDecl& cap, const std::string& name) {
  std::string id(kind);
  id += ':';
  id += symbolIdentity(cap.Meta.ContextName, cap.Name + "." + name);
  return id;
}

// Lower case of every letter that has a lower-case form; bytes that are not
// valid UTF-8 are kept as they are.
std::string lowerCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const text::Decoded d = text::decodeRune(s, i);
    if (d.rune == text::kReplacement && d.width == 1) {
      out += s[i];
    } else {
      text::appendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.rune))));
    }
    i += static_cast<size_t>(d.width);
  }
  return out;
}

void replaceAll(std::string& s, char from, char to) { std::replace(s.begin(), s.end(), from, to); }

// The target reference of an observation.
std::string observationTarget(const ast::CapabilityDecl& cap, const ast::ObservationDecl& o) {
  const std::string& kind = o.TargetKind;
  if (kind == "outcome") return "outcome:" + symbolIdentity(cap.Meta.ContextName, cap.Name + "." + o.TargetName);
  if (kind == "lifecycle" || kind == "capability") return kind + ":" + symbolIdentity(cap.Meta.ContextName, cap.Name);
  return kind + ":" + o.TargetName;
}

// The metric name derived from the capability, the target and the type.
std::string derivedMetricName(const std::string& capabilityName, const std::string& reference,
                              const ast::ObservationDecl& o) {
  std::string target = o.TargetName;
  if (target.empty()) {
    const std::string prefix = o.TargetKind + ":";
    target = text::hasPrefix(reference, prefix) ? reference.substr(prefix.size()) : reference;
  }
  std::string out;
  for (std::string part : {capabilityName, o.TargetKind, target, o.ObservationType}) {
    if (part.empty()) continue;
    replaceAll(part, '.', '_');
    if (!out.empty()) out += '_';
    out += part;
  }
  return lowerCase(out);
}

}  // namespace

ir::CapabilityIR compiler::capabilityIR(const ast::CapabilityDecl& cap) {
  const std::string& ctx = cap.Meta.ContextName;
  ir::CapabilityIR out;
  out.ID = "capability:" + symbolIdentity(ctx, cap.Name);
  out.Name = cap.Name;
  out.Analysis.Portability = "portable";

  for (const auto& i : cap.Intents) {
    ir::IntentIR intent;
    intent.ID = memberID("intent", cap, i.Name);
    resolve("actor", i.Actor, ctx, i.Span, true);
    resolve("shape", i.InputType, ctx, i.Span, true);
    intent.Name = i.Name;
    intent.Capability = cap.Name;
    intent.InputShape = i.InputType;
    intent.InputType = typeIR(i.InputType, ctx);
    intent.Actor = i.Actor;
    intent.Source = "declared";
    ir::append(out.Intents, std::move(intent));
  }
  for (const auto& r : cap.Actors) {
    resolve("actor", r.Actor, ctx, r.Span, true);
    out.Actors.push_back({r.Role, r.Actor});
  }
  for (const auto& o : cap.Outcomes) {
    ir::OutcomeIR outcome;
    outcome.ID = memberID("outcome", cap, o.Name);
    outcome.Name = o.Name;
    outcome.Capability = cap.Name;
    validatePayload(o.Payload, ctx);
    outcome.Payload = payloadIR(o.Payload, ctx);
    ir::append(out.Outcomes, std::move(outcome));
  }
  for (const auto& r : cap.Rules) {
    out.Invariants.push_back({memberID("rule", cap, r.Name), r.Name, cap.Name, r.Expression});
  }
  for (const auto& e : cap.Events) {
    if (resolve("event", e.Name, ctx, e.Span, false).Found) out.EmittedEvents.push_back({e.Name, cap.Name});
  }
  for (const auto& e : cap.Effects) {
    // Resolving records the dependency an effect of another context is
    // reached through, so that dependency counts as used.
    resolve("effect", e.Name, ctx, e.Span, true);
    out.Effects.push_back({e.Name, e.After, cap.Name, e.After.empty() ? std::string() : std::string("after")});
  }
  for (const auto& u : cap.Policies) {
    recordPolicyAttachment(cap, u);
    const bool named = u.TargetKind == "capability" || u.TargetKind == "lifecycle";
    out.Policies.push_back({u.Name, u.TargetKind, named ? cap.Name : u.TargetName});
  }

  // Causes: lifecycle deadlines first, then every when-branch.
  auto addCause = [&](const std::string& outcome, std::string source, std::string condition, int64_t precedence) {
    out.Relations.push_back({"causes", source, outcome, condition});
    out.Analysis.ReachableOutcomes.push_back(outcome);
    out.Analysis.OutcomeCauses.push_back({outcome, std::move(source), std::move(condition), precedence});
  };
  if (cap.Lifecycle) {
    std::set<std::string> deadlineOutcomes;
    for (const auto& step : cap.Lifecycle->Steps) {
      if (step.Name.empty()) continue;  // dropped by the step merge
      for (const auto& d : step.Deadlines) {
        if (d.ConsequenceKind == "outcome" && !d.ConsequenceSymbol.empty()) deadlineOutcomes.insert(d.ConsequenceSymbol);
      }
    }
    for (const auto& o : deadlineOutcomes) {
      addCause(o, "lifecycle:deadline", "deadline", static_cast<int64_t>(cap.When.size()));
    }
  }
  for (size_t i = 0; i < cap.When.size(); ++i) {
    const ast::WhenBranch& b = cap.When[i];
    std::string source;
    std::string condition = b.Decision;
    if (b.Always || b.Otherwise) {
      source = "capability:" + cap.Name;
      condition = b.Always ? "always" : "otherwise";
    } else if (b.SourceKind == "policy" || b.Decision == "fails" || b.Decision == "denied" ||
               b.Decision == "denies") {
      source = "policy:" + b.SourceName;
    } else if (b.Decision == "violated") {
      source = "rule:" + b.SourceName;
    } else if (b.Decision == "unresolved") {
      source = "effect:" + b.SourceName;
    } else {
      source = ":" + b.SourceName;
    }
    addCause(b.Outcome, std::move(source), std::move(condition), static_cast<int64_t>(i));
  }

  if (cap.Lifecycle) out.Lifecycle = lifecycleIR(cap);

  for (const auto& o : cap.Observe) {
    ir::ObservationIR obs;
    obs.TargetKind = o.TargetKind;
    obs.TargetReference = observationTarget(cap, o);
    obs.ObservationType = o.ObservationType;
    obs.MetricName = o.MetricName.empty() ? derivedMetricName(cap.Name, obs.TargetReference, o) : o.MetricName;
    if (!observations) observations.emplace();
    observations->push_back(std::move(obs));
  }

  sortCapabilityIR(out);
  return out;
}

ir::LifecycleIR compiler::lifecycleIR(const ast::CapabilityDecl& cap) {
  const ast::LifecycleDecl& lc = *cap.Lifecycle;
  const std::string& ctx = cap.Meta.ContextName;
  ir::LifecycleIR out;

  // One step record per state name, in order of first appearance.
  std::vector<ast::LifecycleStepDecl> steps;
  std::map<std::string, size_t> stepIndex;
  auto mergeStep = [&](const ast::LifecycleStepDecl& s) {
    if (s.Name.empty()) return;
    auto [it, fresh] = stepIndex.try_emplace(s.Name, steps.size());
    if (fresh) {
      steps.push_back(s);
      return;
    }
    ast::LifecycleStepDecl& m = steps[it->second];
    if (m.Kind.empty()) m.Kind = s.Kind;
    if (m.DecisionProvider.empty()) m.DecisionProvider = s.DecisionProvider;
    m.Waits.insert(m.Waits.end(), s.Waits.begin(), s.Waits.end());
    m.Deadlines.insert(m.Deadlines.end(), s.Deadlines.begin(), s.Deadlines.end());
    m.RecoveryActions.insert(m.RecoveryActions.end(), s.RecoveryActions.begin(), s.RecoveryActions.end());
    m.IsTerminal = m.IsTerminal || s.IsTerminal;
  };
  for (const auto& s : lc.Steps) mergeStep(s);
  if (!lc.Begin.empty()) {
    ast::LifecycleStepDecl b;
    b.Name = lc.Begin;
    b.Span = lc.Span;
    mergeStep(b);
  }
  for (const auto& e : lc.Ends) {
    ast::LifecycleStepDecl t;
    t.Name = e;
    t.IsTerminal = true;
    t.Span = lc.Span;
    mergeStep(t);
  }

  std::set<std::string> states;
  for (const auto& s : steps) states.insert(s.Name);
  if (!lc.Begin.empty()) states.insert(lc.Begin);
  for (const auto& e : lc.Ends) states.insert(e);

  std::string identifying = cap.Name;
  if (lc.Supervised && !lc.Name.empty()) identifying = lc.Name;
  out.ID = "lifecycle:" + symbolIdentity(ctx, identifying);
  out.Name = lc.Name.empty() ? cap.Name : lc.Name;
  out.OwnerCapability = cap.Name;
  out.IdentityBinding = lc.Identity;
  for (const auto& u : cap.Policies) {
    if (u.TargetKind == "lifecycle") out.Policies.push_back({u.Name, "lifecycle", cap.Name});
  }
  std::stable_sort(out.Policies.begin(), out.Policies.end(),
                   [](const ir::PolicyUseIR& a, const ir::PolicyUseIR& b) { return a.Policy < b.Policy; });
  out.Initial = lc.Begin;
  out.States = sortedKeys(states);
  out.Terminal = lc.Ends;
  std::sort(out.Terminal.begin(), out.Terminal.end());

  // Contributors as declared (the owner of a local lifecycle is implicit).
  struct usage {
    std::set<std::string> transitions, waits, recovery;
  };
  std::map<std::string, bool> contributors;
  for (const auto& c : lc.Contributors) {
    if (!lc.Supervised && c.Capability == cap.Name) continue;
    contributors.emplace(c.Capability, true);
  }
  std::map<std::string, usage> used;

  // The capability a transition or wait names as its source, when declared.
  auto sourceCapability = [&](const std::string& name) -> const ast::CapabilityDecl* {
    const resolveResult r = resolve("capability", name, ctx, diagnostic::Span{}, false);
    if (!r.Found || r.Symbol == nullptr) return nullptr;
    const auto it = capabilities.find(symbolIdentity(r.Symbol->Context, r.Symbol->Name));
    return it == capabilities.end() ? nullptr : it->second;
  };

  std::set<std::string> participants{cap.Name};
  std::map<std::string, std::vector<std::string>> graph;
  std::map<std::string, std::vector<const ast::TransitionDecl*>> recoveryTransitions;
  for (const auto& t : lc.Transitions) {
    std::string source;
    std::string correlation;
    if (t.TriggerKind == "event" || t.TriggerKind == "outcome") {
      if (!t.SourceCapability.empty()) {
        if (const ast::CapabilityDecl* found = sourceCapability(t.SourceCapability)) {
          source = found->Name;
          participants.insert(source);
          if (source != cap.Name) used[source].transitions.insert(t.From);
        }
        correlation = lc.Identity;
      } else if (t.TriggerKind == "outcome") {
        source = cap.Name;
      }
    }
    graph[t.From].push_back(t.To);
    if (!t.SourceCapability.empty()) recoveryTransitions[t.SourceCapability].push_back(&t);
    ir::TransitionIR tr;
    tr.From = t.From;
    tr.To = t.To;
    tr.TriggerKind = t.TriggerKind;
    tr.TriggerName = t.TriggerName;
    tr.SourceStep = t.From;
    tr.TargetStep = t.To;
    tr.SourceKind = t.TriggerKind;
    tr.SourceCapability = source;
    tr.SourceSymbol = t.TriggerName;
    tr.CorrelationBinding = correlation;
    out.Transitions.push_back(std::move(tr));
  }

  for (const auto& s : steps) {
    ir::LifecycleStepIR step;
    step.Name = s.Name;
    std::string kind = s.Kind;
    if (!s.DecisionProvider.empty()) kind = "decision";
    if (!s.Waits.empty()) kind = "waiting";
    if (s.IsTerminal) kind = "terminal";
    step.Kind = kind;
    step.IsTerminal = s.IsTerminal;
    if (!s.DecisionProvider.empty()) {
      const ast::ActorRole* role = nullptr;
      for (const auto& r : cap.Actors) {
        if (r.Role == s.DecisionProvider) {
          role = &r;
          break;
        }
      }
      const bool actor = resolve("actor", s.DecisionProvider, ctx, s.Span, false).Found;
      if (role && !actor) {
        step.DecisionActor = role->Actor;
        step.DecisionRole = s.DecisionProvider;
      } else if (!role && actor) {
        step.DecisionActor = s.DecisionProvider;
      }
    }
    for (const auto& w : s.Waits) {
      std::string source = w.SourceCapability;
      if (source.empty() && !lc.Supervised) source = cap.Name;
      if (!source.empty() && source != cap.Name) used[source].waits.insert(s.Name);
      step.WaitingTriggers.push_back({w.SignalKind, w.SignalName, source});
    }
    for (const auto& d : s.Deadlines) {
      step.Deadlines.push_back({s.Name, text::join(d.Duration, " "), d.ConsequenceKind, d.ConsequenceSymbol});
    }
    for (const auto& r : s.RecoveryActions) {
      ir::RecoveryIR rec;
      rec.DeclaringStep = s.Name;
      rec.Target = r.Target;
      const bool isCapability = resolve("capability", r.Target, ctx, r.Span, false).Found;
      const bool isEffect = resolve("effect", r.Target, ctx, r.Span, false).Found;
      if (isCapability != isEffect) rec.TargetKind = isCapability ? "capability" : "effect";
      if (rec.TargetKind == "capability") used[r.Target].recovery.insert(s.Name);
      const auto it = recoveryTransitions.find(r.Target);
      if (it != recoveryTransitions.end()) {
        for (const ast::TransitionDecl* t : it->second) {
          if (t->TriggerKind == "outcome") rec.ResultOutcomes.push_back(t->TriggerName);
        }
      }
      std::sort(rec.ResultOutcomes.begin(), rec.ResultOutcomes.end());
      step.RecoveryActions.push_back(std::move(rec));
    }
    out.Steps.push_back(std::move(step));
  }

  out.ParticipatingCapabilities = sortedKeys(participants);
  for (const auto& [name, _] : contributors) {
    ir::ContributorIR c;
    c.Capability = name;
    const auto u = used.find(name);
    if (u != used.end()) {
      c.UsedByTransitions = sortedKeys(u->second.transitions);
      c.UsedByWaitingSteps = sortedKeys(u->second.waits);
      c.UsedByRecovery = sortedKeys(u->second.recovery);
    }
    out.Contributors.push_back(std::move(c));
  }

  auto transitionKey = [](const ir::TransitionIR& t) {
    return t.From + t.To + t.TriggerKind + t.TriggerName + t.SourceCapability;
  };
  std::vector<std::pair<std::string, size_t>> keys;
  for (size_t i = 0; i < out.Transitions.size(); ++i) keys.emplace_back(transitionKey(out.Transitions[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ir::TransitionIR> sorted;
  sorted.reserve(keys.size());
  for (const auto& k : keys) sorted.push_back(std::move(out.Transitions[k.second]));
  out.Transitions = std::move(sorted);
  std::stable_sort(out.Steps.begin(), out.Steps.end(),
                   [](const ir::LifecycleStepIR& a, const ir::LifecycleStepIR& b) { return a.Name < b.Name; });
  return out;
}

}  // namespace kiv::compiler
