// The compile pipeline: parse and merge the sources, build the compiler state
// of one compilation, run every check in its fixed order, build the IR when
// it is wanted, and hand back every diagnostic.
#include "internal/compiler/compiler.h"

#include <fmt/format.h>

#include <algorithm>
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

Result CompileSources(const std::vector<SourceFile>& sources) {
  diagnostic::Bag bag;
  ast::Program program;
  parseSourcesInto(sources, program, bag);
  Result result;
  {
    std::unique_ptr<compiler> c = newCompiler(std::move(program), bag);
    c->runChecks();
    result.IR = c->buildIR();
  }  // the compiler state ends with the build
  result.Diagnostics = bag.Take();
  if (!result.Diagnostics.empty()) result.IR.Diagnostics = result.Diagnostics;
  return result;
}

CheckResult CheckSources(const std::vector<SourceFile>& sources) {
  diagnostic::Bag bag;
  ast::Program program;
  parseSourcesInto(sources, program, bag);
  CheckResult result;
  {
    std::unique_ptr<compiler> c = newCompiler(std::move(program), bag);
    c->runChecks();
    result.LanguageVersion = c->languageVersion;
  }
  result.Diagnostics = bag.Take();
  return result;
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
