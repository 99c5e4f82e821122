// The compile pipeline: parse and merge the sources, build the compiler state
// of one compilation, run every check in its fixed order, build the IR when
// it is wanted, and hand back every diagnostic.
#include "internal/compiler/compiler.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <numeric>
#include <utility>

#include "internal/compiler/checker.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/symbols.h"
#include "internal/lexer/lexer.h"
#include "internal/parser/parser.h"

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

// The sources parsed and merged, their symbol table built, in `bag` what
// that found.
std::unique_ptr<SymbolTable> tableOf(const std::vector<SourceFile>& sources, diagnostic::Bag& bag) {
  ast::Program program;
  parseSourcesInto(sources, program, bag);
  return indexProgram(std::move(program), bag);
}

}  // namespace

Result CompileSources(const std::vector<SourceFile>& sources) {
  diagnostic::Bag bag;
  Result result;
  {
    const std::unique_ptr<SymbolTable> table = tableOf(sources, bag);
    Checker checker(*table, bag);
    checker.run();
    IRBuilder builder(*table, checker.uses());
    result.Diagnostics = bag.Take();
    result.IR = builder.build(result.Diagnostics);
  }  // the compilation's state ends with the build
  return result;
}

CheckResult CheckSources(const std::vector<SourceFile>& sources) {
  diagnostic::Bag bag;
  CheckResult result;
  {
    const std::unique_ptr<SymbolTable> table = tableOf(sources, bag);
    Checker(*table, bag).run();
    result.LanguageVersion = table->languageVersion;
  }
  result.Diagnostics = bag.Take();
  return result;
}

int CompileStreamed(const std::vector<SourceFile>& sources,
                    const std::function<int(const CheckResult&, const WriteIRDocument&)>& use) {
  diagnostic::Bag bag;
  const std::unique_ptr<SymbolTable> table = tableOf(sources, bag);
  Checker checker(*table, bag);
  checker.run();
  CheckResult result;
  result.LanguageVersion = table->languageVersion;
  result.Diagnostics = bag.Take();
  IRBuilder builder(*table, checker.uses());
  return use(result, [&](json::Writer& w) { builder.write(w, result.Diagnostics); });
}

bool HasErrors(const diagnostic::List& diagnostics) { return diagnostics.errorCount() != 0; }

}  // namespace kiv::compiler
