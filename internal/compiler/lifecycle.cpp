// Lifecycles: the merged step of every state, the transition graph, the
// checks of transitions, steps, waits, deadlines, decision providers and
// recovery actions, contributors and ownership, reachability, dead ends and
// terminal reachability, and the lifecycle's IR record.
//
// One walk over a lifecycle (`walkLifecycle`) makes every lookup that both
// the checks and the IR need and keeps its answers as views; the checking
// pass reports along the way, and the IR pass runs the same walk quietly and
// writes its answers out. The graph checks that only report run in the
// checking pass alone, each in time linear in the lifecycle.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/compiler/compiler.h"
#include "internal/compiler/lifecycle_graph.h"

namespace kiv::compiler {
namespace {

constexpr std::array<std::string_view, 5> kStepKinds{"active", "waiting", "decision", "recovery", "terminal"};

std::string joinWords(const std::vector<ast::Text>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

std::string dotted(std::string_view a, std::string_view b) {
  std::string s(a);
  s += '.';
  s += b;
  return s;
}

// The steps of one lifecycle that use a contributor, by the use.
struct contributorUsage {
  std::vector<ast::Text> transitions, waits, recovery;
  bool empty() const { return transitions.empty() && waits.empty() && recovery.empty(); }
};

// What one walk over a lifecycle found, as views of the syntax tree.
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
  std::vector<step> steps;            // per merged step
  std::vector<ast::Text> waitSources;  // per wait, merged order
  std::vector<ast::Text> recoveryKinds;  // per recovery action, merged order
};

struct walker {
  compiler& c;
  const ast::CapabilityDecl& cap;
  const ast::LifecycleDecl& lc;
  const capabilityTables& tables;
  const lifecycleGraph& g;
  CtxId ctx;
  lifecycleFacts facts;
  std::unordered_map<std::string_view, const ast::ActorRole*> firstRoles;

  bool isOwner(std::string_view name) const { return name == cap.Name; }

  void requireContributor(std::string_view name, diagnostic::Pos span, std::string_view usage) {
    if (name.empty() || facts.contributorByName.count(name) != 0) return;
    std::string message(usage);
    message += " references a capability that is not a declared lifecycle contributor";
    c.error("KIV_SEM_LIFECYCLE_NON_CONTRIBUTOR", message, span, name);
  }

  void contributors() {
    for (const auto& d : lc.Contributors) {
      if (!lc.Supervised && d.Capability == cap.Name) {
        c.warning("KIV_SEM_LIFECYCLE_SELF_CONTRIBUTOR_REDUNDANT", "local lifecycle owner is an implicit contributor",
                  d.Span, d.Capability);
        continue;
      }
      if (!facts.contributorByName.try_emplace(d.Capability, &d).second) {
        c.error("KIV_SEM_LIFECYCLE_CONTRIBUTOR_DUPLICATE", "duplicate lifecycle contributor", d.Span, d.Capability);
        continue;
      }
      facts.contributors.push_back(&d);
      c.resolve(SymbolKind::Capability, d.Capability, ctx, d.Span, true);
    }
  }

