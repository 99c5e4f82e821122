// Capabilities and their lifecycles: the CapabilityIR of one declaration
// with its intents, roles, outcomes, rules, emissions, effect and policy
// uses, causes, observations and lifecycle.
#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <string>
#include <utility>

#include <utf8proc.h>

#include "internal/compiler/compiler.h"
#include "internal/text/text.h"

namespace kiv::compiler {
namespace {

// The identifier of an intent, outcome or rule: the capability's bare name,
// a point and the member's name, qualified like a declaration name.
std::string memberID(const compiler& c, std::string_view kind, const ast::CapabilityDecl& cap, std::string_view name) {
  std::string member(cap.Name);
  member += '.';
  member += name;
  std::string id(kind);
  id += ':';
  id += c.symbolIdentity(c.contextOf(cap.Meta.ContextName), member);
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
std::string observationTarget(const compiler& c, const ast::CapabilityDecl& cap, const ast::ObservationDecl& o) {
  const std::string kind(o.TargetKind);
  const CtxId ctx = c.contextOf(cap.Meta.ContextName);
  if (kind == "outcome") {
    return "outcome:" + c.symbolIdentity(ctx, std::string(cap.Name) + "." + std::string(o.TargetName));
  }
  if (kind == "lifecycle" || kind == "capability") return kind + ":" + c.symbolIdentity(ctx, cap.Name);
  return kind + ":" + std::string(o.TargetName);
}

// The metric name derived from the capability, the target and the type.
std::string derivedMetricName(std::string_view capabilityName, const std::string& reference,
                              const ast::ObservationDecl& o) {
  std::string target(o.TargetName);
  if (target.empty()) {
    const std::string prefix = std::string(o.TargetKind) + ":";
    target = text::hasPrefix(reference, prefix) ? reference.substr(prefix.size()) : reference;
  }
  std::string out;
  for (std::string part : {std::string(capabilityName), std::string(o.TargetKind), target,
                           std::string(o.ObservationType)}) {
    if (part.empty()) continue;
    replaceAll(part, '.', '_');
    if (!out.empty()) out += '_';
    out += part;
  }
  return lowerCase(out);
}

}  // namespace

void compiler::checkCapability(const ast::CapabilityDecl& cap) {
  const CtxId ctx = contextOf(cap.Meta.ContextName);
  for (const auto& i : cap.Intents) {
    resolve(SymbolKind::Actor, i.Actor, ctx, i.Span, true);
    resolve(SymbolKind::Shape, i.InputType, ctx, i.Span, true);
    markTypeUses(i.InputType, ctx);
  }
  for (const auto& r : cap.Actors) resolve(SymbolKind::Actor, r.Actor, ctx, r.Span, true);
  for (const auto& o : cap.Outcomes) validatePayload(o.Payload, ctx);
  for (const auto& e : cap.Events) resolve(SymbolKind::Event, e.Name, ctx, e.Span, false);
  // Resolving records the dependency an effect of another context is
  // reached through, so that dependency counts as used.
  for (const auto& e : cap.Effects) resolve(SymbolKind::Effect, e.Name, ctx, e.Span, true);
  for (const auto& u : cap.Policies) recordPolicyAttachment(cap, u);
  if (cap.Lifecycle) {
    const ast::LifecycleDecl& lc = *cap.Lifecycle;
    for (const auto& t : lc.Transitions) {
      if ((t.TriggerKind == "event" || t.TriggerKind == "outcome") && !t.SourceCapability.empty()) {
        resolve(SymbolKind::Capability, t.SourceCapability, ctx, diagnostic::Pos{}, false);
      }
    }
    // The first decision provider a step name is given is the one used.
    std::unordered_map<std::string_view, std::string_view> providers;
    for (const auto& s : lc.Steps) {
      if (s.Name.empty()) continue;
      auto [it, fresh] = providers.try_emplace(s.Name, s.DecisionProvider);
      if (!fresh && it->second.empty()) it->second = s.DecisionProvider;
      for (const auto& r : s.RecoveryActions) {
        resolve(SymbolKind::Capability, r.Target, ctx, r.Span, false);
        resolve(SymbolKind::Effect, r.Target, ctx, r.Span, false);
      }
    }
    for (const auto& [step, provider] : providers) {
      if (!provider.empty()) resolve(SymbolKind::Actor, provider, ctx, diagnostic::Pos{}, false);
    }
  }
}

ir::CapabilityIR compiler::capabilityIR(const ast::CapabilityDecl& cap) {
  const CtxId ctx = contextOf(cap.Meta.ContextName);
  const std::string capName(cap.Name);
  ir::CapabilityIR out;
  out.ID = "capability:" + symbolIdentity(ctx, cap.Name);
  out.Name = capName;
  out.Analysis.Portability = "portable";

  for (const auto& i : cap.Intents) {
    ir::IntentIR intent;
    intent.ID = memberID(*this, "intent", cap, i.Name);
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
    outcome.ID = memberID(*this, "outcome", cap, o.Name);
    outcome.Name = std::string(o.Name);
    outcome.Capability = capName;
    outcome.Payload = payloadIR(o.Payload, ctx);
    ir::append(out.Outcomes, std::move(outcome));
  }
  for (const auto& r : cap.Rules) {
    out.Invariants.push_back({memberID(*this, "rule", cap, r.Name), std::string(r.Name), capName,
                              std::string(r.Expression)});
  }
  for (const auto& e : cap.Events) {
    if (resolve(SymbolKind::Event, e.Name, ctx, e.Span, false).Found) out.EmittedEvents.push_back({std::string(e.Name), capName});
  }
  for (const auto& e : cap.Effects) {
    out.Effects.push_back({std::string(e.Name), std::string(e.After), capName,
                           e.After.empty() ? std::string() : std::string("after")});
  }
  for (const auto& u : cap.Policies) {
    const bool named = u.TargetKind == "capability" || u.TargetKind == "lifecycle";
    out.Policies.push_back({std::string(u.Name), std::string(u.TargetKind), named ? capName : std::string(u.TargetName)});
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
        if (d.ConsequenceKind == "outcome" && !d.ConsequenceSymbol.empty()) {
          deadlineOutcomes.insert(std::string(d.ConsequenceSymbol));
        }
      }
    }
    for (const auto& o : deadlineOutcomes) {
      addCause(o, "lifecycle:deadline", "deadline", static_cast<int64_t>(cap.When.size()));
    }
  }
  for (size_t i = 0; i < cap.When.size(); ++i) {
    const ast::WhenBranch& b = cap.When[i];
    const std::string sourceName(b.SourceName);
    std::string source;
    std::string condition(b.Decision);
    if (b.Always || b.Otherwise) {
      source = "capability:" + capName;
      condition = b.Always ? "always" : "otherwise";
    } else if (b.SourceKind == "policy" || b.Decision == "fails" || b.Decision == "denied" ||
               b.Decision == "denies") {
      source = "policy:" + sourceName;
    } else if (b.Decision == "violated") {
      source = "rule:" + sourceName;
    } else if (b.Decision == "unresolved") {
      source = "effect:" + sourceName;
    } else {
      source = ":" + sourceName;
    }
    addCause(std::string(b.Outcome), std::move(source), std::move(condition), static_cast<int64_t>(i));
  }

