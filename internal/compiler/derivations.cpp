/*
 * Holds helpers shared by the checker and the IR builder, which both run them over the same syntax
 * tree. A Journal collects findings and cross-context uses as values. The checker applies them,
 * while the IR builder can drop them, so one derivation serves both without reporting twice.
 * derivationCache keeps per-capability name sets and per-policy concern orders, keyed by
 * declaration address, so the declarations must stay where they are while it is used. Other
 * functions derive capability name tables, outcome causes, observation references, metric names
 * and the current word for a legacy effect kind.
 */
#include "internal/compiler/derivations.h"

#include <algorithm>
#include <utility>

#include <utf8proc.h>

#include "internal/compiler/policy_domain.h"
#include "internal/text/text.h"

namespace kiv::compiler {
namespace {

// Lower case of every letter that has a lower-case form; bytes that are not
// valid UTF-8 are kept as they are.
std::string lowerCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const text::Decoded d = text::decodeRune(s, i);
    // Only an invalid byte decodes as the replacement rune with width 1. A real U+FFFD in the text
    // is three bytes wide and goes through the lower-casing branch.
    if (d.rune == text::kReplacement && d.width == 1) {
      out += s[i];
    } else {
      text::appendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.rune))));
    }
    i += static_cast<size_t>(d.width);
  }
  return out;
}

// These three verdict words make a when branch count as a policy cause, even when its source is
// not a policy.
bool isPolicyDecision(ast::DecisionWord d) {
  return d == ast::DecisionWord::Fails || d == ast::DecisionWord::Denied || d == ast::DecisionWord::Denies;
}

}  // namespace

// --- findings and uses as values --------------------------------------------------

void Journal::report(diagnostic::Kind kind, diagnostic::Pos pos, std::string_view node,
                     std::initializer_list<std::string_view> args) {
  // The message is formatted when the entry is made, so each argument is read once, here. Entries
  // keep their order of arrival.
  entry e;
  e.Finding = kind;
  e.Message = diagnostic::messageOf(kind, args);
  e.Pos = pos;
  e.Node = std::string(node);
  entries_.push_back(std::move(e));
}

resolution Journal::resolve(const SymbolTable& t, SymbolKind kind, std::string_view name, CtxId ctx,
                            diagnostic::Pos pos, bool report) {
  // A hit records a use only when resolution went through a context other than the declaring one.
  // A miss is reported only when asked and only when findingOfMiss yields a finding. The
  // resolution is returned in both cases, so callers test Found.
  const resolution r = t.find(kind, name, ctx);
  if (r.Found) {
    entry use;
    use.IsUse = true;
    use.From = t.declContext(ctx);
    use.To = r.Through;
    use.Symbol = r.Symbol->Order;
    if (use.To != kNoCtx && use.To != use.From) entries_.push_back(std::move(use));
    return r;
  }
  if (report) {
    if (const std::optional<missFinding> f = findingOfMiss(t, r, kind, name, ctx)) {
      this->report(f->Kind, pos, f->Node, {f->Arg});
    }
  }
  return r;
}

std::optional<missFinding> findingOfMiss(const SymbolTable& t, const resolution& r, SymbolKind kind,
                                         std::string_view name, CtxId ctx) {
  using miss = resolution::miss;
  using diagnostic::Kind;
  // The context is narrowed to the declaring context, so the default-context test below applies to
  // where the name is written.
  ctx = t.declContext(ctx);
  // In the context "default" a name is unknown by its kind; elsewhere it is
  // an undefined symbol of that kind.
  auto undefined = [&](std::string node) {
    // Outside the default context, every kind shares one finding, with the kind word as its
    // argument.
    if (!t.isDefault(ctx)) return missFinding{Kind::SemUndefinedSymbol, std::move(node), kindWord(kind)};
    // The array is indexed by the SymbolKind value, so its order must follow that enumeration.
    static constexpr Kind unknown[kSymbolKinds] = {Kind::SemUnknownShape,  Kind::SemUnknownMeasure,
                                                   Kind::SemUnknownActor,  Kind::SemUnknownEvent,
                                                   Kind::SemUnknownEffect, Kind::SemUnknownPolicy,
                                                   Kind::SemUnknownCapability};
    return missFinding{unknown[static_cast<int>(kind)], std::move(node), {}};
  };
  switch (r.Miss) {
    case miss::None: return std::nullopt;
    case miss::Ambiguous: return missFinding{Kind::SemAmbiguousSymbol, std::string(name), {}};
    case miss::Private: return missFinding{Kind::SemSymbolIsPrivate, std::string(name), {}};
    case miss::Undefined: return undefined(std::string(name));
    // Hidden and Unreachable misses name the symbol found by its full name. The other misses use
    // the name as written.
    case miss::Hidden: return missFinding{Kind::SemSymbolIsPrivate, t.fqn(*r.Symbol), {}};
    case miss::Unreachable: return undefined(t.fqn(*r.Symbol));
  }
  return std::nullopt;
}

// --- lookups worth keeping between calls ---------------------------------------------