  void transitions() {
    facts.participants.push_back(cap.Name);
    facts.transitionSource.reserve(lc.Transitions.size());
    for (uint32_t k = 0; k < lc.Transitions.size(); ++k) {
      const ast::TransitionDecl& t = lc.Transitions[k];
      if (!g.isState(g.transitionFrom[k])) {
        c.error("KIV_SEM_LIFECYCLE_UNKNOWN_STATE", "transition references unknown source state", t.Span, t.From);
      }
      if (!g.isState(g.transitionTo[k])) {
        c.error("KIV_SEM_LIFECYCLE_UNKNOWN_STATE", "transition references unknown target state", t.Span, t.To);
      }
      ast::Text source;
      const bool event = t.TriggerKind == "event";
      if (event || t.TriggerKind == "outcome") {
        if (!t.SourceCapability.empty()) {
          if (!isOwner(t.SourceCapability)) requireContributor(t.SourceCapability, t.Span, "transition source");
          if (const ast::CapabilityDecl* found = c.resolveTransitionSourceCapability(t.SourceCapability, ctx, t.Span)) {
            source = found->Name;
            facts.participants.push_back(source);
            if (!isOwner(source)) {
              facts.usage[source].transitions.push_back(t.From);
              if (t.SourceCapability != source) facts.usage[t.SourceCapability].transitions.push_back(t.From);
            }
            if (event && !c.emitsEvent(*found, t.TriggerName)) {
              c.warning("KIV_SEM_LIFECYCLE_EVENT_SOURCE_UNDECLARED",
                        "event source capability does not declare emitted event ownership", t.Span,
                        dotted(found->Name, t.TriggerName));
            }
            if (!event && !c.declaresOutcome(*found, t.TriggerName)) {
              c.error("KIV_SEM_UNDEFINED_TRANSITION_SOURCE_SYMBOL", "transition source capability does not declare outcome",
                      t.Span, t.TriggerName);
            }
          }
        } else if (!event) {
          source = cap.Name;
          if (tables.outcomes.count(t.TriggerName) == 0) {
            c.error("KIV_SEM_LIFECYCLE_UNKNOWN_TRIGGER", "lifecycle transition references unknown outcome", t.Span,
                    t.TriggerName);
          }
        }
        if (event) c.resolve(SymbolKind::Event, t.TriggerName, ctx, t.Span, true);
      } else {
        c.error("KIV_SEM_LIFECYCLE_TRIGGER_KIND", "lifecycle trigger must be event or outcome", t.Span, t.TriggerKind);
      }
      facts.transitionSource.push_back(source);
    }
  }

  // The kind of a merged step: as declared, or derived from what it
  // declares (a decision provider, waits, being an end step).
  ast::Text stepKind(const lifecycleGraph::step& s) {
    ast::Text kind = s.Kind;
    if (!s.DecisionProvider.empty()) {
      if (!kind.empty() && kind != "decision") {
        c.error("KIV_SEM_LIFECYCLE_STEP_ROLE_CONFLICT", "decision requirement conflicts with lifecycle step kind",
                s.Span, s.Name);
      }
      kind = "decision";
    }
    if (s.Waits > 0) {
      if (!kind.empty() && kind != "waiting") {
        c.error("KIV_SEM_LIFECYCLE_STEP_ROLE_CONFLICT", "wait condition conflicts with lifecycle step kind", s.Span,
                s.Name);
      }
      kind = "waiting";
    }
    if (s.IsTerminal) {
      if (!kind.empty() && kind != "terminal") {
        c.error("KIV_SEM_LIFECYCLE_TERMINAL_KIND_CONFLICT", "terminal lifecycle step must not declare a non-terminal kind",
                s.Span, s.Name);
      }
      kind = "terminal";
    }
    if (!kind.empty() && std::find(kStepKinds.begin(), kStepKinds.end(), kind) == kStepKinds.end()) {
      c.error("KIV_SEM_LIFECYCLE_STEP_KIND_INVALID", "invalid lifecycle step kind", s.Span, kind);
    }
    return kind;
  }

  // The actor and the role a decision provider names; both empty when it
  // names neither or both.
  std::pair<ast::Text, ast::Text> decisionProvider(const lifecycleGraph::step& s) {
    const ast::Text provider = s.DecisionProvider;
    if (firstRoles.empty()) {
      for (const auto& r : cap.Actors) firstRoles.try_emplace(r.Role, &r);
    }
    const auto role = firstRoles.find(provider);
    const bool actor = c.resolve(SymbolKind::Actor, provider, ctx, s.Span, false).Found;
    if (role != firstRoles.end() && actor) {
      c.error("KIV_SEM_LIFECYCLE_DECISION_PROVIDER_AMBIGUOUS",
              "decision provider matches both a capability actor role and an actor symbol", s.Span, provider);
      return {};
    }
    if (role != firstRoles.end()) {
      c.resolve(SymbolKind::Actor, role->second->Actor, ctx, s.Span, true);
      return {role->second->Actor, provider};
    }
    if (actor) return {provider, {}};
    c.error("KIV_SEM_LIFECYCLE_DECISION_PROVIDER_UNKNOWN", "decision provider must be a capability actor role or actor",
            s.Span, provider);
    return {};
  }

