// Reference collection: one walk over the syntax tree that finds every place
// naming a declaration, each with the declaration it leads to under the
// compiler's own rules in the context where it stands, so that the uses of
// any number of declarations come from a single walk.
#include <algorithm>
#include <numeric>
#include <tuple>

#include "internal/compiler/semantic_source_index.h"
#include "internal/compiler/source_workspace.h"
#include "internal/compiler/type_system.h"

namespace kiv::compiler {
namespace {

// Relies on entryKind listing the symbol kinds from Shape to Capability in one run, in the same
// order as SymbolKind and exactly one value higher, since symbolKindOf converts by subtracting one
// from the underlying value.
bool isSymbolKind(entryKind k) { return k >= entryKind::Shape && k <= entryKind::Capability; }
SymbolKind symbolKindOf(entryKind k) { return static_cast<SymbolKind>(static_cast<uint8_t>(k) - 1); }

// The kinds a policy use or an observation may name by kind word.
std::optional<entryKind> targetKindWord(ast::RefKind k) {
  // Outcome and Lifecycle are absent here because they name a member of the holding capability,
  // which callers handle through outcome() and lifecycle() instead.
  if (k == ast::RefKind::Event) return entryKind::Event;
  if (k == ast::RefKind::Effect) return entryKind::Effect;
  if (k == ast::RefKind::Capability) return entryKind::Capability;
  return std::nullopt;
}

// Walks the program once and appends one useSite for each name it can attribute to a declaration;
// names that resolve to nothing leave no trace. The workspace is mutable because nameId may intern
// names the symbol table lacks.
struct useWalker {
  sourceWorkspace& ws;
  const SymbolTable& c;
  std::vector<useSite>& out;

  // Records one use; its kind is always the key's kind, and holder stays kNone except for members
  // found through a capability.
  void add(targetKey key, std::string_view name, CtxId ctx, diagnostic::Pos pos, uint32_t holder = useSite::kNone,
           std::string_view holderName = {}) {
    useSite u;
    u.key = key;
    u.name = name;
    u.holderName = holderName;
    u.pos = pos;
    u.ctx = ctx;
    u.holder = holder;
    u.kind = key.kind;
    out.push_back(u);
  }

  // A name that leads to a symbol of that kind in that context.
  void resolved(entryKind kind, std::string_view name, CtxId ctx, diagnostic::Pos pos,
                std::string_view holderName = {}) {
    // The key takes the found symbol's own name and context, not the use's, so uses written in
    // different contexts that reach one declaration share one key. Kinds outside the symbol range
    // and names that do not resolve add nothing.
    if (!isSymbolKind(kind)) return;
    const resolution r = c.find(symbolKindOf(kind), name, ctx);
    if (!r.Found) return;
    add(targetKey{kind, r.Symbol->Name, r.Symbol->Context}, name, ctx, pos, useSite::kNone, holderName);
  }

  // An outcome that the capability declares.
  void outcome(uint32_t capability, CtxId ctx, std::string_view name, diagnostic::Pos pos) {
    // Only outcomes the capability declares count. The key holds only context and name, so
    // same-named outcomes of two capabilities in one context share a key; the holder index is what
    // later tells them apart.
    if (ws.outcomeOf(capability, name) == nullptr) return;
    add(targetKey{entryKind::Outcome, ws.nameId(name), ctx}, name, ctx, pos, capability);
  }

  // The lifecycle of the capability ("Lifecycle" when unnamed or missing).
  void lifecycle(uint32_t capability, CtxId ctx, diagnostic::Pos pos) {
    // Added even when the capability has no lifecycle, under the default name, so a use that names
    // a missing lifecycle still appears.
    const std::string_view name = ws.lifecycleName(c.program.Capabilities[capability]);
    add(targetKey{entryKind::Lifecycle, ws.nameId(name), ctx}, name, ctx, pos, capability);
  }

  void type(std::string_view type, CtxId ctx, diagnostic::Pos pos, std::string_view holderName) {
    // Unwraps List repeatedly, so a List of a List of Order resolves Order as a shape; Number or
    // Integer of Meters resolves Meters as a measure; any other generic, an empty text or a
    // builtin names nothing.
    for (;;) {
      if (type.empty() || isBuiltinType(type)) return;
      const genericType g = splitGenericType(type);
      if (!g.Generic) {
        resolved(entryKind::Shape, type, ctx, pos, holderName);
        return;
      }
      if (g.Outer == "List") {
        type = g.Inner;
        continue;
      }
      if (g.Outer == "Number" || g.Outer == "Integer") resolved(entryKind::Measure, g.Inner, ctx, pos, holderName);
      return;
    }
  }

  void payload(const ast::Payload& p, CtxId ctx, diagnostic::Pos pos, std::string_view holderName) {
    // Only a named payload type counts, resolved directly as a shape, without the List or measure
    // unwrapping that type() does.
    if (!p.NamedType.empty()) resolved(entryKind::Shape, p.NamedType, ctx, pos, holderName);
  }

