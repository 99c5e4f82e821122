// Contexts and dependencies: the table of known contexts, the declared
// dependencies between them, their checks and their IR records.
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "internal/compiler/compiler.h"

namespace kiv::compiler {
namespace {

constexpr std::string_view kDefaultContext = "default";

// The name before the last ".", when that point stands after the first
// character; empty otherwise.
std::string parentOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(0, dot);
}

}  // namespace

std::vector<std::string> sortedDependencyTargets(const std::map<std::string, diagnostic::Span>& targets) {
  std::vector<std::string> out;
  out.reserve(targets.size());
  for (const auto& [name, span] : targets) out.push_back(name);  // std::map is already bytewise ordered
  return out;
}

std::vector<std::string> sortedBoolKeys(const std::set<std::string>& keys) {
  return std::vector<std::string>(keys.begin(), keys.end());
}

void compiler::ensureContext(const std::string& name, const diagnostic::Span& span) {
  const std::string key = declContext(name);
  if (contexts.count(key) != 0) return;
  auto info = std::make_unique<contextInfo>();
  info->Name = key;
  info->Parent = parentOf(key);
  info->Span = span;
  contexts.emplace(key, std::move(info));
}

void compiler::indexContexts() {
  ensureContext(std::string(kDefaultContext), diagnostic::Span{});
  for (const auto& decl : program.Contexts) {
    ensureContext(decl.Name, decl.Span);
    if (!decl.Parent.empty()) ensureContext(decl.Parent, decl.Span);
    contextInfo& known = *contexts.at(declContext(decl.Name));
    if (known.Parent.empty()) known.Parent = decl.Parent;
  }
  for (const auto& decl : program.Dependencies) {
    ensureContext(decl.SourceContext, decl.Span);
    // A source left empty by a broken context declaration is the context
    // "default", the same key that name resolution looks under.
    dependencies[declContext(decl.SourceContext)][decl.TargetContext] = decl.Span;
  }
}

void compiler::validateDependencies() {
  for (const auto& [source, targets] : dependencies) {
    for (const auto& [target, span] : targets) {
      if (contexts.count(target) == 0) diags->Error("KIV_SEM_UNDEFINED_CONTEXT", "undefined context", span, target);
      if (source == target) diags->Error("KIV_SEM_DEPENDENCY_CYCLE", "context dependency cycle", span, source);
    }
  }
  detectDependencyCycles();
}

// Depth-first search over the known contexts, started from each of them in
// name order and following each context's targets in name order. It runs on
// an explicit stack whose names form the current path, so a long chain of
// contexts costs heap, not machine stack, and no path is copied per step.
// A dependency that leads back onto the path is reported at the span of the
// context it reaches, with the whole path from the starting context.
void compiler::detectDependencyCycles() {
  enum class mark { none, visiting, visited };
  std::unordered_map<std::string_view, mark> marks;
  marks.reserve(contexts.size());

  using targetMap = std::map<std::string, diagnostic::Span>;
  struct frame {
    const std::string* name;
    const targetMap* targets;  // null when the context declares no dependency
    targetMap::const_iterator next;
  };
  std::vector<frame> path;

  auto enter = [&](const std::string& name) {
    marks[name] = mark::visiting;
    const auto deps = dependencies.find(name);
    if (deps == dependencies.end()) {
      path.push_back(frame{&name, nullptr, {}});
    } else {
      path.push_back(frame{&name, &deps->second, deps->second.begin()});
    }
  };

  auto reportCycle = [&](const contextInfo& closing) {
    std::string node;
    for (const frame& f : path) {
      node += *f.name;
      node += " -> ";
    }
    node += closing.Name;
    diags->Error("KIV_SEM_DEPENDENCY_CYCLE", "context dependency cycle", closing.Span, node);
  };

  for (const auto& [start, info] : contexts) {
    if (marks[start] != mark::none) continue;  // nothing is visiting between two starts
    enter(start);
    while (!path.empty()) {
      frame& top = path.back();
      if (top.targets == nullptr || top.next == top.targets->end()) {
        marks[*top.name] = mark::visited;
        path.pop_back();
        continue;
      }
      const std::string& target = top.next->first;
      ++top.next;
      const auto known = contexts.find(target);
      if (known == contexts.end()) continue;  // undefined targets are not followed
      const std::string& name = known->first;
      const mark m = marks[name];
      if (m == mark::visiting) {
        reportCycle(*known->second);
      } else if (m == mark::none) {
        enter(name);
      }
    }
  }
}

std::vector<ir::ContextIR> compiler::contextIR() const {
  std::map<std::string, std::vector<std::string>> declarations;
  std::map<std::string, std::vector<std::string>> publicSymbols;
  for (const auto& [ctx, kinds] : symbolsByContext) {
    for (const auto& [kind, names] : kinds) {
      for (const auto& [name, symbol] : names) {
        declarations[symbol->Context].push_back(symbol->FQN);
        if (symbol->Visibility == "public") publicSymbols[symbol->Context].push_back(symbol->FQN);
      }
    }
  }
  std::map<std::string, std::vector<std::string>> children;
  for (const auto& [name, info] : contexts) {
    if (!info->Parent.empty()) children[info->Parent].push_back(name);
  }

  auto sortedCopy = [](const std::map<std::string, std::vector<std::string>>& lists, const std::string& key) {
    std::vector<std::string> out;
    const auto it = lists.find(key);
    if (it != lists.end()) {
      out = it->second;
      std::sort(out.begin(), out.end());
    }
    return out;
  };

  std::vector<ir::ContextIR> out;
  out.reserve(contexts.size());
  for (const auto& [name, info] : contexts) {
    ir::ContextIR record;
    record.ID = "context:" + name;
    record.Name = name;
    record.Parent = info->Parent;
    record.Children = sortedCopy(children, name);
    record.Declarations = sortedCopy(declarations, name);
    record.PublicSymbols = sortedCopy(publicSymbols, name);
    const auto deps = dependencies.find(name);
    if (deps != dependencies.end()) record.Dependencies = sortedDependencyTargets(deps->second);
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<ir::DependencyIR> compiler::dependencyIR() const {
  const std::set<std::string> none;
  std::vector<ir::DependencyIR> out;
  for (const auto& [source, targets] : dependencies) {
    const auto bySource = referencedDeps.find(source);
    for (const auto& [target, span] : targets) {
      const std::set<std::string>* used = &none;
      if (bySource != referencedDeps.end()) {
        const auto byTarget = bySource->second.find(target);
        if (byTarget != bySource->second.end()) used = &byTarget->second;
      }
      out.push_back(ir::DependencyIR{source, target, sortedBoolKeys(*used)});
    }
  }
  return out;
}

}  // namespace kiv::compiler