bool derivationCache::emitsEvent(const ast::CapabilityDecl& capability, std::string_view event) {
  // Up to eight names are scanned directly. Larger lists build a set once per capability address.
  // An empty set means the set is not built yet, since a built one holds at least nine names.
  if (capability.Events.size() <= 8) {
    return std::any_of(capability.Events.begin(), capability.Events.end(),
                       [&](const ast::EventEmissionDecl& e) { return e.Name == event; });
  }
  sourceMembers& m = sourceMembers_[&capability];
  if (m.events.empty()) {
    for (const auto& e : capability.Events) m.events.insert(e.Name);
  }
  return m.events.count(event) != 0;
}

bool derivationCache::declaresOutcome(const ast::CapabilityDecl& capability, std::string_view outcome) {
  if (capability.Outcomes.size() <= 8) {
    return std::any_of(capability.Outcomes.begin(), capability.Outcomes.end(),
                       [&](const ast::OutcomeDecl& o) { return o.Name == outcome; });
  }
  sourceMembers& m = sourceMembers_[&capability];
  if (m.outcomes.empty()) {
    for (const auto& o : capability.Outcomes) m.outcomes.insert(o.Name);
  }
  return m.outcomes.count(outcome) != 0;
}

const std::vector<const ast::ConcernDecl*>& derivationCache::concernsInAttachOrder(const ast::PolicyDecl& policy) {
  // Concerns of one policy attach in the order of the policy's name
  // followed by theirs, which is the order of their own names.
  auto [order, fresh] = attachOrder_.try_emplace(&policy);
  // The order is computed once per policy address. stable_sort keeps concerns that share a name in
  // their source order.
  if (fresh) {
    for (const auto& c : policyConcerns(policy)) order->second.push_back(&c);
    std::stable_sort(order->second.begin(), order->second.end(),
                     [](const ast::ConcernDecl* a, const ast::ConcernDecl* b) { return a->Name < b->Name; });
  }
  return order->second;
}

// --- capabilities --------------------------------------------------------------------------

capabilityTables capabilityTablesOf(const ast::CapabilityDecl& cap) {
  capabilityTables t;
  // Each map is keyed by name, so a later duplicate replaces an earlier one. The pointers point
  // into cap and are valid only while it lives.
  for (const auto& o : cap.Outcomes) t.outcomes[o.Name] = &o;
  for (const auto& r : cap.Actors) t.actorRoles[r.Role] = &r;
  for (const auto& r : cap.Rules) t.rules[r.Name] = &r;
  for (const auto& e : cap.Effects) t.effects[e.Name] = &e;
  for (const auto& u : cap.Policies) t.policies[u.Name] = &u;
  return t;
}