  ast::Text waitSource(ast::Text stepName, const ast::WaitTriggerDecl& w) {
    ast::Text source = w.SourceCapability;
    if (source.empty()) {
      if (lc.Supervised) {
        c.error("KIV_SEM_LIFECYCLE_WAIT_SOURCE_REQUIRED",
                "supervised lifecycle wait condition must declare a source capability", w.Span, w.SignalName);
        return {};
      }
      source = cap.Name;
    }
    if (!isOwner(source)) {
      requireContributor(source, w.Span, "wait condition");
      facts.usage[source].waits.push_back(stepName);
    }
    if (w.SignalKind == "event") {
      if (c.resolve(SymbolKind::Event, w.SignalName, ctx, w.Span, true).Found) {
        const ast::CapabilityDecl* found = c.resolveTransitionSourceCapability(source, ctx, w.Span);
        if (found && !c.emitsEvent(*found, w.SignalName)) {
          const std::string node = dotted(source, w.SignalName);
          c.warning("KIV_SEM_LIFECYCLE_WAIT_EVENT_SOURCE_UNVERIFIED",
                    "event exists, but capability event emission ownership cannot be fully verified yet", w.Span, node);
          c.warning("KIV_SEM_LIFECYCLE_EVENT_SOURCE_UNDECLARED",
                    "event source capability does not declare emitted event ownership", w.Span, node);
        }
      }
    } else if (w.SignalKind == "outcome") {
      const ast::CapabilityDecl* found = c.resolveTransitionSourceCapability(source, ctx, w.Span);
      if (found && !c.declaresOutcome(*found, w.SignalName)) {
        c.error("KIV_SEM_LIFECYCLE_WAIT_SIGNAL_UNKNOWN",
                "wait condition references an outcome not declared by the source capability", w.Span, w.SignalName);
      }
    } else {
      c.error("KIV_SEM_LIFECYCLE_WAIT_SIGNAL_KIND", "wait condition signal kind must be event or outcome", w.Span,
              w.SignalKind);
    }
    return source;
  }

  void deadline(const ast::DeadlineDecl& d) {
    if (!positiveDuration(d.Duration)) {
      c.error("KIV_SEM_LIFECYCLE_DEADLINE_DURATION_INVALID", "deadline duration must be positive", d.Span,
              joinWords(d.Duration));
    }
    if (d.ConsequenceKind == "outcome") {
      if (tables.outcomes.count(d.ConsequenceSymbol) == 0) {
        c.error("KIV_SEM_LIFECYCLE_DEADLINE_CONSEQUENCE_UNKNOWN", "deadline consequence references unknown outcome",
                d.Span, d.ConsequenceSymbol);
      }
    } else {
      c.error("KIV_SEM_LIFECYCLE_DEADLINE_CONSEQUENCE_KIND", "deadline consequence must be outcome", d.Span,
              d.ConsequenceKind);
    }
  }

  // "capability" or "effect"; empty when the target names neither or both.
  ast::Text recoveryTarget(const ast::RecoveryDecl& r) {
    const bool capability = c.resolve(SymbolKind::Capability, r.Target, ctx, r.Span, false).Found;
    const bool effect = c.resolve(SymbolKind::Effect, r.Target, ctx, r.Span, false).Found;
    if (capability && effect) {
      c.error("KIV_SEM_LIFECYCLE_RECOVERY_TARGET_AMBIGUOUS", "recovery target matches both capability and effect",
              r.Span, r.Target);
      return {};
    }
    if (capability) return "capability";
    if (effect) return "effect";
    c.error("KIV_SEM_LIFECYCLE_RECOVERY_TARGET_UNKNOWN", "recovery target does not exist", r.Span, r.Target);
    return {};
  }

