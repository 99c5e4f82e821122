// Contexts and dependencies: the table of known contexts, the declared
// dependencies between them, their checks and their IR records.
#include <algorithm>
#include <string_view>

#include "internal/compiler/compiler.h"

namespace kiv::compiler {

void compiler::ensureContext(CtxId ctx, diagnostic::Pos span) {
  ctx = declContext(ctx);
  contextInfo& info = contextNodes[ctx];
  if (info.Known) return;
  info.Known = true;
  info.Span = span;
  // The parent is the name before its last "."; a name whose only "." is its
  // first character has none.
  info.KnownParent = emptyName(info.Parent) ? kNoCtx : info.Parent;
}

bool compiler::emptyName(CtxId ctx) const {
  if (ctx == 0 || ctx == kNoCtx) return true;
  const contextInfo& c = contextNodes[ctx];
  return c.Depth == 1 && names.text(c.Segment).empty();
}

void compiler::indexContexts() {
  ensureContext(defaultContext, diagnostic::Pos{});
  for (const auto& decl : program.Contexts) {
    const CtxId name = contextOf(decl.Name);
    ensureContext(name, decl.Span);
    const CtxId parent = decl.Parent == ast::kNoContext ? kNoCtx : contextOfRef[decl.Parent];
    const bool hasParent = !emptyName(parent);
    if (hasParent) ensureContext(parent, decl.Span);
    contextInfo& known = contextNodes[name];
    if (known.KnownParent == kNoCtx && hasParent) known.KnownParent = parent;
  }
  for (const auto& decl : program.Dependencies) {
    const CtxId source = contextOf(decl.SourceContext);
    ensureContext(source, decl.Span);
    // A source left empty by a broken context declaration is the context
    // "default", the same key that name resolution looks under.
    const CtxId target = contextNamed(decl.TargetContext);
    auto [it, fresh] = dependencySpans.try_emplace(pairKey(source, target), decl.Span);
    if (fresh) {
      dependencyTargets[source].push_back(target);
    } else {
      it->second = decl.Span;
    }
  }
}

std::vector<std::pair<CtxId, CtxId>> compiler::sortedDependencies() const {
  std::vector<std::pair<CtxId, CtxId>> out;
  out.reserve(dependencySpans.size());
  for (const auto& [source, targets] : dependencyTargets) {
    for (const CtxId t : targets) out.emplace_back(source, t);
  }
  std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return contextLess(a.first, b.first);
    return contextLess(a.second, b.second);
  });
  return out;
}

std::vector<CtxId> compiler::sortedKnownContexts() const {
  std::vector<CtxId> out;
  for (CtxId c = 1; c < contextNodes.size(); ++c) {
    if (contextNodes[c].Known) out.push_back(c);
  }
  std::sort(out.begin(), out.end(), [&](CtxId a, CtxId b) { return contextLess(a, b); });
  return out;
}

