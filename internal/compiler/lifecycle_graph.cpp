// The merged steps and the transition graph of one lifecycle.
#include "internal/compiler/lifecycle_graph.h"

#include <algorithm>

namespace kiv::compiler {

namespace {

// The graph as it is built: the node of each name, made on first sight.
struct graphBuilder {
  const ast::LifecycleDecl& lc;
  lifecycleGraph g;
  std::vector<uint32_t> stepOfNode;  // per node: its merged step, or kNone
  std::vector<uint32_t> partStep;    // per step declaration: its merged step, or kNone

  uint32_t node(ast::Text name) {
    const auto [it, fresh] = g.nodes.try_emplace(name, static_cast<uint32_t>(g.names.size()));
    if (fresh) {
      g.names.push_back(name);
      g.flags.push_back(0);
    }
    return it->second;
  }

  // One candidate of the step merge: the first of a name is taken whole,
  // later ones fill what is still empty.
  uint32_t merge(ast::Text name, ast::Text kind, ast::StepKind kindId, ast::Text provider, bool terminal,
                 ast::Span span) {
    const uint32_t n = node(name);
    if (stepOfNode.size() <= n) stepOfNode.resize(n + 1, lifecycleGraph::kNone);
    if (stepOfNode[n] == lifecycleGraph::kNone) {
      stepOfNode[n] = static_cast<uint32_t>(g.steps.size());
      lifecycleGraph::step s;
      s.Name = name;
      s.Kind = kind;
      s.KindId = kindId;
      s.DecisionProvider = provider;
      s.IsTerminal = terminal;
      s.Span = span;
      s.Node = n;
      g.steps.push_back(s);
      g.flags[n] |= lifecycleGraph::kState;
    } else {
      lifecycleGraph::step& s = g.steps[stepOfNode[n]];
      if (s.Kind.empty()) {
        s.Kind = kind;
        s.KindId = kindId;
      }
      if (s.DecisionProvider.empty()) s.DecisionProvider = provider;
      s.IsTerminal = s.IsTerminal || terminal;
    }
    return stepOfNode[n];
  }

  // The step merge: step and end statements, then the begin name, then the
  // end names; candidates without a name are dropped.
  void mergeSteps() {
    partStep.assign(lc.Steps.size(), lifecycleGraph::kNone);
    for (size_t i = 0; i < lc.Steps.size(); ++i) {
      const ast::LifecycleStepDecl& d = lc.Steps[i];
      if (d.Name.empty()) continue;
      partStep[i] = merge(d.Name, d.Kind, d.KindId, d.DecisionProvider, d.IsTerminal, d.Span);
      g.steps[partStep[i]].Waits += static_cast<uint32_t>(d.Waits.size());
      g.steps[partStep[i]].Deadlines += static_cast<uint32_t>(d.Deadlines.size());
    }
    if (!lc.Begin.empty()) merge(lc.Begin, {}, {}, {}, false, lc.Span);
    for (const ast::Text end : lc.Ends) {
      if (!end.empty()) merge(end, {}, {}, {}, true, lc.Span);
    }
    // An end statement without a name still names a state: the empty one.
    for (const ast::Text end : lc.Ends) g.flags[node(end)] |= lifecycleGraph::kState | lifecycleGraph::kEnd;
  }

  // The declarations of each step, grouped by step in source order.
  void groupParts() {
    g.partBegin.assign(g.steps.size() + 1, 0);
    for (const uint32_t s : partStep) {
      if (s != lifecycleGraph::kNone) ++g.partBegin[s + 1];
    }
    for (size_t s = 0; s < g.steps.size(); ++s) g.partBegin[s + 1] += g.partBegin[s];
    g.parts.resize(g.partBegin.back());
    std::vector<uint32_t> next(g.partBegin.begin(), g.partBegin.end() - 1);
    for (size_t i = 0; i < lc.Steps.size(); ++i) {
      if (partStep[i] != lifecycleGraph::kNone) g.parts[next[partStep[i]]++] = &lc.Steps[i];
    }
  }