  ast::Text recovery(ast::Text stepName, const ast::RecoveryDecl& r) {
    const ast::Text kind = recoveryTarget(r);
    if (kind == "capability") {
      if (!isOwner(r.Target)) requireContributor(r.Target, r.Span, "recovery target");
      facts.usage[r.Target].recovery.push_back(stepName);
    }
    const std::vector<uint32_t>* results = g.transitionsSourcedFrom(r.Target);
    if (results == nullptr) {
      c.error("KIV_SEM_LIFECYCLE_RECOVERY_RESULT_TRANSITION_MISSING",
              "recovery declaration requires an explicit lifecycle transition sourced from the recovery target", r.Span,
              r.Target);
    } else {
      for (const uint32_t k : *results) {
        if (!g.isState(g.transitionFrom[k]) || !g.isState(g.transitionTo[k])) {
          c.error("KIV_SEM_LIFECYCLE_RECOVERY_TARGET_UNREACHABLE",
                  "recovery target transition references unknown lifecycle state", lc.Transitions[k].Span, r.Target);
        }
      }
    }
    return kind;
  }

  void steps() {
    facts.steps.reserve(g.steps.size());
    for (uint32_t i = 0; i < g.steps.size(); ++i) {
      const lifecycleGraph::step& s = g.steps[i];
      lifecycleFacts::step out;
      out.Kind = stepKind(s);
      if (s.Kind == "waiting") {
        if (s.Waits == 0) {
          c.error("KIV_SEM_LIFECYCLE_WAIT_MISSING", "waiting lifecycle step must declare at least one wait condition",
                  s.Span, s.Name);
        }
        if (g.exits(s.Node) == 0) {
          c.error("KIV_SEM_LIFECYCLE_WAIT_NO_EXIT", "waiting lifecycle step must have at least one exit transition",
                  s.Span, s.Name);
        }
        if (!g.reachable[s.Node]) {
          c.warning("KIV_SEM_LIFECYCLE_STATE_UNREACHABLE", "waiting lifecycle step is not reachable", s.Span, s.Name);
        }
      }
      if (!s.DecisionProvider.empty()) std::tie(out.DecisionActor, out.DecisionRole) = decisionProvider(s);
      facts.steps.push_back(out);
      g.forEachPart(i, [&](const ast::LifecycleStepDecl& part) {
        for (const auto& w : part.Waits) facts.waitSources.push_back(waitSource(s.Name, w));
      });
      g.forEachPart(i, [&](const ast::LifecycleStepDecl& part) {
        for (const auto& d : part.Deadlines) deadline(d);
      });
      if (s.Deadlines > 1) {
        c.error("KIV_SEM_LIFECYCLE_DEADLINE_CONFLICT", "lifecycle step declares conflicting deadlines", s.Span, s.Name);
      }
      g.forEachPart(i, [&](const ast::LifecycleStepDecl& part) {
        for (const auto& r : part.RecoveryActions) facts.recoveryKinds.push_back(recovery(s.Name, r));
      });
    }
  }