  if (cap.Lifecycle) out.Lifecycle = lifecycleIR(cap);

  for (const auto& o : cap.Observe) {
    ir::ObservationIR obs;
    obs.TargetKind = std::string(o.TargetKind);
    obs.TargetReference = observationTarget(*this, cap, o);
    obs.ObservationType = std::string(o.ObservationType);
    obs.MetricName = o.MetricName.empty() ? derivedMetricName(cap.Name, obs.TargetReference, o) : std::string(o.MetricName);
    if (!observations) observations.emplace();
    observations->push_back(std::move(obs));
  }

  sortCapabilityIR(out);
  return out;
}

const ast::CapabilityDecl* compiler::resolveTransitionSourceCapability(std::string_view name, CtxId ctx,
                                                                       diagnostic::Pos span) {
  const resolveResult r = resolve(SymbolKind::Capability, name, ctx, span, false);
  if (r.Found && r.Symbol != nullptr) {
    const auto it = capabilities.find(pairKey(r.Symbol->FQNContext, r.Symbol->FQNLast));
    if (it != capabilities.end()) return it->second;
  }
  error("KIV_SEM_UNDEFINED_TRANSITION_SOURCE_CAPABILITY", "transition references undefined source capability", span,
        name);
  return nullptr;
}

ir::LifecycleIR compiler::lifecycleIR(const ast::CapabilityDecl& cap) {
  const ast::LifecycleDecl& lc = *cap.Lifecycle;
  const CtxId ctx = contextOf(cap.Meta.ContextName);
  const std::string capName(cap.Name);
  ir::LifecycleIR out;

  // One step record per state name, in order of first appearance.
  std::vector<ast::LifecycleStepDecl> steps;
  std::unordered_map<std::string_view, size_t> stepIndex;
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
  for (const auto& s : steps) states.emplace(s.Name);
  if (!lc.Begin.empty()) states.emplace(lc.Begin);
  for (const auto& e : lc.Ends) states.emplace(e);

  std::string_view identifying = cap.Name;
  if (lc.Supervised && !lc.Name.empty()) identifying = lc.Name;
  out.ID = "lifecycle:" + symbolIdentity(ctx, identifying);
  out.Name = std::string(lc.Name.empty() ? cap.Name : lc.Name);
  out.OwnerCapability = capName;
  out.IdentityBinding = std::string(lc.Identity);
  for (const auto& u : cap.Policies) {
    if (u.TargetKind == "lifecycle") out.Policies.push_back({std::string(u.Name), "lifecycle", capName});
  }
  std::stable_sort(out.Policies.begin(), out.Policies.end(),
                   [](const ir::PolicyUseIR& a, const ir::PolicyUseIR& b) { return a.Policy < b.Policy; });
  out.Initial = std::string(lc.Begin);
  out.States.assign(states.begin(), states.end());
  out.Terminal.assign(lc.Ends.begin(), lc.Ends.end());
  std::sort(out.Terminal.begin(), out.Terminal.end());

  // Contributors as declared (the owner of a local lifecycle is implicit).
  struct usage {
    std::set<std::string> transitions, waits, recovery;
  };
  std::set<std::string> contributors;
  for (const auto& c : lc.Contributors) {
    if (!lc.Supervised && c.Capability == cap.Name) continue;
    contributors.emplace(c.Capability);
  }
  std::map<std::string, usage, std::less<>> used;

  // The capability a transition or wait names as its source, when declared.
  auto sourceCapability = [&](std::string_view name) -> const ast::CapabilityDecl* {
    const resolveResult r = resolve(SymbolKind::Capability, name, ctx, diagnostic::Pos{}, false);
    if (!r.Found || r.Symbol == nullptr) return nullptr;
    const auto it = capabilities.find(pairKey(r.Symbol->FQNContext, r.Symbol->FQNLast));
    return it == capabilities.end() ? nullptr : it->second;
  };

  std::set<std::string> participants{capName};
  std::unordered_map<std::string_view, std::vector<const ast::TransitionDecl*>> recoveryTransitions;
  for (const auto& t : lc.Transitions) {
    std::string source;
    std::string correlation;
    if (t.TriggerKind == "event" || t.TriggerKind == "outcome") {
      if (!t.SourceCapability.empty()) {
        if (const ast::CapabilityDecl* found = sourceCapability(t.SourceCapability)) {
          source = std::string(found->Name);
          participants.insert(source);
          if (source != capName) used[source].transitions.emplace(t.From);
        }
        correlation = std::string(lc.Identity);
      } else if (t.TriggerKind == "outcome") {
        source = capName;
      }
    }
    if (!t.SourceCapability.empty()) recoveryTransitions[t.SourceCapability].push_back(&t);
    ir::TransitionIR tr;
    tr.From = std::string(t.From);
    tr.To = std::string(t.To);
    tr.TriggerKind = std::string(t.TriggerKind);
    tr.TriggerName = std::string(t.TriggerName);
    tr.SourceStep = tr.From;
    tr.TargetStep = tr.To;
    tr.SourceKind = tr.TriggerKind;
    tr.SourceCapability = source;
    tr.SourceSymbol = tr.TriggerName;
    tr.CorrelationBinding = correlation;
    out.Transitions.push_back(std::move(tr));
  }

  for (const auto& s : steps) {
    ir::LifecycleStepIR step;
    step.Name = std::string(s.Name);
    std::string_view kind = s.Kind;
    if (!s.DecisionProvider.empty()) kind = "decision";
    if (!s.Waits.empty()) kind = "waiting";
    if (s.IsTerminal) kind = "terminal";
    step.Kind = std::string(kind);
    step.IsTerminal = s.IsTerminal;
    if (!s.DecisionProvider.empty()) {
      const ast::ActorRole* role = nullptr;
      for (const auto& r : cap.Actors) {
        if (r.Role == s.DecisionProvider) {
          role = &r;
          break;
        }
      }
      const bool actor = resolve(SymbolKind::Actor, s.DecisionProvider, ctx, s.Span, false).Found;
      if (role && !actor) {
        step.DecisionActor = std::string(role->Actor);
        step.DecisionRole = std::string(s.DecisionProvider);
      } else if (!role && actor) {
        step.DecisionActor = std::string(s.DecisionProvider);
      }
    }
    for (const auto& w : s.Waits) {
      std::string source(w.SourceCapability);
      if (source.empty() && !lc.Supervised) source = capName;
      if (!source.empty() && source != capName) used[source].waits.insert(step.Name);
      step.WaitingTriggers.push_back({std::string(w.SignalKind), std::string(w.SignalName), source});
    }
    for (const auto& d : s.Deadlines) {
      std::string duration;
      for (size_t i = 0; i < d.Duration.size(); ++i) {
        if (i) duration.push_back(' ');
        duration.append(d.Duration[i]);
      }
      step.Deadlines.push_back(
          {step.Name, std::move(duration), std::string(d.ConsequenceKind), std::string(d.ConsequenceSymbol)});
    }
    for (const auto& r : s.RecoveryActions) {
      ir::RecoveryIR rec;
      rec.DeclaringStep = step.Name;
      rec.Target = std::string(r.Target);
      const bool isCapability = resolve(SymbolKind::Capability, r.Target, ctx, r.Span, false).Found;
      const bool isEffect = resolve(SymbolKind::Effect, r.Target, ctx, r.Span, false).Found;
      if (isCapability != isEffect) rec.TargetKind = isCapability ? "capability" : "effect";
      if (rec.TargetKind == "capability") used[rec.Target].recovery.insert(step.Name);
      const auto it = recoveryTransitions.find(r.Target);
      if (it != recoveryTransitions.end()) {
        for (const ast::TransitionDecl* t : it->second) {
          if (t->TriggerKind == "outcome") rec.ResultOutcomes.emplace_back(t->TriggerName);
        }
      }
      std::sort(rec.ResultOutcomes.begin(), rec.ResultOutcomes.end());
      step.RecoveryActions.push_back(std::move(rec));
    }
    out.Steps.push_back(std::move(step));
  }

  out.ParticipatingCapabilities.assign(participants.begin(), participants.end());
  for (const auto& name : contributors) {
    ir::ContributorIR c;
    c.Capability = name;
    const auto u = used.find(name);
    if (u != used.end()) {
      c.UsedByTransitions.assign(u->second.transitions.begin(), u->second.transitions.end());
      c.UsedByWaitingSteps.assign(u->second.waits.begin(), u->second.waits.end());
      c.UsedByRecovery.assign(u->second.recovery.begin(), u->second.recovery.end());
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
