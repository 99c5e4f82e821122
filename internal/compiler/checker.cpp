// The order of the checks, reporting, resolution with its uses recorded, and
// the program-wide checks of contexts and dependencies.
#include "internal/compiler/checker.h"

#include <string>

namespace kiv::compiler {

void Checker::run() {
  validateTypeNamespace();
  validateDependencies();
  checkTopLevelDeclarations();
  for (const auto& cap : t.program.Capabilities) checkCapability(cap);
  checkEffectivePolicies();
  emitUnusedDependencyWarnings();
}

void Checker::report(diagnostic::Kind kind, diagnostic::Pos pos, std::string_view node,
                     std::initializer_list<std::string_view> args) {
  bag_.Report(kind, pos, node, args);
}

resolution Checker::resolve(SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos pos, bool report) {
  ctx = t.declContext(ctx);
  const resolution r = t.find(kind, name, ctx);
  if (r.Found) {
    if (r.Through != kNoCtx && r.Through != ctx) uses_.referencedDeps[pairKey(ctx, r.Through)].insert(r.Symbol->Order);
    return r;
  }
  if (report) {
    if (const std::optional<missFinding> f = findingOfMiss(t, r, kind, name, ctx)) {
      bag_.Report(f->Kind, pos, f->Node, {f->Arg});
    }
  }
  return r;
}

void Checker::apply(const Journal& journal) {
  for (const Journal::entry& e : journal.entries()) {
    if (e.IsUse) {
      uses_.referencedDeps[pairKey(e.From, e.To)].insert(e.Symbol);
    } else {
      bag_.ReportMessage(e.Finding, e.Pos, e.Node, e.Message);
    }
  }
}

void Checker::validateDependencies() {
  for (const auto& [source, target] : t.sortedDependencies()) {
    const diagnostic::Pos span = t.dependencySpans.at(pairKey(source, target));
    // A target counts as written: the empty name is no known context.
    if (!t.contextNodes[target].Known) {
      report(diagnostic::Kind::SemUndefinedContext, span, t.contextText(target));
    }
    if (target == source) {
      report(diagnostic::Kind::SemDependencyCycle, span, t.contextText(source));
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
void Checker::detectDependencyCycles() {
  enum class mark : uint8_t { none, visiting, visited };
  std::vector<mark> marks(t.contextNodes.size(), mark::none);

  // Each context's targets, known ones only, in name order.
  IdMap<std::vector<CtxId>> targets;
  for (const auto& [source, target] : t.sortedDependencies()) {
    if (t.contextNodes[target].Known) targets[source].push_back(target);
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
      node += t.contextText(f.name);
      node += " -> ";
    }
    node += t.contextText(closing);
    report(diagnostic::Kind::SemDependencyCycle, t.contextNodes[closing].Span, node);
  };

  for (const CtxId start : t.sortedKnownContexts()) {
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

void Checker::emitUnusedDependencyWarnings() {
  for (const auto& [source, target] : t.sortedDependencies()) {
    const auto used = uses_.referencedDeps.find(pairKey(source, target));
    if (used != uses_.referencedDeps.end() && !used->second.empty()) continue;
    report(diagnostic::Kind::SemUnusedDependency, t.dependencySpans.at(pairKey(source, target)),
            t.contextText(target));
  }
}

}  // namespace kiv::compiler
