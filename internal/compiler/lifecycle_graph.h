// The graph of one lifecycle, built from its syntax tree alone: one merged
// step per state name, a node for every name that is a state or an end of a
// transition, and the transitions as edges in source order. Everything the
// lifecycle's checks and its IR record read about its shape comes from here.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/ast/ast.h"

namespace kiv::compiler {

struct lifecycleGraph {
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // The merged record of one state name. The first declaration of the name
  // fixes its place and span; its kind and decision provider are the first
  // non-empty ones; its waits, deadlines and recovery actions are those of
  // every declaration of the name in order (`forEachPart`).
  struct step {
    ast::Text Name, Kind, DecisionProvider;
    ast::StepKind KindId = ast::StepKind::Other;  // the kind word of Kind
    bool IsTerminal = false;
    ast::Span Span;
    uint32_t Node = kNone;
    uint32_t Waits = 0, Deadlines = 0;
  };
  std::vector<step> steps;

  std::vector<ast::Text> names;  // per node
  std::vector<uint8_t> flags;    // per node: kState, kEnd
  static constexpr uint8_t kState = 1, kEnd = 2;
  std::unordered_map<std::string_view, uint32_t> nodes;

  std::vector<uint32_t> transitionFrom, transitionTo;  // per transition
  std::vector<uint32_t> outBegin, outTargets;          // per node, its targets in source order
  std::vector<uint8_t> reachable;                      // per node: reached from the begin state

  bool isState(uint32_t node) const { return (flags[node] & kState) != 0; }
  // Whether the node's name is one of the lifecycle's end names.
  bool isEnd(uint32_t node) const { return (flags[node] & kEnd) != 0; }
  uint32_t exits(uint32_t node) const { return outBegin[node + 1] - outBegin[node]; }

  // The step declarations merged into a step, in source order.
  template <class F>
  void forEachPart(uint32_t step, F f) const {
    for (uint32_t i = partBegin[step]; i < partBegin[step + 1]; ++i) f(*parts[i]);
  }
  // The transitions whose source capability is written exactly as `name`,
  // in source order; null when there are none.
  const std::vector<uint32_t>* transitionsSourcedFrom(std::string_view name) const;
  // The state nodes in ascending bytewise order of their names.
  std::vector<uint32_t> sortedStates() const;
  // Per node, whether an end name can be reached from it along transitions
  // (through names that are no state too): one breadth-first search from
  // the end names over the reversed edges.
  std::vector<uint8_t> reachesEnd() const;

  std::vector<uint32_t> partBegin;
  std::vector<const ast::LifecycleStepDecl*> parts;
  std::unordered_map<std::string_view, std::vector<uint32_t>> bySource;
};

lifecycleGraph lifecycleGraphOf(const ast::LifecycleDecl& lifecycle);

}  // namespace kiv::compiler