  // The capability a transition or wait names as its source, by index.
  std::optional<uint32_t> sourceCapability(std::string_view name, CtxId ctx) {
    const ast::CapabilityDecl* s = c.transitionSourceCapability(name, ctx);
    if (s == nullptr) return std::nullopt;
    // The index is the pointer's distance from the start of program.Capabilities, so the table
    // must hand back pointers into that same vector.
    return static_cast<uint32_t>(s - c.program.Capabilities.data());
  }

  // An outcome signal: of the source capability when one is named, else of
  // the capability holding the lifecycle.
  void signalOutcome(uint32_t capability, CtxId ctx, std::string_view source, std::string_view name,
                     diagnostic::Pos pos) {
    // With a named source the outcome is looked up in that source capability and in the source's
    // own context, not the lifecycle's; a source that does not resolve adds nothing.
    if (source.empty()) {
      outcome(capability, ctx, name, pos);
      return;
    }
    const auto s = sourceCapability(source, ctx);
    if (!s) return;
    outcome(*s, ws.ctxOf(c.program.Capabilities[*s].Meta.ContextName), name, pos);
  }

  void capabilityUses(uint32_t index) {
    // Walks one capability's clauses in order: intents, actors, outcome payloads, effects, events,
    // policies, observations, when clauses, then its lifecycle; every name is resolved in the
    // capability's context.
    const ast::CapabilityDecl& cap = c.program.Capabilities[index];
    const CtxId ctx = ws.ctxOf(cap.Meta.ContextName);
    for (const auto& i : cap.Intents) resolved(entryKind::Shape, i.InputType, ctx, i.Span);
    for (const auto& a : cap.Actors) resolved(entryKind::Actor, a.Actor, ctx, a.Span);
    for (const auto& o : cap.Outcomes) payload(o.Payload, ctx, o.Span, o.Name);
    for (const auto& e : cap.Effects) resolved(entryKind::Effect, e.Name, ctx, e.Span);
    for (const auto& e : cap.Events) resolved(entryKind::Event, e.Name, ctx, e.Span);
    for (const auto& p : cap.Policies) {
      resolved(entryKind::Policy, p.Name, ctx, p.Span);
      // Event and Effect are tested first, so targetKindWord always has a value here; a Capability
      // target is not resolved by name but points at the holding capability.
      if (p.Target == ast::RefKind::Event || p.Target == ast::RefKind::Effect) {
        resolved(*targetKindWord(p.Target), p.TargetName, ctx, p.Span);
      } else if (p.Target == ast::RefKind::Outcome) {
        outcome(index, ctx, p.TargetName, p.Span);
      } else if (p.Target == ast::RefKind::Lifecycle) {
        lifecycle(index, ctx, p.Span);
      } else if (p.Target == ast::RefKind::Capability) {
        // The policy applies to the capability that holds the use.
        add(targetKey{entryKind::Capability, ws.nameId(cap.Name), ctx}, cap.Name, ctx, p.Span);
      }
    }
    // An observation may name an event, effect or capability by kind word; outcome and lifecycle
    // observations refer to this capability's own members.
    for (const auto& o : cap.Observe) {
      if (const auto k = targetKindWord(o.Target)) {
        resolved(*k, o.TargetName, ctx, o.Span);
      } else if (o.Target == ast::RefKind::Outcome) {
        outcome(index, ctx, o.TargetName, o.Span);
      } else if (o.Target == ast::RefKind::Lifecycle) {
        lifecycle(index, ctx, o.Span);
      }
    }
    for (const auto& w : cap.When) {
      // A policy source resolves as a policy and a source with no kind word as an effect; any
      // other kind word names nothing here. The outcome is always checked against this capability.
      if (w.Source == ast::RefKind::Policy) {
        resolved(entryKind::Policy, w.SourceName, ctx, w.Span);
      } else if (w.SourceKind.empty()) {
        resolved(entryKind::Effect, w.SourceName, ctx, w.Span);
      }
      outcome(index, ctx, w.Outcome, w.Span);
    }
    if (cap.Lifecycle) lifecycleUses(index, ctx, *cap.Lifecycle);
  }