void compiler::validateDependencies() {
  for (const auto& [source, target] : sortedDependencies()) {
    const diagnostic::Pos span = dependencySpans.at(pairKey(source, target));
    // A target counts as written: the empty name is no known context.
    if (!contextNodes[target].Known) {
      error("KIV_SEM_UNDEFINED_CONTEXT", "undefined context", span, contextText(target));
    }
    if (target == source) {
      error("KIV_SEM_DEPENDENCY_CYCLE", "context dependency cycle", span, contextText(source));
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
  enum class mark : uint8_t { none, visiting, visited };
  std::vector<mark> marks(contextNodes.size(), mark::none);

  // Each context's targets, known ones only, in name order.
  IdMap<std::vector<CtxId>> targets;
  for (const auto& [source, target] : sortedDependencies()) {
    if (contextNodes[target].Known) targets[source].push_back(target);
  }

  struct frame {
    CtxId name;
    const std::vector<CtxId>* targets;  // null when the context declares no dependency
    size_t next;
  };
  std::vector<frame> path;

  auto enter = [&](CtxId name) {
    marks[name] = mark::visiting;
    const auto deps = targets.find(name);
    path.push_back(frame{name, deps == targets.end() ? nullptr : &deps->second, 0});
  };

  auto reportCycle = [&](CtxId closing) {
    std::string node;
    for (const frame& f : path) {
      node += contextText(f.name);
      node += " -> ";
    }
    node += contextText(closing);
    error("KIV_SEM_DEPENDENCY_CYCLE", "context dependency cycle", contextNodes[closing].Span, node);
  };

  for (const CtxId start : sortedKnownContexts()) {
    if (marks[start] != mark::none) continue;  // nothing is visiting between two starts
    enter(start);
    while (!path.empty()) {
      frame& top = path.back();
      if (top.targets == nullptr || top.next == top.targets->size()) {
        marks[top.name] = mark::visited;
        path.pop_back();
        continue;
      }
      const CtxId target = (*top.targets)[top.next++];
      const mark m = marks[target];
      if (m == mark::visiting) {
        reportCycle(target);
      } else if (m == mark::none) {
        enter(target);
      }
    }
  }
}

std::vector<ir::ContextIR> compiler::contextIR() const {
  std::unordered_map<CtxId, std::vector<std::string>> declarations, publicSymbols;
  for (const auto& [key, index] : symbolsByContext) {
    const symbolInfo& s = symbols[index];
    std::string q = fqn(s);
    if (!s.Private) publicSymbols[s.Context].push_back(q);
    declarations[s.Context].push_back(std::move(q));
  }
  std::unordered_map<CtxId, std::vector<CtxId>> children;
  const std::vector<CtxId> known = sortedKnownContexts();
  for (const CtxId c : known) {
    const CtxId parent = contextNodes[c].KnownParent;
    if (parent != kNoCtx) children[declContext(parent)].push_back(c);
  }
  auto take = [](std::unordered_map<CtxId, std::vector<std::string>>& lists, CtxId key) {
    std::vector<std::string> out;
    const auto it = lists.find(key);
    if (it != lists.end()) {
      out = std::move(it->second);
      std::sort(out.begin(), out.end());
    }
    return out;
  };
  std::unordered_map<CtxId, std::vector<CtxId>> depTargets;
  for (const auto& [source, target] : sortedDependencies()) depTargets[source].push_back(target);

  std::vector<ir::ContextIR> out;
  out.reserve(known.size());
  for (const CtxId c : known) {
    ir::ContextIR record;
    record.Name = contextText(c);
    record.ID = "context:" + record.Name;
    if (contextNodes[c].KnownParent != kNoCtx) record.Parent = contextText(contextNodes[c].KnownParent);
    if (const auto it = children.find(c); it != children.end()) {
      for (const CtxId child : it->second) record.Children.push_back(contextText(child));
    }
    record.Declarations = take(declarations, c);
    record.PublicSymbols = take(publicSymbols, c);
    if (const auto it = depTargets.find(c); it != depTargets.end()) {
      for (const CtxId t : it->second) record.Dependencies.push_back(contextText(t));
    }
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<ir::DependencyIR> compiler::dependencyIR() const {
  std::vector<ir::DependencyIR> out;
  for (const auto& [source, target] : sortedDependencies()) {
    ir::DependencyIR d;
    d.SourceContext = contextText(source);
    d.TargetContext = contextText(target);
    if (const auto it = referencedDeps.find(pairKey(source, target)); it != referencedDeps.end()) {
      for (const uint32_t s : it->second) d.ReferencedSymbols.push_back(fqn(symbols[s]));
      std::sort(d.ReferencedSymbols.begin(), d.ReferencedSymbols.end());
      d.ReferencedSymbols.erase(std::unique(d.ReferencedSymbols.begin(), d.ReferencedSymbols.end()),
                                d.ReferencedSymbols.end());
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace kiv::compiler
