// The compile pipeline: parse and merge the sources, build the compiler state
// of one compilation, run every check and IR builder in their fixed order,
// and hand back the IR with every diagnostic.
#include "internal/compiler/compiler.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "internal/lexer/lexer.h"
#include "internal/parser/parser.h"
#include "internal/version/version.h"

namespace kiv::compiler {
namespace {

void addAll(diagnostic::Bag& bag, const diagnostic::List& list) {
  for (const auto& d : list) bag.Add(d.Severity, d.Code, d.Message, d.Span, d.Node);
}

template <class T>
void appendMoved(std::vector<T>& to, std::vector<T>&& from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.reserve(to.size() + from.size());
  std::move(from.begin(), from.end(), std::back_inserter(to));
}

}  // namespace

ProgramResult ParseSources(const std::vector<SourceFile>& sources) {
  // Order the sources by path without touching the caller's list; equal
  // paths keep their relative order and are all compiled. Sorting indices
  // rather than copies keeps the texts from being duplicated.
  std::vector<size_t> order(sources.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sources[a].Path < sources[b].Path; });

  ProgramResult result;
  diagnostic::Bag collected;
  for (size_t i : order) {
    const SourceFile& src = sources[i];
    result.Program.Files.push_back(src.Path);
    parser::ParseResult parsed;
    {
      lexer::LexResult lexed = lexer::Lex(src.Path, src.Text);
      addAll(collected, lexed.Diagnostics);
      parsed = parser::Parse(lexed.Tokens);
    }  // the tokens are dropped before the next file is read
    addAll(collected, parsed.Diagnostics);
    mergeProgram(result.Program, std::move(parsed.Program));
  }
  result.Diagnostics = collected.Items();
  return result;
}

void mergeProgram(ast::Program& destination, ast::Program&& source) {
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
}

Result CompileSources(const std::vector<SourceFile>& sources) {
  ProgramResult parsed = ParseSources(sources);
  diagnostic::Bag bag;
  addAll(bag, parsed.Diagnostics);
  parsed.Diagnostics.clear();

  Result result;
  {
    std::unique_ptr<compiler> c = newCompiler(std::move(parsed.Program), bag);
    result.IR = c->buildIR();
  }  // the compiler state ends with the build
  result.Diagnostics = bag.Items();
  if (!result.Diagnostics.empty()) result.IR.Diagnostics = result.Diagnostics;
  return result;
}

bool HasErrors(const diagnostic::List& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const diagnostic::Diagnostic& d) { return d.Severity == "error"; });
}

std::unique_ptr<compiler> newCompiler(ast::Program program, diagnostic::Bag& bag) {
  auto c = std::make_unique<compiler>();
  c->program = std::move(program);
  c->diags = &bag;

  for (const auto& shape : c->program.Shapes) {
    c->firstShapes.try_emplace({declContext(shape.Meta.ContextName), shape.Name}, &shape);
  }
  c->indexContexts();
  c->indexSymbols();
  c->selectLanguageContract();
  c->validateTypeNamespace();
  // The first declaration of a qualified name wins.
  for (const auto& p : c->program.Policies) {
    c->policies.try_emplace(symbolIdentity(p.Meta.ContextName, p.Name), &p);
  }
  for (const auto& cap : c->program.Capabilities) {
    c->capabilities.try_emplace(symbolIdentity(cap.Meta.ContextName, cap.Name), &cap);
  }
  c->validateDependencies();
  return c;
}

ir::ProgramIR compiler::buildIR() {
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
  return out;
}

void compiler::emitCapabilities(ir::ProgramIR& out) {
  for (const auto& cap : program.Capabilities) {
    ir::append(out.Capabilities, capabilityIR(cap));
    ir::append(out.Symbols, symbolIR("capability", cap.Name, cap.Meta.ContextName, cap.Span));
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
  emitUnusedDependencyWarnings();
  out.Contexts = contextIR();
  out.Dependencies = dependencyIR();
}

void compiler::emitUnusedDependencyWarnings() {
  for (const auto& [source, targets] : dependencies) {
    const auto used = referencedDeps.find(source);
    for (const auto& [target, span] : targets) {
      bool any = false;
      if (used != referencedDeps.end()) {
        const auto it = used->second.find(target);
        any = it != used->second.end() && !it->second.empty();
      }
      if (!any) diags->Warning("KIV_SEM_UNUSED_DEPENDENCY", "unused dependency", span, target);
    }
  }
}

}  // namespace kiv::compiler