  void run() {
    contributors();
    transitions();
    steps();
  }
};

// Ambiguity: the same source state and trigger (kind, producing capability,
// name) leading to more than one target. The transitions of each source
// state are sorted by trigger and target, so equal triggers form runs and
// equal targets lie together within a run; each run with two or more
// distinct targets is reported once. No table of all transitions is
// searched per transition.
void checkAmbiguousTransitions(compiler& c, const ast::LifecycleDecl& lc, const lifecycleGraph& g,
                               const std::vector<ast::Text>& sources) {
  const size_t count = lc.Transitions.size();
  const size_t nodes = g.names.size();
  // The transitions grouped by source state, in source order.
  std::vector<uint32_t> begin(nodes + 1, 0);
  for (size_t k = 0; k < count; ++k) ++begin[g.transitionFrom[k] + 1];
  for (size_t n = 0; n < nodes; ++n) begin[n + 1] += begin[n];
  std::vector<uint32_t> order(count);
  {
    std::vector<uint32_t> next(begin.begin(), begin.end() - 1);
    for (size_t k = 0; k < count; ++k) order[next[g.transitionFrom[k]]++] = static_cast<uint32_t>(k);
  }
  auto trigger = [&](uint32_t k) {
    const ast::TransitionDecl& t = lc.Transitions[k];
    return std::tie(t.TriggerKind, sources[k], t.TriggerName);
  };
  for (size_t n = 0; n < nodes; ++n) {
    if (begin[n + 1] - begin[n] < 2) continue;
    const auto first = order.begin() + begin[n];
    const auto last = order.begin() + begin[n + 1];
    std::sort(first, last, [&](uint32_t a, uint32_t b) {
      const auto ta = trigger(a);
      const auto tb = trigger(b);
      if (ta != tb) return ta < tb;
      if (g.names[g.transitionTo[a]] != g.names[g.transitionTo[b]]) {
        return g.names[g.transitionTo[a]] < g.names[g.transitionTo[b]];
      }
      return a < b;
    });
    for (auto run = first; run != last;) {
      auto end = run;
      while (end != last && trigger(*end) == trigger(*run)) ++end;
      // The distinct targets of the run in ascending order, each with the
      // span of its last transition; the finding stands at the first of
      // them whose span has a line.
      std::string node;
      size_t targets = 0;
      diagnostic::Pos span;
      bool placed = false;
      for (auto t = run; t != end;) {
        auto same = t;
        while (same + 1 != end && g.transitionTo[*(same + 1)] == g.transitionTo[*t]) ++same;
        if (targets++) node += ", ";
        node += g.names[g.transitionTo[*t]];
        const diagnostic::Pos at = lc.Transitions[*same].Span;
        if (targets == 1) span = at;
        if (!placed && at.Line != 0) {
          span = at;
          placed = true;
        }
        t = same + 1;
      }
      if (targets >= 2) {
        c.error("KIV_SEM_AMBIGUOUS_LIFECYCLE_TRANSITION",
                "same lifecycle source step and transition trigger lead to multiple target steps", span, node);
      }
      run = end;
    }
  }
}

}  // namespace

bool compiler::emitsEvent(const ast::CapabilityDecl& capability, std::string_view event) {
  if (capability.Events.size() <= 8) {
    return std::any_of(capability.Events.begin(), capability.Events.end(),
                       [&](const ast::EventEmissionDecl& e) { return e.Name == event; });
  }
  sourceMembers& m = sourceMemberCache[&capability];
  if (m.events.empty()) {
    for (const auto& e : capability.Events) m.events.insert(e.Name);
  }
  return m.events.count(event) != 0;
}

bool compiler::declaresOutcome(const ast::CapabilityDecl& capability, std::string_view outcome) {
  if (capability.Outcomes.size() <= 8) {
    return std::any_of(capability.Outcomes.begin(), capability.Outcomes.end(),
                       [&](const ast::OutcomeDecl& o) { return o.Name == outcome; });
  }
  sourceMembers& m = sourceMemberCache[&capability];
  if (m.outcomes.empty()) {
    for (const auto& o : capability.Outcomes) m.outcomes.insert(o.Name);
  }
  return m.outcomes.count(outcome) != 0;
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

void compiler::validateLifecycleOwnership(const ast::CapabilityDecl& cap) {
  const ast::LifecycleDecl& lc = *cap.Lifecycle;
  if (lc.Name.empty()) return;
  const auto [it, fresh] = lifecycleOwners.try_emplace(qualifiedKey(contextOf(cap.Meta.ContextName), lc.Name), &cap);
  if (fresh) return;
  constexpr std::string_view message = "supervised lifecycle has multiple owning capabilities";
  error("KIV_SEM_LIFECYCLE_MULTIPLE_OWNERS", message, lc.Span, lc.Name);
  error("KIV_SEM_LIFECYCLE_MULTIPLE_OWNERS", message, it->second->Lifecycle->Span, lc.Name);
}

void compiler::checkLifecycle(const ast::CapabilityDecl& cap, const capabilityTables& tables) {
  const ast::LifecycleDecl& lc = *cap.Lifecycle;
  const lifecycleGraph g = lifecycleGraphOf(lc);
  if (lc.Begin.empty()) {
    error("KIV_SEM_LIFECYCLE_BEGIN_REQUIRED", "lifecycle must declare an initial state", lc.Span, cap.Name);
  }
  if (lc.Supervised && !lc.Name.empty()) validateLifecycleOwnership(cap);
  if (lc.Supervised && lc.Identity.empty()) {
    error("KIV_SEM_UNCORRELATED_TRANSITION_SOURCE", "supervised lifecycle requires identity binding", lc.Span,
          lc.Name.empty() ? cap.Name : lc.Name);
  }

  walker w{*this, cap, lc, tables, g, contextOf(cap.Meta.ContextName), {}, {}};
  w.run();

  checkAmbiguousTransitions(*this, lc, g, w.facts.transitionSource);

  // States in ascending name order: unreachable states and dead ends, then
  // the states from which no terminal state can be reached.
  const std::vector<uint32_t> states = g.sortedStates();
  for (const uint32_t s : states) {
    if (!g.reachable[s]) {
      warning("KIV_SEM_LIFECYCLE_STATE_UNREACHABLE",
              "lifecycle state is not reachable from the initial state by declared transitions", lc.Span, g.names[s]);
    }
    if (!g.isEnd(s) && g.exits(s) == 0) {
      warning("KIV_SEM_LIFECYCLE_DEAD_END", "non-terminal lifecycle state has no outgoing transition", lc.Span,
              g.names[s]);
    }
  }
  const std::vector<uint8_t> reachesEnd = g.reachesEnd();
  for (const uint32_t s : states) {
    if (!g.isEnd(s) && g.exits(s) != 0 && !reachesEnd[s]) {
      error("KIV_SEM_LIFECYCLE_RECOVERY_LOOP_INVALID", "lifecycle path cannot reach a terminal state", lc.Span,
            g.names[s]);
    }
  }

  for (const ast::ContributorDecl* d : w.facts.contributors) {
    const auto u = w.facts.usage.find(d->Capability);
    if (u == w.facts.usage.end() || u->second.empty()) {
      warning("KIV_SEM_LIFECYCLE_CONTRIBUTOR_UNUSED",
              "lifecycle contributor is not used by transitions, waiting steps, or recovery", d->Span, d->Capability);
    }
  }
}

ir::LifecycleIR compiler::lifecycleIR(const ast::CapabilityDecl& cap) {
  const ast::LifecycleDecl& lc = *cap.Lifecycle;
  const CtxId ctx = contextOf(cap.Meta.ContextName);
  const std::string capName(cap.Name);
  const lifecycleGraph g = lifecycleGraphOf(lc);
  const capabilityTables tables = capabilityTablesOf(cap);
  walker w{*this, cap, lc, tables, g, ctx, {}, {}};
  w.run();
  const lifecycleFacts& f = w.facts;

  ir::LifecycleIR out;
  const ast::Text identifying = lc.Supervised && !lc.Name.empty() ? lc.Name : cap.Name;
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
  for (const uint32_t s : g.sortedStates()) out.States.emplace_back(g.names[s]);
  out.Terminal.assign(lc.Ends.begin(), lc.Ends.end());
  std::sort(out.Terminal.begin(), out.Terminal.end());

  std::vector<ast::Text> participants = f.participants;
  std::sort(participants.begin(), participants.end());
  participants.erase(std::unique(participants.begin(), participants.end()), participants.end());
  out.ParticipatingCapabilities.assign(participants.begin(), participants.end());

  auto sortedSet = [](std::vector<ast::Text> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return std::vector<std::string>(v.begin(), v.end());
  };
  for (const ast::ContributorDecl* d : f.contributors) {
    ir::ContributorIR rec;
    rec.Capability = std::string(d->Capability);
    const auto u = f.usage.find(d->Capability);
    if (u != f.usage.end()) {
      rec.UsedByTransitions = sortedSet(u->second.transitions);
      rec.UsedByWaitingSteps = sortedSet(u->second.waits);
      rec.UsedByRecovery = sortedSet(u->second.recovery);
    }
    out.Contributors.push_back(std::move(rec));
  }
  std::stable_sort(out.Contributors.begin(), out.Contributors.end(),
                   [](const ir::ContributorIR& a, const ir::ContributorIR& b) { return a.Capability < b.Capability; });

  size_t wait = 0;
  size_t recovery = 0;
  out.Steps.reserve(g.steps.size());
  for (uint32_t i = 0; i < g.steps.size(); ++i) {
    const lifecycleGraph::step& s = g.steps[i];
    ir::LifecycleStepIR step;
    step.Name = std::string(s.Name);
    step.Kind = std::string(f.steps[i].Kind);
    step.DecisionActor = std::string(f.steps[i].DecisionActor);
    step.DecisionRole = std::string(f.steps[i].DecisionRole);
    step.IsTerminal = s.IsTerminal;
    g.forEachPart(i, [&](const ast::LifecycleStepDecl& part) {
      for (const auto& wt : part.Waits) {
        step.WaitingTriggers.push_back(
            {std::string(wt.SignalKind), std::string(wt.SignalName), std::string(f.waitSources[wait++])});
      }
    });
    g.forEachPart(i, [&](const ast::LifecycleStepDecl& part) {
      for (const auto& d : part.Deadlines) {
        step.Deadlines.push_back(
            {step.Name, joinWords(d.Duration), std::string(d.ConsequenceKind), std::string(d.ConsequenceSymbol)});
      }
    });
    g.forEachPart(i, [&](const ast::LifecycleStepDecl& part) {
      for (const auto& r : part.RecoveryActions) {
        ir::RecoveryIR rec;
        rec.DeclaringStep = step.Name;
        rec.Target = std::string(r.Target);
        rec.TargetKind = std::string(f.recoveryKinds[recovery++]);
        if (const std::vector<uint32_t>* results = g.transitionsSourcedFrom(r.Target)) {
          for (const uint32_t k : *results) {
            if (lc.Transitions[k].TriggerKind == "outcome") rec.ResultOutcomes.emplace_back(lc.Transitions[k].TriggerName);
          }
        }
        std::sort(rec.ResultOutcomes.begin(), rec.ResultOutcomes.end());
        step.RecoveryActions.push_back(std::move(rec));
      }
    });
    out.Steps.push_back(std::move(step));
  }
  std::stable_sort(out.Steps.begin(), out.Steps.end(),
                   [](const ir::LifecycleStepIR& a, const ir::LifecycleStepIR& b) { return a.Name < b.Name; });

  out.Transitions.reserve(lc.Transitions.size());
  for (uint32_t k = 0; k < lc.Transitions.size(); ++k) {
    const ast::TransitionDecl& t = lc.Transitions[k];
    const bool sourced = (t.TriggerKind == "event" || t.TriggerKind == "outcome") && !t.SourceCapability.empty();
    ir::TransitionIR tr;
    tr.From = std::string(t.From);
    tr.To = std::string(t.To);
    tr.TriggerKind = std::string(t.TriggerKind);
    tr.TriggerName = std::string(t.TriggerName);
    tr.SourceStep = tr.From;
    tr.TargetStep = tr.To;
    tr.SourceKind = tr.TriggerKind;
    tr.SourceCapability = std::string(f.transitionSource[k]);
    tr.SourceSymbol = tr.TriggerName;
    if (sourced) tr.CorrelationBinding = std::string(lc.Identity);
    out.Transitions.push_back(std::move(tr));
  }
  const std::vector<uint32_t> order = orderByKey<std::string>(out.Transitions.size(), [&](size_t k) {
    const ir::TransitionIR& tr = out.Transitions[k];
    return tr.From + tr.To + tr.TriggerKind + tr.TriggerName + tr.SourceCapability;
  });
  std::vector<ir::TransitionIR> sorted;
  sorted.reserve(order.size());
  for (const uint32_t k : order) sorted.push_back(std::move(out.Transitions[k]));
  out.Transitions = std::move(sorted);
  return out;
}

}  // namespace kiv::compiler
