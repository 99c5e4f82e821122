// The IR document of a compilation as element sources in canonical order,
// written element by element or drained into a held ProgramIR: one set of
// record builders and one order for both.
#include <string>
#include <unordered_map>
#include <utility>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_effective.h"
#include "internal/version/version.h"

namespace kiv::compiler {
namespace {

// Builds a source that is present only when the list has declarations and whose size is the
// declaration count; running it builds each record on demand, in declarationOrder. `decls` is
// captured by reference, so the program's vector must outlive the source, while `build` is copied
// into it.
template <class T, class Decl, class Build>
ir::ListSource<T> declarations(const std::vector<Decl>& decls, Build build) {
  return ir::ListSource<T>{!decls.empty(), decls.size(), [&decls, build](const std::function<void(T&&)>& f) {
                             for (const uint32_t i : declarationOrder(decls)) f(build(decls[i]));
                           }};
}

// One symbol per declaration, in the order the declarations are listed,
// ordered by identifier.
ir::ListSource<ir::SymbolIR> symbolsOf(const IRBuilder& b) {
  // Holds what each symbol needs twice: once for its identifier and once for its record. It is
  // captured now so the source does not walk the program lists again.
  struct declaration {
    SymbolKind Kind;
    std::string_view Name;
    ast::ContextRef Context;
    diagnostic::Pos Span;
  };
  // Shared so that the returned source, which copies the pointer, keeps the list alive after
  // symbolsOf returns. Each Name is a view into the program's declarations.
  auto decls = std::make_shared<std::vector<declaration>>();
  const ast::Program& program = b.t.program;
  // Appends one kind's declarations in the order they are listed. The calls below fix the order in
  // which kinds are gathered: measures, shapes, actors, effects, events, policies, capabilities.
  auto gather = [&](SymbolKind kind, const auto& list) {
    for (const auto& d : list) decls->push_back({kind, d.Name, d.Meta.ContextName, d.Span});
  };
  gather(SymbolKind::Measure, program.Measures);
  gather(SymbolKind::Shape, program.Shapes);
  gather(SymbolKind::Actor, program.Actors);
  gather(SymbolKind::Effect, program.Effects);
  gather(SymbolKind::Event, program.Events);
  gather(SymbolKind::Policy, program.Policies);
  gather(SymbolKind::Capability, program.Capabilities);
  const size_t size = decls->size();
  return ir::ListSource<ir::SymbolIR>{size != 0, size, [&b, decls](const std::function<void(ir::SymbolIR&&)>& f) {
                                        // Identifiers are computed only when the source runs: the
                                        // kind word, ':', and the symbol's identity in the
                                        // declaration's context.
                                        std::vector<std::string> ids;
                                        ids.reserve(decls->size());
                                        for (const declaration& d : *decls) {
                                          std::string id(kindWord(d.Kind));
                                          id.push_back(':');
                                          id += b.t.symbolIdentity(b.t.contextOf(d.Context), d.Name);
                                          ids.push_back(std::move(id));
                                        }
                                        // identifierOrder yields the indices of `ids` in sorted
                                        // order. Each record is built with the same context that
                                        // its identifier used.
                                        for (const uint32_t i : identifierOrder(ids)) {
                                          const declaration& d = (*decls)[i];
                                          f(b.symbolIR(d.Kind, d.Name, b.t.contextOf(d.Context), d.Span));
                                        }
                                      }};
}

// Effective policies: one per target of every capability, ordered by
// identifier; equal identifiers keep capability and target order. Each
// capability's envelopes are derived when its first one is written and
// dropped after its last.
ir::ListSource<ir::EffectivePolicyIR> envelopesOf(IRBuilder& b) {
  struct envelopeRef {
    uint32_t Capability;
    uint32_t Target;
  };
  struct listing {
    std::vector<envelopeRef> Envelopes;
    std::vector<std::string> IDs;
    std::vector<uint32_t> Remaining;
  };
  // Shared for the same reason as in symbolsOf. Running the source consumes Remaining, which is
  // why this source may run only once.
  auto l = std::make_shared<listing>();
  const std::vector<ast::CapabilityDecl>& caps = b.t.program.Capabilities;
  l->Remaining.assign(caps.size(), 0);
  for (uint32_t c = 0; c < caps.size(); ++c) {
    const ast::CapabilityDecl& cap = caps[c];
    // Each capability's targets are numbered from 0 in the order the adds below are called. That
    // order must stay the one envelopesInTargetOrder uses (capability, effect uses, outcomes,
    // event targets, lifecycle), or Target would pick the wrong envelope.
    uint32_t target = 0;
    auto add = [&](std::string_view kind, std::string_view symbol) {
      // For example, capability Pay with effect use charge gives
      // "effective_policy:Pay.effect.charge".
      std::string id = "effective_policy:";
      id.append(cap.Name).push_back('.');
      id.append(kind).push_back('.');
      id.append(symbol);
      l->IDs.push_back(std::move(id));
      l->Envelopes.push_back({c, target++});
    };
    add("capability", cap.Name);
    for (const auto& u : cap.Effects) add("effect", u.Name);
    for (const auto& o : cap.Outcomes) add("outcome", o.Name);
    for (const std::string_view ev : policyEventTargets(cap)) add("event", ev);
    if (cap.Lifecycle) add("lifecycle", cap.Name);
    // The target count of capability c. For example, one capability target, two effect uses, one
    // outcome, no event targets and no lifecycle give 1+2+1 = 4.
    l->Remaining[c] = target;
  }
  const size_t size = l->Envelopes.size();
  return ir::ListSource<ir::EffectivePolicyIR>{
      size != 0, size, [&b, l](const std::function<void(ir::EffectivePolicyIR&&)>& f) {
        // Holds the derived envelopes of each capability by index. Identifier order can interleave
        // capabilities, so several capabilities' vectors may be alive at once.
        std::unordered_map<uint32_t, std::vector<ir::EffectivePolicyIR>> derived;
        for (const uint32_t i : identifierOrder(l->IDs)) {
          const envelopeRef ref = l->Envelopes[i];
          auto it = derived.find(ref.Capability);
          if (it == derived.end()) {
            // The first envelope reached for a capability derives all of that capability's
            // envelopes in one call.
            it = derived.emplace(ref.Capability, b.envelopesInTargetOrder(b.t.program.Capabilities[ref.Capability]))
                     .first;
          }
          // Each envelopeRef appears once in the identifier order, so each envelope is moved out
          // exactly once.
          f(std::move(it->second[ref.Target]));
          // When a capability's last envelope has been written, its vector is dropped. Only
          // capabilities with unwritten envelopes stay in memory.
          if (--l->Remaining[ref.Capability] == 0) derived.erase(it);
        }
      }};
}

}  // namespace

// The small lists (version, modules, contexts, dependencies, observations, analysis) are built and
// sorted here. The large ones become lazy sources. Parts points into `d`, which lives on the heap
// so those addresses stay put when it is returned.
std::unique_ptr<documentSources> documentOf(IRBuilder& b, const diagnostic::List& diagnostics) {
  auto d = std::make_unique<documentSources>();
  const SymbolTable& t = b.t;
  const ast::Program& program = t.program;
  d->Version = ir::VersionIR{t.languageVersion, version::CompilerVersion()};
  d->Modules.resize(1);
  d->Modules[0].ID = "module:main";
  if (!program.Files.empty()) d->Modules[0].Files = program.Files;
  d->Analysis["default"] = ir::PortabilityFacts{"portable"};
  d->Contexts = b.contextIR();
  d->Dependencies = b.dependencyIR();
  // Contexts are sorted here, before Parts points at them, so both write and build see the
  // canonical order.
  sortContexts(d->Contexts);
  sortDependencies(d->Dependencies);
  // Observations are few; they are built ahead and ordered like the rest.
  for (const auto& cap : program.Capabilities) {
    if (cap.Observe.empty()) continue;
    // Tables are derived only for capabilities that observe something.
    const capabilityTables tables = capabilityTablesOf(cap);
    for (const auto& o : cap.Observe) d->Observations.push_back(b.observationIR(cap, tables, o));
  }
  sortObservations(d->Observations);

  // Each pointer below refers to a member of `d`, so Parts is valid only while `d` lives.
  ir::DocumentParts& p = d->Parts;
  p.Version = &d->Version;
  p.Modules = &d->Modules;
  p.Contexts = &d->Contexts;
  p.Dependencies = &d->Dependencies;
  p.Symbols = symbolsOf(b);
  p.Capabilities = declarations<ir::CapabilityIR>(program.Capabilities,
                                                  [&b](const ast::CapabilityDecl& c) { return b.capabilityIR(c); });
  p.Actors = declarations<ir::ActorIR>(program.Actors, [&b](const ast::ActorDecl& a) { return b.actorIR(a); });
  p.Effects = declarations<ir::EffectIR>(program.Effects, [&b](const ast::EffectDecl& e) { return b.effectIR(e); });
  p.Events = declarations<ir::EventIR>(program.Events, [&b](const ast::EventDecl& e) { return b.eventIR(e); });
  p.Policies = declarations<ir::PolicyIR>(program.Policies, [&b](const ast::PolicyDecl& x) { return b.policyIR(x); });
  p.EffectivePolicies = envelopesOf(b);
  // The source moves each observation out of `d`. After one run the held records are emptied.
  std::vector<ir::ObservationIR>* observations = &d->Observations;
  p.Observations = ir::ListSource<ir::ObservationIR>{
      !observations->empty(), observations->size(), [observations](const std::function<void(ir::ObservationIR&&)>& f) {
        for (auto& o : *observations) f(std::move(o));
      }};
  p.Measures = declarations<ir::MeasureIR>(program.Measures, [&b](const ast::MeasureDecl& m) { return b.measureIR(m); });
  p.Shapes = declarations<ir::ShapeIR>(program.Shapes, [&b](const ast::ShapeDecl& s) { return b.shapeIR(s); });
  // The caller's diagnostics are referenced, not copied, so the list must outlive the parts.
  p.Diagnostics = &diagnostics;
  p.Analysis = &d->Analysis;
  return d;
}

void IRBuilder::write(json::Writer& w, const diagnostic::List& diagnostics) {
  // The temporary documentSources lives until the end of the full expression, which keeps Parts
  // valid for the whole of writeDocument.
  ir::writeDocument(w, documentOf(*this, diagnostics)->Parts);
}

namespace {

// A source with a Held vector is copied whole. Otherwise the output reserves Size and Each moves
// every element in.
template <class T>
void drain(ir::ListSource<T>& source, std::vector<T>& out) {
  if (source.Held != nullptr) {
    out = *source.Held;
    return;
  }
  out.reserve(source.Size);
  source.Each([&](T&& v) { out.push_back(std::move(v)); });
}

template <class T>
void drain(ir::ListSource<T>& source, std::optional<std::vector<T>>& out) {
  // An absent source leaves the optional disengaged. Because declarations() marks an empty list
  // absent, such a field stays unset rather than becoming an empty vector.
  if (!source.Present) return;
  drain(source, out.emplace());
}

}  // namespace

ir::ProgramIR IRBuilder::build(const diagnostic::List& diagnostics) {
  // This is the same documentOf that write uses, so both paths build the same records in the same
  // order.
  const std::unique_ptr<documentSources> d = documentOf(*this, diagnostics);
  ir::DocumentParts& p = d->Parts;
  ir::ProgramIR out;
  // The held lists are moved out of `d`, which is destroyed on return.
  out.Version = std::move(d->Version);
  out.Modules = std::move(d->Modules);
  out.Contexts = std::move(d->Contexts);
  out.Dependencies = std::move(d->Dependencies);
  drain(p.Symbols, out.Symbols);
  drain(p.Capabilities, out.Capabilities);
  drain(p.Actors, out.Actors);
  drain(p.Effects, out.Effects);
  drain(p.Events, out.Events);
  drain(p.Policies, out.Policies);
  drain(p.EffectivePolicies, out.EffectivePolicies);
  drain(p.Observations, out.Observations);
  drain(p.Measures, out.Measures);
  drain(p.Shapes, out.Shapes);
  // An empty diagnostics list leaves out.Diagnostics at its default.
  if (!diagnostics.empty()) out.Diagnostics = diagnostics;
  out.Analysis = std::move(d->Analysis);
  return out;
}

}  // namespace kiv::compiler
