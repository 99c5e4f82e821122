// The IR records of contexts and of the dependencies between them.
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/ir_builder.h"

namespace kiv::compiler {

// Builds one record per known context, in sortedKnownContexts order, from three maps filled first:
// qualified symbol names per context, child contexts per parent, and dependency targets per
// source.
std::vector<ir::ContextIR> IRBuilder::contextIR() const {
  std::unordered_map<CtxId, std::vector<std::string>> declarations, publicSymbols;
  for (const auto& [key, index] : t.symbolsByContext) {
    const symbolInfo& s = t.symbols[index];
    std::string q = t.fqn(s);
    // The public copy is pushed before q is moved into the declaration list; in the other order
    // the public list would get a moved-from string.
    if (!s.Private) publicSymbols[s.Context].push_back(q);
    declarations[s.Context].push_back(std::move(q));
  }
  std::unordered_map<CtxId, std::vector<CtxId>> children;
  const std::vector<CtxId> known = t.sortedKnownContexts();
  for (const CtxId c : known) {
    const CtxId parent = t.contextNodes[c].KnownParent;
    // Children are filed under declContext of the parent, and because known is already sorted,
    // each child list keeps that order.
    if (parent != kNoCtx) children[t.declContext(parent)].push_back(c);
  }
  // Moves the list out instead of copying it; a context with no symbols gets an empty list.
  auto take = [](std::unordered_map<CtxId, std::vector<std::string>>& lists, CtxId key) {
    std::vector<std::string> out;
    const auto it = lists.find(key);
    if (it != lists.end()) out = std::move(it->second);
    return out;
  };
  std::unordered_map<CtxId, std::vector<CtxId>> depTargets;
  // Targets are not filtered, so an undefined target such as ghost in the ContextIR test still
  // appears in Dependencies.
  for (const auto& [source, target] : t.sortedDependencies()) depTargets[source].push_back(target);

  std::vector<ir::ContextIR> out;
  out.reserve(known.size());
  for (const CtxId c : known) {
    ir::ContextIR record;
    record.Name = t.contextText(c);
    record.ID = "context:" + record.Name;
    if (t.contextNodes[c].KnownParent != kNoCtx) record.Parent = t.contextText(t.contextNodes[c].KnownParent);
    if (const auto it = children.find(c); it != children.end()) {
      for (const CtxId child : it->second) record.Children.push_back(t.contextText(child));
    }
    record.Declarations = take(declarations, c);
    record.PublicSymbols = take(publicSymbols, c);
    sortContextMembers(record);
    if (const auto it = depTargets.find(c); it != depTargets.end()) {
      for (const CtxId target : it->second) record.Dependencies.push_back(t.contextText(target));
    }
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<ir::DependencyIR> IRBuilder::dependencyIR() const {
  std::vector<ir::DependencyIR> out;
  for (const auto& [source, target] : t.sortedDependencies()) {
    ir::DependencyIR d;
    d.SourceContext = t.contextText(source);
    d.TargetContext = t.contextText(target);
    // A pair with no recorded uses keeps an empty ReferencedSymbols list, as with default->a in
    // the tests.
    if (const auto it = uses_.referencedDeps.find(pairKey(source, target)); it != uses_.referencedDeps.end()) {
      for (const uint32_t s : it->second) d.ReferencedSymbols.push_back(t.fqn(t.symbols[s]));
      sortReferencedSymbols(d);
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace kiv::compiler