  // Edges, grouped by source node in source order.
  void edges() {
    const size_t transitions = lc.Transitions.size();
    g.transitionFrom.resize(transitions);
    g.transitionTo.resize(transitions);
    for (size_t k = 0; k < transitions; ++k) {
      const ast::TransitionDecl& t = lc.Transitions[k];
      g.transitionFrom[k] = node(t.From);
      g.transitionTo[k] = node(t.To);
      if (!t.SourceCapability.empty()) g.bySource[t.SourceCapability].push_back(static_cast<uint32_t>(k));
    }
    const size_t nodes = g.names.size();
    g.outBegin.assign(nodes + 1, 0);
    for (size_t k = 0; k < transitions; ++k) ++g.outBegin[g.transitionFrom[k] + 1];
    for (size_t n = 0; n < nodes; ++n) g.outBegin[n + 1] += g.outBegin[n];
    g.outTargets.resize(transitions);
    std::vector<uint32_t> next(g.outBegin.begin(), g.outBegin.end() - 1);
    for (size_t k = 0; k < transitions; ++k) g.outTargets[next[g.transitionFrom[k]]++] = g.transitionTo[k];
  }

  // Breadth-first from the begin state, through names that are no state too.
  void reach() {
    g.reachable.assign(g.names.size(), 0);
    if (lc.Begin.empty()) return;
    std::vector<uint32_t> queue{g.nodes.at(lc.Begin)};
    g.reachable[queue.front()] = 1;
    for (size_t head = 0; head < queue.size(); ++head) {
      const uint32_t n = queue[head];
      for (uint32_t e = g.outBegin[n]; e < g.outBegin[n + 1]; ++e) {
        const uint32_t to = g.outTargets[e];
        if (!g.reachable[to]) {
          g.reachable[to] = 1;
          queue.push_back(to);
        }
      }
    }
  }
};

}  // namespace

lifecycleGraph lifecycleGraphOf(const ast::LifecycleDecl& lc) {
  graphBuilder b{lc, {}, {}, {}};
  const size_t expected = lc.Steps.size() + lc.Ends.size() + 1;
  b.g.nodes.reserve(expected);
  b.g.names.reserve(expected);
  b.g.flags.reserve(expected);
  b.mergeSteps();
  b.groupParts();
  b.edges();
  b.reach();
  return std::move(b.g);
}

const std::vector<uint32_t>* lifecycleGraph::transitionsSourcedFrom(std::string_view name) const {
  const auto it = bySource.find(name);
  return it == bySource.end() ? nullptr : &it->second;
}

std::vector<uint32_t> lifecycleGraph::sortedStates() const {
  std::vector<uint32_t> out;
  for (uint32_t n = 0; n < names.size(); ++n) {
    if (isState(n)) out.push_back(n);
  }
  std::sort(out.begin(), out.end(), [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });
  return out;
}

std::vector<uint8_t> lifecycleGraph::reachesEnd() const {
  const size_t n = names.size();
  // The reversed edges, grouped by target node.
  std::vector<uint32_t> inBegin(n + 1, 0);
  for (const uint32_t to : transitionTo) ++inBegin[to + 1];
  for (size_t i = 0; i < n; ++i) inBegin[i + 1] += inBegin[i];
  std::vector<uint32_t> inSources(transitionTo.size());
  {
    std::vector<uint32_t> next(inBegin.begin(), inBegin.end() - 1);
    for (size_t k = 0; k < transitionTo.size(); ++k) inSources[next[transitionTo[k]]++] = transitionFrom[k];
  }
  std::vector<uint8_t> reaches(n, 0);
  std::vector<uint32_t> queue;
  for (uint32_t i = 0; i < n; ++i) {
    if (isEnd(i)) {
      reaches[i] = 1;
      queue.push_back(i);
    }
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t to = queue[head];
    for (uint32_t e = inBegin[to]; e < inBegin[to + 1]; ++e) {
      const uint32_t from = inSources[e];
      if (!reaches[from]) {
        reaches[from] = 1;
        queue.push_back(from);
      }
    }
  }
  return reaches;
}

}  // namespace kiv::compiler
