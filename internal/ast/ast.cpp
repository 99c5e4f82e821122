#include "internal/ast/ast.h"

#include <algorithm>

namespace kiv::ast {

std::string Program::contextName(ContextRef ref) const {
  // Gather the segments from the last to the first, then write them out in
  // order; the chain is walked without recursion.
  std::vector<Text> segments;
  size_t length = 0;
  while (ref != kNoContext && ref < ContextNames.size()) {
    segments.push_back(ContextNames[ref].Segment);
    length += ContextNames[ref].Segment.size() + 1;
    ref = ContextNames[ref].Parent;
  }
  std::string out;
  out.reserve(length);
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it != segments.rbegin()) out.push_back('.');
    out.append(*it);
  }
  return out;
}

bool Program::isDefaultName(ContextRef ref) const {
  if (ref == kDefaultContext) return true;
  if (ref >= ContextNames.size()) return false;
  const ContextSegment& s = ContextNames[ref];
  return s.Parent == kNoContext && s.Segment == "default";
}

}  // namespace kiv::ast