  // index is the capability holding the lifecycle, used for outcome signals that name no source
  // and for deadline outcomes.
  void lifecycleUses(uint32_t index, CtxId ctx, const ast::LifecycleDecl& lc) {
    for (const auto& k : lc.Contributors) resolved(entryKind::Capability, k.Capability, ctx, k.Span);
    for (const auto& step : lc.Steps) {
      if (!step.DecisionProvider.empty()) resolved(entryKind::Actor, step.DecisionProvider, ctx, step.Span);
      for (const auto& w : step.Waits) {
        if (w.Signal == ast::RefKind::Event) {
          resolved(entryKind::Event, w.SignalName, ctx, w.Span);
        } else if (w.Signal == ast::RefKind::Outcome) {
          signalOutcome(index, ctx, w.SourceCapability, w.SignalName, w.Span);
        }
        // A named source is also recorded as a use of that capability, besides the outcome signal
        // above.
        if (!w.SourceCapability.empty()) resolved(entryKind::Capability, w.SourceCapability, ctx, w.Span);
      }
      for (const auto& d : step.Deadlines) {
        if (const auto k = targetKindWord(d.Consequence)) {
          resolved(*k, d.ConsequenceSymbol, ctx, d.Span);
        } else if (d.Consequence == ast::RefKind::Outcome) {
          outcome(index, ctx, d.ConsequenceSymbol, d.Span);
        }
      }
      // The target may be a capability or an effect; both are tried, so a name declared as both
      // yields two uses at one position.
      for (const auto& r : step.RecoveryActions) {
        resolved(entryKind::Capability, r.Target, ctx, r.Span);
        resolved(entryKind::Effect, r.Target, ctx, r.Span);
      }
    }
    for (const auto& t : lc.Transitions) {
      if (t.Trigger == ast::RefKind::Event) {
        resolved(entryKind::Event, t.TriggerName, ctx, t.Span);
      } else if (t.Trigger == ast::RefKind::Outcome) {
        signalOutcome(index, ctx, t.SourceCapability, t.TriggerName, t.Span);
      }
      if (!t.SourceCapability.empty()) resolved(entryKind::Capability, t.SourceCapability, ctx, t.Span);
    }
  }

  // Walks dependencies, shapes, events, then every capability by index; this walk order later
  // decides which use is kept when several land on one position.
  void walk() {
    const ast::Program& p = c.program;
    for (const auto& d : p.Dependencies) {
      // A source context index outside rawContext falls back to the default context. The target
      // context is keyed with kNoCtx, while the use itself is placed in the source context.
      const CtxId source =
          d.SourceContext < ws.rawContext.size() ? ws.rawContext[d.SourceContext] : c.defaultContext;
      add(targetKey{entryKind::Context, ws.nameId(d.TargetContext), kNoCtx}, d.TargetContext, source, d.Span);
    }
    for (const auto& s : p.Shapes) {
      const CtxId ctx = ws.ctxOf(s.Meta.ContextName);
      for (const auto& f : s.Fields) type(f.Type, ctx, f.Span, f.Name);
      for (const auto& a : s.Alternatives) type(a.PayloadType, ctx, a.Span, a.Name);
    }
    for (const auto& e : p.Events) payload(e.Payload, ws.ctxOf(e.Meta.ContextName), e.Span, e.Name);
    for (uint32_t i = 0; i < p.Capabilities.size(); ++i) capabilityUses(i);
  }
};

}  // namespace

void collectUses(sourceWorkspace& ws, std::vector<useSite>& out) {
  // Appends to out without clearing it.
  useWalker{ws, *ws.table, out}.walk();
}

std::vector<ReferenceLocation> ReferencesAt(const std::vector<SourceFile>& sources, std::string_view path,
                                            int64_t line, int64_t column, bool includeDeclaration) {
  // Parses the sources afresh on each call and walks every use, keeping those whose key equals the
  // key of the declaration found at the position; no declaration there gives an empty result.
  sourceWorkspace ws(sources);
  const auto target = definitionAt(ws, path, line, column);
  if (!target) return {};
  std::vector<ReferenceLocation> found;
  if (includeDeclaration) {
    // A context declaration reports its parent context's name; any other declaration reports the
    // text of its key's context.
    const std::string context = target->context != nullptr ? ws.program().contextName(target->context->Parent)
                                                           : ws.table->contextText(target->key.ctx);
    found.push_back(ReferenceLocation{std::string(entryKindWord(target->key.kind)), std::string(target->name),
                                      context, ws.program().span(target->pos)});
  }
  std::vector<useSite> uses;
  collectUses(ws, uses);
  for (const useSite& u : uses) {
    if (!(u.key == target->key)) continue;
    found.push_back(ReferenceLocation{std::string(entryKindWord(u.kind)), std::string(u.name),
                                      ws.table->contextText(u.ctx), ws.program().span(u.pos)});
  }
  // One location per position, the first found; then by file, line and column.
  std::vector<size_t> order;
  order.reserve(found.size());
  // Locations without a file are dropped before sorting.
  for (size_t i = 0; i < found.size(); ++i) {
    if (!found[i].Span.File.empty()) order.push_back(i);
  }
  auto position = [&](size_t i) {
    const diagnostic::Span& s = found[i].Span;
    return std::tie(s.File, s.Line, s.Column);
  };
  // The sort is stable and the declaration, when included, was pushed first, so at a shared
  // position the declaration wins over a use, and otherwise the earliest use in walk order wins.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return position(a) < position(b); });
  std::vector<ReferenceLocation> out;
  for (size_t k = 0; k < order.size(); ++k) {
    // Equal positions are adjacent after sorting, so comparing with the previous element keeps
    // only the first of each run.
    if (k > 0 && position(order[k]) == position(order[k - 1])) continue;
    out.push_back(found[order[k]]);
  }
  return out;
}

}  // namespace kiv::compiler
