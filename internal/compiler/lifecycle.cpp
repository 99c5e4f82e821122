// Lifecycles: the merged step of every state, the transition graph, the
// checks of transitions, steps, waits, deadlines, decision providers and
// recovery actions, contributors and ownership, reachability, dead ends and
// terminal reachability, and the lifecycle's IR record.
//
// The walk over a lifecycle (lifecycle.h) serves the checks and the IR
// record alike; the graph checks that only report run in the checks alone,
// each in time linear in the lifecycle.
#include "internal/compiler/lifecycle.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"

namespace kiv::compiler {
namespace {

// Renders a deadline duration: the words joined by single spaces, empty for no words.
std::string joinWords(const std::vector<ast::Text>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

// Builds the "capability.symbol" text used as the node of event-source reports.
std::string dotted(std::string_view a, std::string_view b) {
  std::string s(a);
  s += '.';
  s += b;
  return s;
}

// One pass over a lifecycle that gathers lifecycleFacts and records its findings in a Journal
// instead of reporting them; checkLifecycle applies that journal while lifecycleIR discards it, so
// both callers must see the same walk. The referenced tables, graph and declarations must outlive
// the walker.
struct walker {
  const SymbolTable& table;
  derivationCache& cache;
  Journal& j;
  const ast::CapabilityDecl& cap;
  const ast::LifecycleDecl& lc;
  const capabilityTables& tables;
  const lifecycleGraph& g;
  CtxId ctx;
  lifecycleFacts facts;
  // Role name to the first actor entry of the owner that declares it; filled on the first
  // decision-provider lookup, with try_emplace keeping the earliest entry.
  std::unordered_map<std::string_view, const ast::ActorRole*> firstRoles;

  // The owning capability never needs to be a contributor, so every contributor check skips it.
  bool isOwner(std::string_view name) const { return name == cap.Name; }

  void requireContributor(std::string_view name, diagnostic::Pos span, std::string_view usage) {
    // An empty name is never reported; the lookup is correct only after contributors() has filled
    // contributorByName.
    if (name.empty() || facts.contributorByName.count(name) != 0) return;
    j.report(diagnostic::Kind::SemLifecycleNonContributor, span, name, {usage});
  }

  void contributors() {
    // In an unsupervised lifecycle the owner listing itself is redundant and is skipped; a
    // repeated capability is reported at its later entry while the first stays.
    for (const auto& d : lc.Contributors) {
      if (!lc.Supervised && d.Capability == cap.Name) {
        j.report(diagnostic::Kind::SemLifecycleSelfContributorRedundant, d.Span, d.Capability);
        continue;
      }
      if (!facts.contributorByName.try_emplace(d.Capability, &d).second) {
        j.report(diagnostic::Kind::SemLifecycleContributorDuplicate, d.Span, d.Capability);
        continue;
      }
      facts.contributors.push_back(&d);
      j.resolve(table, SymbolKind::Capability, d.Capability, ctx, d.Span, true);
    }
  }

  void transitions() {
    // The owner is the first participant; each transition with a resolved source appends it again,
    // so the list can hold repeats.
    facts.participants.push_back(cap.Name);
    facts.transitionSource.reserve(lc.Transitions.size());
    for (uint32_t k = 0; k < lc.Transitions.size(); ++k) {
      const ast::TransitionDecl& t = lc.Transitions[k];
      // The graph has already mapped each endpoint name to a node; a node that is not a state is
      // reported once per side.
      if (!g.isState(g.transitionFrom[k])) {
        j.report(diagnostic::Kind::SemLifecycleUnknownState, t.Span, t.From, {"source"});
      }
      if (!g.isState(g.transitionTo[k])) {
        j.report(diagnostic::Kind::SemLifecycleUnknownState, t.Span, t.To, {"target"});
      }
      ast::Text source;
      const bool event = t.Trigger == ast::RefKind::Event;
      if (event || t.Trigger == ast::RefKind::Outcome) {
        if (!t.SourceCapability.empty()) {
          // A written source must be a contributor unless it is the owner, and it must also
          // resolve to a capability declaration.
          if (!isOwner(t.SourceCapability)) requireContributor(t.SourceCapability, t.Span, "transition source");
          if (const ast::CapabilityDecl* found = resolveTransitionSourceCapability(table, t.SourceCapability, ctx, t.Span, j)) {
            source = found->Name;
            facts.participants.push_back(source);
            if (!isOwner(source)) {
              facts.usage[source].transitions.push_back(t.From);
              // Usage is filed under the resolved name and, when spelled differently, under the
              // written one too, since contributorsIR looks contributors up by the name they were
              // declared with.
              if (t.SourceCapability != source) facts.usage[t.SourceCapability].transitions.push_back(t.From);
            }
            // An event trigger must be emitted, and an outcome trigger declared, by the capability
            // it names.
            if (event && !cache.emitsEvent(*found, t.TriggerName)) {
              j.report(diagnostic::Kind::SemLifecycleEventSourceUndeclared, t.Span,
                        dotted(found->Name, t.TriggerName));
            }
            if (!event && !cache.declaresOutcome(*found, t.TriggerName)) {
              j.report(diagnostic::Kind::SemUndefinedTransitionSourceSymbol, t.Span, t.TriggerName);
            }
          }
        } else if (!event) {
          // An outcome without a written source belongs to the owner and must be one of the
          // owner's outcomes; an event without a source leaves the source empty.
          source = cap.Name;
          if (tables.outcomes.count(t.TriggerName) == 0) {
            j.report(diagnostic::Kind::SemLifecycleUnknownTrigger, t.Span,
                    t.TriggerName);
          }
        }
        if (event) j.resolve(table, SymbolKind::Event, t.TriggerName, ctx, t.Span, true);
      } else {
        // A trigger that is neither an event nor an outcome keeps an empty source.
        j.report(diagnostic::Kind::SemLifecycleTriggerKind, t.Span, t.TriggerKind);
      }
      // Pushed for every transition, so transitionSource[k] lines up with lc.Transitions[k] for
      // the ambiguity check and transitionsIR.
      facts.transitionSource.push_back(source);
    }
  }

  // The kind of a merged step: as declared, or derived from what it
  // declares (a decision provider, waits, being an end step).
  ast::Text stepKind(const lifecycleGraph::step& s) {
    // The derivations run in the order decision, waiting, terminal, and each sees the kind the one
    // before derived. For example, a step with no declared kind but both a decision provider and
    // waits becomes Decision, then reports a wait-condition conflict and ends as Waiting.
    ast::Text kind = s.Kind;
    ast::StepKind id = s.KindId;
    auto derive = [&](ast::StepKind derived) {
      kind = ast::word(derived);
      id = derived;
    };
    if (!s.DecisionProvider.empty()) {
      if (!kind.empty() && id != ast::StepKind::Decision) {
        j.report(diagnostic::Kind::SemLifecycleStepRoleConflict, s.Span, s.Name, {"decision requirement"});
      }
      derive(ast::StepKind::Decision);
    }
    if (s.Waits > 0) {
      if (!kind.empty() && id != ast::StepKind::Waiting) {
        j.report(diagnostic::Kind::SemLifecycleStepRoleConflict, s.Span, s.Name, {"wait condition"});
      }
      derive(ast::StepKind::Waiting);
    }
    if (s.IsTerminal) {
      if (!kind.empty() && id != ast::StepKind::Terminal) {
        j.report(diagnostic::Kind::SemLifecycleTerminalKindConflict, s.Span, s.Name);
      }
      derive(ast::StepKind::Terminal);
    }
    // The derived kinds are never Other, so only a declared kind can be reported here.
    if (!kind.empty() && id == ast::StepKind::Other) {
      j.report(diagnostic::Kind::SemLifecycleStepKindInvalid, s.Span, kind);
    }
    return kind;
  }

  // The actor and the role a decision provider names; both empty when it
  // names neither or both.
  std::pair<ast::Text, ast::Text> decisionProvider(const lifecycleGraph::step& s) {
    // The provider is looked up both as a role of the owner's actors and as an actor symbol;
    // matching both is ambiguous and matching neither is unknown.
    const ast::Text provider = s.DecisionProvider;
    if (firstRoles.empty()) {
      for (const auto& r : cap.Actors) firstRoles.try_emplace(r.Role, &r);
    }
    const auto role = firstRoles.find(provider);
    const bool actor = j.resolve(table, SymbolKind::Actor, provider, ctx, s.Span, false).Found;
    if (role != firstRoles.end() && actor) {
      j.report(diagnostic::Kind::SemLifecycleDecisionProviderAmbiguous, s.Span, provider);
      return {};
    }
    if (role != firstRoles.end()) {
      j.resolve(table, SymbolKind::Actor, role->second->Actor, ctx, s.Span, true);
      // A role match yields the actor that plays the role together with the role name; a plain
      // actor match leaves the role empty.
      return {role->second->Actor, provider};
    }
    if (actor) return {provider, {}};
    j.report(diagnostic::Kind::SemLifecycleDecisionProviderUnknown, s.Span, provider);
    return {};
  }

  ast::Text waitSource(ast::Text stepName, const ast::WaitTriggerDecl& w) {
    ast::Text source = w.SourceCapability;
    if (source.empty()) {
      // A supervised lifecycle requires every wait to name its source; an unsupervised one
      // defaults to the owner.
      if (lc.Supervised) {
        j.report(diagnostic::Kind::SemLifecycleWaitSourceRequired, w.Span, w.SignalName);
        return {};
      }
      source = cap.Name;
    }
    if (!isOwner(source)) {
      requireContributor(source, w.Span, "wait condition");
      // Waits are filed under the written source name, which is the name contributorsIR looks up.
      facts.usage[source].waits.push_back(stepName);
    }
    if (w.Signal == ast::RefKind::Event) {
      // The source is checked for emitting the event only when the event itself resolves; that
      // case yields two findings at the same node.
      if (j.resolve(table, SymbolKind::Event, w.SignalName, ctx, w.Span, true).Found) {
        const ast::CapabilityDecl* found = resolveTransitionSourceCapability(table, source, ctx, w.Span, j);
        if (found && !cache.emitsEvent(*found, w.SignalName)) {
          const std::string node = dotted(source, w.SignalName);
          j.report(diagnostic::Kind::SemLifecycleWaitEventSourceUnverified, w.Span, node);
          j.report(diagnostic::Kind::SemLifecycleEventSourceUndeclared, w.Span, node);
        }
      }
    } else if (w.Signal == ast::RefKind::Outcome) {
      const ast::CapabilityDecl* found = resolveTransitionSourceCapability(table, source, ctx, w.Span, j);
      if (found && !cache.declaresOutcome(*found, w.SignalName)) {
        j.report(diagnostic::Kind::SemLifecycleWaitSignalUnknown, w.Span, w.SignalName);
      }
    } else {
      j.report(diagnostic::Kind::SemLifecycleWaitSignalKind, w.Span,
              w.SignalKind);
    }
    // The source is returned even when its checks failed, so waitSources keeps one entry per wait
    // in walk order.
    return source;
  }

  void deadline(const ast::DeadlineDecl& d) {
    if (!positiveDuration(d.Duration)) {
      j.report(diagnostic::Kind::SemLifecycleDeadlineDurationInvalid, d.Span,
              joinWords(d.Duration));
    }
    // The only accepted consequence is one of the owner's outcomes.
    if (d.Consequence == ast::RefKind::Outcome) {
      if (tables.outcomes.count(d.ConsequenceSymbol) == 0) {
        j.report(diagnostic::Kind::SemLifecycleDeadlineConsequenceUnknown, d.Span, d.ConsequenceSymbol);
      }
    } else {
      j.report(diagnostic::Kind::SemLifecycleDeadlineConsequenceKind, d.Span,
              d.ConsequenceKind);
    }
  }

  // Capability or Effect; Other when the target names neither or both.
  ast::RefKind recoveryTarget(const ast::RecoveryDecl& r) {
    // The target is resolved as both a capability and an effect; matching both or neither yields
    // Other.
    const bool capability = j.resolve(table, SymbolKind::Capability, r.Target, ctx, r.Span, false).Found;
    const bool effect = j.resolve(table, SymbolKind::Effect, r.Target, ctx, r.Span, false).Found;
    if (capability && effect) {
      j.report(diagnostic::Kind::SemLifecycleRecoveryTargetAmbiguous, r.Span, r.Target);
      return ast::RefKind::Other;
    }
    if (capability) return ast::RefKind::Capability;
    if (effect) return ast::RefKind::Effect;
    j.report(diagnostic::Kind::SemLifecycleRecoveryTargetUnknown, r.Span, r.Target);
    return ast::RefKind::Other;
  }

  ast::RefKind recovery(ast::Text stepName, const ast::RecoveryDecl& r) {
    const ast::RefKind kind = recoveryTarget(r);
    if (kind == ast::RefKind::Capability) {
      if (!isOwner(r.Target)) requireContributor(r.Target, r.Span, "recovery target");
      // Recovery usage is filed even when the target is the owner; contributorsIR reads it only
      // for declared contributors.
      facts.usage[r.Target].recovery.push_back(stepName);
    }
    // The recovery needs at least one transition whose source is the target, and each such
    // transition must join two known states, else it is reported at that transition.
    const std::vector<uint32_t>* results = g.transitionsSourcedFrom(r.Target);
    if (results == nullptr) {
      j.report(diagnostic::Kind::SemLifecycleRecoveryResultTransitionMissing, r.Span,
              r.Target);
    } else {
      for (const uint32_t k : *results) {
        if (!g.isState(g.transitionFrom[k]) || !g.isState(g.transitionTo[k])) {
          j.report(diagnostic::Kind::SemLifecycleRecoveryTargetUnreachable, lc.Transitions[k].Span, r.Target);
        }
      }
    }
    return kind;
  }

  void steps() {
    facts.steps.reserve(g.steps.size());
    // facts.steps is filled one entry per graph step, so f.steps[i] in stepIR belongs to
    // g.steps[i].
    for (uint32_t i = 0; i < g.steps.size(); ++i) {
      const lifecycleGraph::step& s = g.steps[i];
      lifecycleFacts::step out;
      out.Kind = stepKind(s);
      // These checks apply only to a step declared as waiting, not to one whose kind was derived
      // from its waits.
      if (s.KindId == ast::StepKind::Waiting) {
        if (s.Waits == 0) {
          j.report(diagnostic::Kind::SemLifecycleWaitMissing, s.Span, s.Name);
        }
        if (g.exits(s.Node) == 0) {
          j.report(diagnostic::Kind::SemLifecycleWaitNoExit, s.Span, s.Name);
        }
        if (!g.reachable[s.Node]) {
          j.report(diagnostic::Kind::SemLifecycleWaitingStepUnreachable, s.Span, s.Name);
        }
      }
      if (!s.DecisionProvider.empty()) std::tie(out.DecisionActor, out.DecisionRole) = decisionProvider(s);
      facts.steps.push_back(out);
      // A merged step may come from several declared parts; waits, deadlines and recovery actions
      // each get their own pass over the parts, in the order stepIR repeats when it consumes
      // waitSources and recoveryKinds.
      g.forEachPart(i, [&](const ast::LifecycleStepDecl& part) {
        for (const auto& w : part.Waits) facts.waitSources.push_back(waitSource(s.Name, w));
      });
      g.forEachPart(i, [&](const ast::LifecycleStepDecl& part) {
        for (const auto& d : part.Deadlines) deadline(d);
      });
      // More than one deadline across all parts of a step is a conflict.
      if (s.Deadlines > 1) {
        j.report(diagnostic::Kind::SemLifecycleDeadlineConflict, s.Span, s.Name);
      }
      g.forEachPart(i, [&](const ast::LifecycleStepDecl& part) {
        for (const auto& r : part.RecoveryActions) facts.recoveryKinds.push_back(recovery(s.Name, r));
      });
    }
  }

  void run() {
    // Contributors come first, since the transition and step checks look up contributorByName.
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
void checkAmbiguousTransitions(Checker& c, const ast::LifecycleDecl& lc, const lifecycleGraph& g,
                               const std::vector<ast::Text>& sources) {
  // Precondition: every g.transitionFrom value is a node index below g.names.size(), since it
  // indexes begin and next.
  const size_t count = lc.Transitions.size();
  const size_t nodes = g.names.size();
  // The transitions grouped by source state, in source order.
  std::vector<uint32_t> begin(nodes + 1, 0);
  // A counting sort groups transitions by source node. For example, sources [2, 0, 2] over three
  // nodes give begin [0, 1, 1, 3] and order [1, 0, 2].
  for (size_t k = 0; k < count; ++k) ++begin[g.transitionFrom[k] + 1];
  for (size_t n = 0; n < nodes; ++n) begin[n + 1] += begin[n];
  std::vector<uint32_t> order(count);
  {
    std::vector<uint32_t> next(begin.begin(), begin.end() - 1);
    for (size_t k = 0; k < count; ++k) order[next[g.transitionFrom[k]]++] = static_cast<uint32_t>(k);
  }
  // The trigger compares kind text, the source found by the walk and the name, so an outcome
  // written with and without the owner as source counts as one trigger.
  auto trigger = [&](uint32_t k) {
    const ast::TransitionDecl& t = lc.Transitions[k];
    return std::tie(t.TriggerKind, sources[k], t.TriggerName);
  };
  for (size_t n = 0; n < nodes; ++n) {
    // A state with fewer than two transitions cannot be ambiguous.
    if (begin[n + 1] - begin[n] < 2) continue;
    const auto first = order.begin() + begin[n];
    const auto last = order.begin() + begin[n + 1];
    // The index breaks ties, so the report position is the same on every run.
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
      // Each pass covers the transitions leading to one target, with same stopping at the last of
      // them.
      for (auto t = run; t != end;) {
        auto same = t;
        while (same + 1 != end && g.transitionTo[*(same + 1)] == g.transitionTo[*t]) ++same;
        // For example, from A, an outcome done leading twice to B and once to C yields the node
        // "B, C" at the span of the second transition to B.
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
      // A run whose transitions all lead to one target is a duplicate, not an ambiguity, and is
      // not reported.
      if (targets >= 2) {
        c.report(diagnostic::Kind::SemAmbiguousLifecycleTransition, span, node);
      }
      run = end;
    }
  }
}

// The IR records of a lifecycle's contributors, steps and transitions.
std::vector<ir::ContributorIR> contributorsIR(const lifecycleFacts& f) {
  // One record per contributor accepted by the walk, in declaration order, with usage lists that
  // stay empty when the walk filed nothing under its name.
  std::vector<ir::ContributorIR> out;
  out.reserve(f.contributors.size());
  for (const ast::ContributorDecl* d : f.contributors) {
    ir::ContributorIR rec;
    rec.Capability = std::string(d->Capability);
    const auto u = f.usage.find(d->Capability);
    if (u != f.usage.end()) {
      rec.UsedByTransitions.assign(u->second.transitions.begin(), u->second.transitions.end());
      rec.UsedByWaitingSteps.assign(u->second.waits.begin(), u->second.waits.end());
      rec.UsedByRecovery.assign(u->second.recovery.begin(), u->second.recovery.end());
    }
    out.push_back(std::move(rec));
  }
  return out;
}

ir::RecoveryIR recoveryIR(const ast::LifecycleDecl& lc, const lifecycleGraph& g, std::string_view step,
                          const ast::RecoveryDecl& r, ast::RefKind kind) {
  ir::RecoveryIR rec;
  rec.DeclaringStep = std::string(step);
  rec.Target = std::string(r.Target);
  rec.TargetKind = std::string(ast::word(kind));
  if (const std::vector<uint32_t>* results = g.transitionsSourcedFrom(r.Target)) {
    for (const uint32_t k : *results) {
      const ast::TransitionDecl& t = lc.Transitions[k];
      // Only outcome-triggered transitions sourced from the target give result outcomes; event
      // triggers are skipped.
      if (t.Trigger == ast::RefKind::Outcome) rec.ResultOutcomes.emplace_back(t.TriggerName);
    }
  }
  return rec;
}

// Where a step's waits and recovery actions start in the walk's lists.
struct stepCursor {
  size_t wait = 0;
  size_t recovery = 0;
};

// Consumes waitSources and recoveryKinds through the cursor, so steps must be built in increasing
// i with one shared cursor, mirroring the walk's order.
ir::LifecycleStepIR stepIR(const ast::LifecycleDecl& lc, const lifecycleGraph& g, const lifecycleFacts& f,
                           uint32_t i, stepCursor& at) {
  const lifecycleGraph::step& s = g.steps[i];
  ir::LifecycleStepIR step;
  step.Name = std::string(s.Name);
  step.Kind = std::string(f.steps[i].Kind);
  step.DecisionActor = std::string(f.steps[i].DecisionActor);
  step.DecisionRole = std::string(f.steps[i].DecisionRole);
  step.IsTerminal = s.IsTerminal;
  g.forEachPart(i, [&](const ast::LifecycleStepDecl& part) {
    for (const auto& w : part.Waits) {
      step.WaitingTriggers.push_back(
          {std::string(w.SignalKind), std::string(w.SignalName), std::string(f.waitSources[at.wait++])});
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
      step.RecoveryActions.push_back(recoveryIR(lc, g, step.Name, r, f.recoveryKinds[at.recovery++]));
    }
  });
  return step;
}

std::vector<ir::TransitionIR> transitionsIR(const ast::LifecycleDecl& lc, const lifecycleFacts& f) {
  std::vector<ir::TransitionIR> out;
  out.reserve(lc.Transitions.size());
  for (uint32_t k = 0; k < lc.Transitions.size(); ++k) {
    const ast::TransitionDecl& t = lc.Transitions[k];
    const bool sourced =
        (t.Trigger == ast::RefKind::Event || t.Trigger == ast::RefKind::Outcome) && !t.SourceCapability.empty();
    ir::TransitionIR tr;
    tr.From = std::string(t.From);
    tr.To = std::string(t.To);
    tr.TriggerKind = std::string(t.TriggerKind);
    tr.TriggerName = std::string(t.TriggerName);
    tr.SourceStep = tr.From;
    tr.TargetStep = tr.To;
    tr.SourceKind = tr.TriggerKind;
    // May be empty, e.g. for an event with no written source or a trigger of another kind.
    tr.SourceCapability = std::string(f.transitionSource[k]);
    tr.SourceSymbol = tr.TriggerName;
    if (sourced) tr.CorrelationBinding = std::string(lc.Identity);
    out.push_back(std::move(tr));
  }
  return out;
}

}  // namespace

lifecycleFacts walkLifecycle(const SymbolTable& t, derivationCache& cache, const ast::CapabilityDecl& cap,
                             const capabilityTables& tables, const lifecycleGraph& g, Journal& journal) {
  // cap.Lifecycle must be non-null; firstRoles starts empty and is filled lazily.
  walker w{t, cache, journal, cap, *cap.Lifecycle, tables, g, t.contextOf(cap.Meta.ContextName), {}, {}};
  w.run();
  return std::move(w.facts);
}

const ast::CapabilityDecl* resolveTransitionSourceCapability(const SymbolTable& t, std::string_view name, CtxId ctx,
                                                             diagnostic::Pos span, Journal& journal) {
  // A name that resolves to a symbol without a capability declaration is reported the same way as
  // a name that does not resolve.
  const resolution r = journal.resolve(t, SymbolKind::Capability, name, ctx, span, false);
  if (r.Found) {
    if (const ast::CapabilityDecl* found = t.capabilityOf(*r.Symbol)) return found;
  }
  journal.report(diagnostic::Kind::SemUndefinedTransitionSourceCapability, span, name);
  return nullptr;
}

void Checker::validateLifecycleOwnership(const ast::CapabilityDecl& cap) {
  const ast::LifecycleDecl& lc = *cap.Lifecycle;
  if (lc.Name.empty()) return;
  // Owners are keyed by context and lifecycle name; the first owner is kept, and each later one is
  // reported at its own lifecycle and at the first.
  const auto [it, fresh] = lifecycleOwners_.try_emplace(t.symbolIdentity(t.contextOf(cap.Meta.ContextName), lc.Name), &cap);
  if (fresh) return;
  report(diagnostic::Kind::SemLifecycleMultipleOwners, lc.Span, lc.Name);
  report(diagnostic::Kind::SemLifecycleMultipleOwners, it->second->Lifecycle->Span, lc.Name);
}

void Checker::checkLifecycle(const ast::CapabilityDecl& cap, const capabilityTables& tables) {
  const ast::LifecycleDecl& lc = *cap.Lifecycle;
  const lifecycleGraph g = lifecycleGraphOf(lc);
  if (lc.Begin.empty()) {
    report(diagnostic::Kind::SemLifecycleBeginRequired, lc.Span, cap.Name);
  }
  if (lc.Supervised && !lc.Name.empty()) validateLifecycleOwnership(cap);
  // A supervised lifecycle without an identity is reported under its own name, or under the
  // owner's name when it has none.
  if (lc.Supervised && lc.Identity.empty()) {
    report(diagnostic::Kind::SemUncorrelatedTransitionSource, lc.Span,
          lc.Name.empty() ? cap.Name : lc.Name);
  }

  Journal journal;
  const lifecycleFacts facts = walkLifecycle(t, cache_, cap, tables, g, journal);
  // Applies the walk's findings, which lifecycleIR drops when it walks again.
  apply(journal);

  checkAmbiguousTransitions(*this, lc, g, facts.transitionSource);

  // States in ascending name order: unreachable states and dead ends, then
  // the states from which no terminal state can be reached.
  const std::vector<uint32_t> states = g.sortedStates();
  // States are visited in ascending name order, so the reports come out in a fixed order.
  for (const uint32_t s : states) {
    if (!g.reachable[s]) {
      report(diagnostic::Kind::SemLifecycleStateUnreachable, lc.Span, g.names[s]);
    }
    // A dead end is a non-end state with no exits.
    if (!g.isEnd(s) && g.exits(s) == 0) {
      report(diagnostic::Kind::SemLifecycleDeadEnd, lc.Span,
              g.names[s]);
    }
  }
  const std::vector<uint8_t> reachesEnd = g.reachesEnd();
  for (const uint32_t s : states) {
    // States without exits were already reported as dead ends, so only states whose exits never
    // lead to an end are reported here.
    if (!g.isEnd(s) && g.exits(s) != 0 && !reachesEnd[s]) {
      report(diagnostic::Kind::SemLifecycleRecoveryLoopInvalid, lc.Span,
            g.names[s]);
    }
  }

  for (const ast::ContributorDecl* d : facts.contributors) {
    const auto u = facts.usage.find(d->Capability);
    // A contributor counts as used only through usage filed under its declared name.
    if (u == facts.usage.end() || u->second.empty()) {
      report(diagnostic::Kind::SemLifecycleContributorUnused, d->Span, d->Capability);
    }
  }
}

ir::LifecycleIR IRBuilder::lifecycleIR(const ast::CapabilityDecl& cap) {
  const ast::LifecycleDecl& lc = *cap.Lifecycle;
  const CtxId ctx = t.contextOf(cap.Meta.ContextName);
  const std::string capName(cap.Name);
  const lifecycleGraph g = lifecycleGraphOf(lc);
  // The same walk as in checkLifecycle, so the facts match what the checks saw.
  Journal dropped;  // the checks have reported what the walk finds
  const lifecycleFacts f = walkLifecycle(t, cache_, cap, capabilityTablesOf(cap), g, dropped);

  ir::LifecycleIR out;
  // The ID uses the lifecycle name only for a supervised lifecycle that has one; otherwise it uses
  // the owner's name.
  const ast::Text identifying = lc.Supervised && !lc.Name.empty() ? lc.Name : cap.Name;
  out.ID = "lifecycle:" + t.symbolIdentity(ctx, identifying);
  out.Name = std::string(lc.Name.empty() ? cap.Name : lc.Name);
  out.OwnerCapability = capName;
  out.IdentityBinding = std::string(lc.Identity);
  for (const auto& u : cap.Policies) {
    if (u.Target == ast::RefKind::Lifecycle) out.Policies.push_back({std::string(u.Name), "lifecycle", capName});
  }
  out.Initial = std::string(lc.Begin);
  for (uint32_t n = 0; n < g.names.size(); ++n) {
    if (g.isState(n)) out.States.emplace_back(g.names[n]);
  }
  out.Terminal.assign(lc.Ends.begin(), lc.Ends.end());
  out.ParticipatingCapabilities.assign(f.participants.begin(), f.participants.end());
  out.Contributors = contributorsIR(f);
  // One cursor across all steps keeps each wait source and recovery kind paired with its own
  // declaration.
  stepCursor at;
  out.Steps.reserve(g.steps.size());
  for (uint32_t i = 0; i < g.steps.size(); ++i) out.Steps.push_back(stepIR(lc, g, f, i, at));
  out.Transitions = transitionsIR(lc, f);
  sortLifecycle(out);
  return out;
}

}  // namespace kiv::compiler
