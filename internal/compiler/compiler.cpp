// The compile pipeline: parse and merge the sources, build the compiler state
// of one compilation, run every check in its fixed order, build the IR when
// it is wanted, and hand back every diagnostic.
#include "internal/compiler/compiler.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <numeric>
#include <utility>

#include "internal/lexer/lexer.h"
#include "internal/parser/parser.h"
#include "internal/version/version.h"

namespace kiv::compiler {
namespace {

template <class T>
void appendMoved(std::vector<T>& to, std::vector<T>&& from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  // insert grows the list geometrically, so merging many files stays linear.
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

void parseSourcesInto(const std::vector<SourceFile>& sources, ast::Program& program, diagnostic::Bag& bag) {
  // Order the sources by path without touching the caller's list; equal
  // paths keep their relative order and are all compiled. Sorting indices
  // rather than copies keeps the texts from being duplicated.
  std::vector<size_t> order(sources.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sources[a].Path < sources[b].Path; });

  program.Files.reserve(program.Files.size() + sources.size());
  lexer::Tokens tokens;  // one token buffer for every file
  for (const size_t i : order) {
    const SourceFile& src = sources[i];
    program.Files.push_back(src.Path);
    const auto id = static_cast<uint32_t>(program.Files.size());
    bag.setFile(id, src.Path);
    lexer::LexInto(tokens, bag, id, src.Text);
    parser::ParseInto(program, bag, tokens);
  }
}

ProgramResult ParseSources(const std::vector<SourceFile>& sources) {
  ProgramResult result;
  diagnostic::Bag bag;
  parseSourcesInto(sources, result.Program, bag);
  result.Diagnostics = bag.Take();
  return result;
}

void mergeProgram(ast::Program& destination, ast::Program&& source) {
  // Context names and positions of the source refer to its own tables; they
  // are moved over by offsetting them.
  const auto contextOffset = static_cast<ast::ContextRef>(destination.ContextNames.size());
  auto ref = [&](ast::ContextRef r) {
    if (r == ast::kNoContext) return r;
    return r == ast::kDefaultContext ? ast::kDefaultContext : r + contextOffset;
  };
  for (ast::ContextSegment s : source.ContextNames) {
    if (s.Parent != ast::kNoContext) s.Parent = ref(s.Parent);
    destination.ContextNames.push_back(s);
  }
  for (auto& c : source.Contexts) {
    c.Name = ref(c.Name);
    c.Parent = ref(c.Parent);
  }
  for (auto& d : source.Dependencies) d.SourceContext = ref(d.SourceContext);
  auto meta = [&](auto& decls) {
    for (auto& d : decls) d.Meta.ContextName = ref(d.Meta.ContextName);
  };
  meta(source.Measures);
  meta(source.Shapes);
  meta(source.Actors);
  meta(source.Events);
  meta(source.Effects);
  meta(source.Policies);
  meta(source.Capabilities);
  appendMoved(destination.Languages, std::move(source.Languages));
  appendMoved(destination.Contexts, std::move(source.Contexts));
  appendMoved(destination.Dependencies, std::move(source.Dependencies));
  appendMoved(destination.Measures, std::move(source.Measures));
  appendMoved(destination.Shapes, std::move(source.Shapes));
  appendMoved(destination.Actors, std::move(source.Actors));
  appendMoved(destination.Events, std::move(source.Events));
  appendMoved(destination.Effects, std::move(source.Effects));
  appendMoved(destination.Policies, std::move(source.Policies));
  appendMoved(destination.Capabilities, std::move(source.Capabilities));
  appendMoved(destination.Arenas, std::move(source.Arenas));
}

namespace {

// The sources parsed, merged and checked, the findings in `bag`.
std::unique_ptr<compiler> checkedCompiler(const std::vector<SourceFile>& sources, diagnostic::Bag& bag) {
  ast::Program program;
  parseSourcesInto(sources, program, bag);
  std::unique_ptr<compiler> c = newCompiler(std::move(program), bag);
  c->runChecks();
  return c;
}

}  // namespace

Result CompileSources(const std::vector<SourceFile>& sources) {
  diagnostic::Bag bag;
  Result result;
  {
    std::unique_ptr<compiler> c = checkedCompiler(sources, bag);
    result.IR = c->buildIR();
  }  // the compiler state ends with the build
  result.Diagnostics = bag.Take();
  if (!result.Diagnostics.empty()) result.IR.Diagnostics = result.Diagnostics;
  return result;
}

CheckResult CheckSources(const std::vector<SourceFile>& sources) {
  diagnostic::Bag bag;
  CheckResult result;
  {
    std::unique_ptr<compiler> c = checkedCompiler(sources, bag);
    result.LanguageVersion = c->languageVersion;
  }
  result.Diagnostics = bag.Take();
  return result;
}

int CompileStreamed(const std::vector<SourceFile>& sources,
                    const std::function<int(const CheckResult&, const WriteIRDocument&)>& use) {
  diagnostic::Bag bag;
  std::unique_ptr<compiler> c = checkedCompiler(sources, bag);
  CheckResult result;
  result.LanguageVersion = c->languageVersion;
  result.Diagnostics = bag.Take();
  return use(result, [&](json::Writer& w) { c->writeIR(w, result.Diagnostics); });
}

bool HasErrors(const diagnostic::List& diagnostics) { return diagnostics.errorCount() != 0; }

std::unique_ptr<compiler> compilerState(ast::Program program, diagnostic::Bag& bag) {
  auto c = std::make_unique<compiler>();
  c->program = std::move(program);
  c->diags = &bag;
  for (size_t i = 0; i < c->program.Files.size(); ++i) {
    if (bag.fileName(static_cast<uint32_t>(i + 1)).empty()) bag.setFile(static_cast<uint32_t>(i + 1), c->program.Files[i]);
  }

  // The tree of context names: the root, then every name the syntax tree holds.
  c->contextNodes.emplace_back();
  c->defaultContext = c->contextNamed(kDefaultContextName);
  std::vector<CtxId> raw(c->program.ContextNames.size(), kNoCtx);
  c->contextOfRef.assign(c->program.ContextNames.size(), c->defaultContext);
  for (size_t i = 0; i < c->program.ContextNames.size(); ++i) {
    const ast::ContextSegment& s = c->program.ContextNames[i];
    const CtxId parent = s.Parent == ast::kNoContext ? 0 : raw[s.Parent];
    if (parent == 0) {
      raw[i] = c->contextNamed(s.Segment);
    } else {
      const NameId id = c->names.intern(s.Segment);
      auto [it, fresh] = c->contextChildren.try_emplace(pairKey(parent, id), static_cast<CtxId>(c->contextNodes.size()));
      if (fresh) {
        contextInfo info;
        info.Parent = parent;
        info.Segment = id;
        info.Depth = c->contextNodes[parent].Depth + 1;
        c->contextNodes.push_back(info);
      }
      raw[i] = it->second;
    }
    c->contextOfRef[i] = c->declContext(raw[i]);
  }

  for (const auto& shape : c->program.Shapes) {
    const CtxId ctx = c->contextOf(shape.Meta.ContextName);
    c->firstShapes.try_emplace(pairKey(ctx, c->names.intern(shape.Name)), &shape);
  }
  return c;
}

std::unique_ptr<compiler> newCompiler(ast::Program program, diagnostic::Bag& bag) {
  std::unique_ptr<compiler> c = compilerState(std::move(program), bag);
  c->indexContexts();
  c->indexSymbols();
  c->selectLanguageContract();
  c->validateTypeNamespace();
  // The first declaration of a qualified name wins.
  for (const auto& p : c->program.Policies) {
    c->policies.try_emplace(c->qualifiedKey(c->contextOf(p.Meta.ContextName), p.Name), &p);
  }
  for (const auto& cap : c->program.Capabilities) {
    c->capabilities.try_emplace(c->qualifiedKey(c->contextOf(cap.Meta.ContextName), cap.Name), &cap);
  }
  c->validateDependencies();
  return c;
}

void compiler::error(std::string_view code, std::string_view message, diagnostic::Pos pos, std::string_view node) {
  if (!emitting) diags->Error(code, message, pos, node);
}

void compiler::warning(std::string_view code, std::string_view message, diagnostic::Pos pos, std::string_view node) {
  if (!emitting) diags->Warning(code, message, pos, node);
}

std::string compiler::positionText(diagnostic::Pos pos) const {
  return fmt::format("{}:{}:{}", program.fileName(pos.File), pos.Line, pos.Column);
}

void compiler::runChecks() {
  checkTopLevelDeclarations();
  for (const auto& cap : program.Capabilities) checkCapability(cap);
  checkEffectivePolicies();
  emitUnusedDependencyWarnings();
}

ir::ProgramIR compiler::buildIR() {
  emitting = true;
  ir::ProgramIR out;
  out.Version.Language = languageVersion;
  out.Version.Compiler = version::CompilerVersion();

  ir::ModuleIR module;
  module.ID = "module:main";
  if (!program.Files.empty()) module.Files = program.Files;
  out.Modules.push_back(std::move(module));

  out.Analysis["default"] = ir::PortabilityFacts{"portable"};

  emitTopLevelDeclarations(out);
  emitCapabilities(out);
  finalizeProgram(out);
  sortProgramIR(out);
  emitting = false;
  return out;
}

namespace {

template <class Decl>
std::vector<uint32_t> byName(const std::vector<Decl>& decls) {
  return orderByKey<std::string_view>(decls.size(), [&](size_t i) { return std::string_view(decls[i].Name); });
}

template <class T, class Decl, class Build>
ir::ListSource<T> declarations(const std::vector<Decl>& decls, Build build) {
  return ir::ListSource<T>{!decls.empty(), decls.size(),
                           [&decls, build](const std::function<void(const T&)>& f) {
                             for (const uint32_t i : byName(decls)) f(build(decls[i]));
                           }};
}

}  // namespace

void compiler::writeIR(json::Writer& w, const diagnostic::List& diagnostics) {
  emitting = true;
  ir::VersionIR version{languageVersion, version::CompilerVersion()};
  std::vector<ir::ModuleIR> modules(1);
  modules[0].ID = "module:main";
  if (!program.Files.empty()) modules[0].Files = program.Files;
  const std::map<std::string, ir::PortabilityFacts> analysis{{"default", ir::PortabilityFacts{"portable"}}};
  std::vector<ir::ContextIR> contexts = contextIR();
  std::vector<ir::DependencyIR> dependencies = dependencyIR();
  sortProgramIRContexts(contexts, dependencies);

  // Symbols: one per declaration, in the order the declarations are
  // emitted, ordered by identifier.
  struct declaration {
    SymbolKind Kind;
    std::string_view Name;
    ast::ContextRef Context;
    diagnostic::Pos Span;
  };
  std::vector<declaration> decls;
  auto gather = [&](SymbolKind kind, const auto& list) {
    for (const auto& d : list) decls.push_back({kind, d.Name, d.Meta.ContextName, d.Span});
  };
  gather(SymbolKind::Measure, program.Measures);
  gather(SymbolKind::Shape, program.Shapes);
  gather(SymbolKind::Actor, program.Actors);
  gather(SymbolKind::Effect, program.Effects);
  gather(SymbolKind::Event, program.Events);
  gather(SymbolKind::Policy, program.Policies);
  gather(SymbolKind::Capability, program.Capabilities);

  // Effective policies: one per target of every capability, ordered by
  // identifier; equal identifiers keep capability and target order. Each
  // capability's envelopes are derived when its first one is written and
  // dropped after its last.
  struct envelopeRef {
    uint32_t Capability;
    uint32_t Target;
  };
  std::vector<envelopeRef> envelopes;
  std::vector<std::string> envelopeIDs;
  std::vector<uint32_t> remaining(program.Capabilities.size(), 0);
  for (uint32_t c = 0; c < program.Capabilities.size(); ++c) {
    const ast::CapabilityDecl& cap = program.Capabilities[c];
    uint32_t target = 0;
    auto add = [&](std::string_view kind, std::string_view symbol) {
      std::string id = "effective_policy:";
      id.append(cap.Name).push_back('.');
      id.append(kind).push_back('.');
      id.append(symbol);
      envelopeIDs.push_back(std::move(id));
      envelopes.push_back({c, target++});
    };
    add("capability", cap.Name);
    for (const auto& u : cap.Effects) add("effect", u.Name);
    for (const auto& o : cap.Outcomes) add("outcome", o.Name);
    for (const std::string_view ev : policyEventTargets(cap)) add("event", ev);
    if (cap.Lifecycle) add("lifecycle", cap.Name);
    remaining[c] = target;
  }

  // Observations are few; they are built ahead and ordered like the rest.
  std::vector<ir::ObservationIR> observed;
  for (const auto& cap : program.Capabilities) {
    if (cap.Observe.empty()) continue;
    const capabilityTables tables = capabilityTablesOf(cap);
    for (const auto& o : cap.Observe) observed.push_back(observationIR(cap, tables, o));
  }
  sortProgramIRObservations(observed);

  ir::DocumentParts parts;
  parts.Version = &version;
  parts.Modules = &modules;
  parts.Contexts = &contexts;
  parts.Dependencies = &dependencies;
  parts.Symbols = ir::ListSource<ir::SymbolIR>{
      !decls.empty(), decls.size(), [&](const std::function<void(const ir::SymbolIR&)>& f) {
        const std::vector<uint32_t> order = orderByKey<std::string>(decls.size(), [&](size_t i) {
          std::string id(kindWord(decls[i].Kind));
          id.push_back(':');
          id += symbolIdentity(contextOf(decls[i].Context), decls[i].Name);
          return id;
        });
        for (const uint32_t i : order) {
          const declaration& d = decls[i];
          f(symbolIR(d.Kind, d.Name, contextOf(d.Context), d.Span));
        }
      }};
  parts.Capabilities = declarations<ir::CapabilityIR>(program.Capabilities,
                                                      [this](const ast::CapabilityDecl& c) { return capabilityIR(c); });
  parts.Actors = declarations<ir::ActorIR>(program.Actors, [this](const ast::ActorDecl& a) { return actorIR(a); });
  parts.Effects = declarations<ir::EffectIR>(program.Effects, [this](const ast::EffectDecl& e) { return effectIR(e); });
  parts.Events = declarations<ir::EventIR>(program.Events, [this](const ast::EventDecl& e) { return eventIR(e); });
  parts.Policies = declarations<ir::PolicyIR>(program.Policies, [this](const ast::PolicyDecl& p) {
    ir::PolicyIR r = policyIR(p);
    attachPolicyIR(r);
    return r;
  });
  parts.EffectivePolicies = ir::ListSource<ir::EffectivePolicyIR>{
      !envelopes.empty(), envelopes.size(), [&](const std::function<void(const ir::EffectivePolicyIR&)>& f) {
        const std::vector<uint32_t> order = orderByKey<std::string_view>(
            envelopes.size(), [&](size_t i) { return std::string_view(envelopeIDs[i]); });
        std::unordered_map<uint32_t, std::vector<ir::EffectivePolicyIR>> derived;
        for (const uint32_t i : order) {
          const envelopeRef ref = envelopes[i];
          auto it = derived.find(ref.Capability);
          if (it == derived.end()) {
            it = derived.emplace(ref.Capability, envelopesInTargetOrder(program.Capabilities[ref.Capability])).first;
          }
          f(it->second[ref.Target]);
          if (--remaining[ref.Capability] == 0) derived.erase(it);
        }
      }};
  parts.Observations = ir::ListSource<ir::ObservationIR>{
      !observed.empty(), observed.size(), [&](const std::function<void(const ir::ObservationIR&)>& f) {
        for (const auto& o : observed) f(o);
      }};
  parts.Measures = declarations<ir::MeasureIR>(program.Measures, [this](const ast::MeasureDecl& m) { return measureIR(m); });
  parts.Shapes = declarations<ir::ShapeIR>(program.Shapes, [this](const ast::ShapeDecl& s) { return shapeIR(s); });
  parts.Diagnostics = &diagnostics;
  parts.Analysis = &analysis;
  ir::writeDocument(w, parts);
  observations.reset();
  emitting = false;
}

void compiler::emitCapabilities(ir::ProgramIR& out) {
  for (const auto& cap : program.Capabilities) {
    ir::append(out.Capabilities, capabilityIR(cap));
    ir::append(out.Symbols, symbolIR(SymbolKind::Capability, cap.Name, contextOf(cap.Meta.ContextName), cap.Span));
  }
}

void compiler::finalizeProgram(ir::ProgramIR& out) {
  if (observations) {
    for (auto& o : *observations) out.Observations.push_back(std::move(o));
    observations.reset();
  }
  applyPolicyAttachments(out);
  for (const auto& cap : program.Capabilities) {
    for (auto& e : deriveCapabilityEffectivePolicies(cap)) out.EffectivePolicies.push_back(std::move(e));
  }
  out.Contexts = contextIR();
  out.Dependencies = dependencyIR();
}

void compiler::emitUnusedDependencyWarnings() {
  for (const auto& [source, target] : sortedDependencies()) {
    const auto used = referencedDeps.find(pairKey(source, target));
    if (used != referencedDeps.end() && !used->second.empty()) continue;
    warning("KIV_SEM_UNUSED_DEPENDENCY", "unused dependency", dependencySpans.at(pairKey(source, target)),
            contextText(target));
  }
}

}  // namespace kiv::compiler