std::vector<ast::Text> lifecycleCausedOutcomes(const ast::CapabilityDecl& cap) {
  std::vector<ast::Text> out;
  if (!cap.Lifecycle) return out;
  for (const auto& step : cap.Lifecycle->Steps) {
    if (step.Name.empty()) continue;  // dropped by the step merge, with its deadlines
    for (const auto& d : step.Deadlines) {
      // Only deadlines whose consequence is an outcome with a written name count. Sorting, then
      // unique, leaves each name once.
      if (d.Consequence == ast::RefKind::Outcome && !d.ConsequenceSymbol.empty()) out.push_back(d.ConsequenceSymbol);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<outcomeCause> outcomeCauses(const ast::CapabilityDecl& cap) {
  std::vector<outcomeCause> out;
  const auto branches = static_cast<uint32_t>(cap.When.size());
  for (const ast::Text outcome : lifecycleCausedOutcomes(cap)) {
    // Lifecycle causes come first. They carry the branch count where a branch carries its index,
    // so with three when branches a deadline outcome gets 3. They carry -1 where a branch repeats
    // its index.
    out.push_back({outcome, "lifecycle", "deadline", "deadline", branches, -1});
  }
  for (uint32_t i = 0; i < branches; ++i) {
    const ast::WhenBranch& b = cap.When[i];
    outcomeCause cause{b.Outcome, {}, b.SourceName, b.Decision, i, static_cast<int32_t>(i)};
    // Always and otherwise branches are credited to the capability itself. A branch matching none
    // of the tests keeps an empty source kind.
    if (b.Always || b.Otherwise) {
      cause.SourceKind = "capability";
      cause.SourceName = cap.Name;
      cause.Condition = b.Always ? "always" : "otherwise";
    } else if (b.Source == ast::RefKind::Policy || isPolicyDecision(b.Verdict)) {
      cause.SourceKind = "policy";
    } else if (b.Verdict == ast::DecisionWord::Violated) {
      cause.SourceKind = "rule";
    } else if (b.Verdict == ast::DecisionWord::Unresolved) {
      cause.SourceKind = "effect";
    }
    out.push_back(cause);
  }
  return out;
}

// For example, a policy cause from P gives "policy:P". An empty source kind gives ":" followed by
// the name.
std::string causeSource(const outcomeCause& cause) {
  std::string s(cause.SourceKind);
  s += ':';
  s += cause.SourceName;
  return s;
}

std::string_view policyTargetName(const ast::CapabilityDecl& capability, const ast::PolicyUse& use) {
  // Uses aimed at the capability or its lifecycle are reported under the capability's name.
  return use.Target == ast::RefKind::Capability || use.Target == ast::RefKind::Lifecycle ? capability.Name
                                                                                         : use.TargetName;
}

const ast::PolicyDecl* policyOfUse(const SymbolTable& t, const ast::CapabilityDecl& capability,
                                   const ast::PolicyUse& use, Journal& journal) {
  // Resolves in the capability's context with reporting off. A cross-context use is still recorded
  // in the journal, and a miss returns null.
  const resolution r =
      journal.resolve(t, SymbolKind::Policy, use.Name, t.contextOf(capability.Meta.ContextName), use.Span, false);
  return r.Found ? t.policyOf(*r.Symbol) : nullptr;
}

// --- observations ----------------------------------------------------------------------------

std::string observationReference(const SymbolTable& t, const ast::CapabilityDecl& cap, const capabilityTables& tables,
                                 const ast::ObservationDecl& o, Journal& journal) {
  using diagnostic::Kind;
  const CtxId ctx = t.contextOf(cap.Meta.ContextName);
  const std::string_view kind = o.TargetKind;
  // The reference is always built, even when a finding is reported.
  std::string reference(kind);
  reference += ':';
  // Events and effects are referenced by bare name. Outcomes, lifecycles and the capability itself
  // are referenced by symbol identity.
  if (o.Target == ast::RefKind::Event) {
    if (!journal.resolve(t, SymbolKind::Event, o.TargetName, ctx, o.Span, false).Found) {
      journal.report(Kind::SemObserveTargetUnknown, o.Span, o.TargetName, {"event", "declared"});
    }
    reference += o.TargetName;
  } else if (o.Target == ast::RefKind::Effect) {
    if (tables.effects.count(o.TargetName) == 0) {
      journal.report(Kind::SemObserveTargetUnknown, o.Span, o.TargetName, {"effect", "used by this capability"});
    }
    reference += o.TargetName;
  } else if (o.Target == ast::RefKind::Outcome) {
    if (tables.outcomes.count(o.TargetName) == 0) {
      journal.report(Kind::SemObserveTargetUnknown, o.Span, o.TargetName, {"outcome", "declared by this capability"});
    }
    std::string member(cap.Name);
    member += '.';
    member += o.TargetName;
    reference += t.symbolIdentity(ctx, member);
  } else if (o.Target == ast::RefKind::Lifecycle) {
    if (!cap.Lifecycle) {
      journal.report(Kind::SemObserveTargetUnknown, o.Span, cap.Name, {"lifecycle", "declared by this capability"});
    }
    reference += t.symbolIdentity(ctx, cap.Name);
  } else if (o.Target == ast::RefKind::Capability) {
    // An empty target name stands for the current capability.
    if (!o.TargetName.empty() && o.TargetName != cap.Name) {
      journal.report(Kind::SemObserveTargetUnknown, o.Span, o.TargetName, {"capability", "the current capability"});
    }
    reference += t.symbolIdentity(ctx, cap.Name);
  } else {
    journal.report(Kind::SemObserveTargetKindUnsupported, o.Span, kind);
    reference += o.TargetName;
  }
  return reference;
}

std::string derivedMetricName(std::string_view capabilityName, std::string_view reference,
                              const ast::ObservationDecl& o) {
  std::string_view target = o.TargetName;
  // With no target name, the reference is used instead, with its leading "kind:" prefix removed.
  if (target.empty()) {
    target = reference;
    if (target.size() > o.TargetKind.size() && target.substr(0, o.TargetKind.size()) == o.TargetKind &&
        target[o.TargetKind.size()] == ':') {
      target.remove_prefix(o.TargetKind.size() + 1);
    }
  }
  std::string out;
  // Non-empty parts are joined with '_', dots are turned into '_' only within each new part, and
  // the result is lower-cased. For example, Checkout, event, Paid and count give
  // "checkout_event_paid_count".
  for (const std::string_view part : {capabilityName, std::string_view(o.TargetKind), target,
                                      std::string_view(o.ObservationType)}) {
    if (part.empty()) continue;
    if (!out.empty()) out += '_';
    const size_t from = out.size();
    out += part;
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '.', '_');
  }
  return lowerCase(out);
}

// --- effects ----------------------------------------------------------------------------------

std::string_view normalizedEffectKind(const ast::EffectDecl& effect, Journal& journal) {
  // Only the three legacy kinds are mapped, each with a warning that names its replacement. Every
  // other kind, empty or unknown included, is returned as written with no finding.
  ast::EffectKind effective;
  switch (effect.KindId) {
    case ast::EffectKind::Invoke: effective = ast::EffectKind::Invocation; break;
    case ast::EffectKind::Notify: effective = ast::EffectKind::Notification; break;
    case ast::EffectKind::Persist: effective = ast::EffectKind::Persistence; break;
    default: return effect.Kind;
  }
  journal.report(diagnostic::Kind::SemEffectKindLegacy, effect.Span, effect.Kind, {ast::word(effective)});
  return ast::word(effective);
}

}  // namespace kiv::compiler
