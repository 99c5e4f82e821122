/*
 * Maps the kind words of the syntax tree to their enum members and back, and spells out context
 * names from their segment chains. Each word table is indexed by enum value, with entry 0 empty
 * for Other, so kindOf searches from 1 and word() is a plain index. A context name is read by
 * walking parent links from a segment to the root.
 */
#include "internal/ast/ast.h"

#include <algorithm>

namespace kiv::ast {

namespace {

// Each table must list its words in exactly the order of its enum's members, since a member's
// number is its index.
constexpr std::string_view kRefWords[] = {"",        "capability", "effect", "event", "intent",
                                          "lifecycle", "outcome",  "policy", "rule",  "transition"};
constexpr std::string_view kDecisionWords[] = {"",     "degraded",  "denied",     "denies",   "exhausted", "fails",
                                               "fallback_used", "open", "times_out", "unresolved", "violated"};
// ShapeKind has no Other member, so this table has no empty entry and index 0 is "record".
constexpr std::string_view kShapeWords[] = {"record", "enum"};
constexpr std::string_view kStepWords[] = {"", "active", "decision", "recovery", "terminal", "waiting"};
constexpr std::string_view kActorWords[] = {"", "agent", "human", "scheduled_process", "system"};
constexpr std::string_view kEffectWords[] = {"",     "invocation", "notification", "persistence",
                                             "tool", "invoke",     "notify",       "persist"};
constexpr std::string_view kPolicyWords[] = {"", "confidence"};

// The member whose word is `w`, else the first (`Other`); an empty text is
// never a word.
template <class E, size_t N>
E kindOf(const std::string_view (&words)[N], Text w) {
  if (w.empty()) return E{};
  // A linear search from index 1; an unknown word such as "foo" yields Other.
  for (size_t i = 1; i < N; ++i) {
    if (words[i] == w) return static_cast<E>(i);
  }
  return E{};
}

}  // namespace

RefKind refKindOf(Text w) { return kindOf<RefKind>(kRefWords, w); }
DecisionWord decisionWordOf(Text w) { return kindOf<DecisionWord>(kDecisionWords, w); }
StepKind stepKindOf(Text w) { return kindOf<StepKind>(kStepWords, w); }
ActorKind actorKindOf(Text w) { return kindOf<ActorKind>(kActorWords, w); }
EffectKind effectKindOf(Text w) { return kindOf<EffectKind>(kEffectWords, w); }
PolicyKind policyKindOf(Text w) { return kindOf<PolicyKind>(kPolicyWords, w); }

std::string_view word(RefKind kind) { return kRefWords[static_cast<size_t>(kind)]; }
std::string_view word(DecisionWord decision) { return kDecisionWords[static_cast<size_t>(decision)]; }
std::string_view word(ShapeKind kind) { return kShapeWords[static_cast<size_t>(kind)]; }
std::string_view word(StepKind kind) { return kStepWords[static_cast<size_t>(kind)]; }
std::string_view word(EffectKind kind) { return kEffectWords[static_cast<size_t>(kind)]; }
std::string_view word(PolicyKind kind) { return kPolicyWords[static_cast<size_t>(kind)]; }

std::string Program::contextName(ContextRef ref) const {
  // Gather the segments from the last to the first, then write them out in
  // order; the chain is walked without recursion.
  std::vector<Text> segments;
  size_t length = 0;
  // The walk stops at kNoContext or at an index beyond the table, so a dangling parent ends the
  // name there.
  while (ref != kNoContext && ref < ContextNames.size()) {
    segments.push_back(ContextNames[ref].Segment);
    // Each segment adds its length plus one for a dot. For example, "billing" (no parent) and
    // "invoices" (parent billing) reserve 17 bytes and yield "billing.invoices".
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
  // Index 0 is "default" by construction. Another root segment spelled "default" also counts,
  // while "x.default" does not, because it has a parent.
  if (ref == kDefaultContext) return true;
  if (ref >= ContextNames.size()) return false;
  const ContextSegment& s = ContextNames[ref];
  return s.Parent == kNoContext && s.Segment == "default";
}

}  // namespace kiv::ast
