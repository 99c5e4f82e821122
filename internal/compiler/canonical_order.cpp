/*
 * Puts the IR's lists into canonical order in place, so the output does not depend on the order in
 * which the builders produced elements. sortByKey builds one concatenated std::string key per
 * element and moves elements only when the stable order differs from the current one. sortByMember
 * stable-sorts on a single text member, and sortUnique sorts and then drops repeats. The
 * envelope's lists use sortByJoinedKey from the header instead, whose joinedLess compares the key
 * parts as one text without building that text.
 */
#include "internal/compiler/canonical_order.h"

namespace kiv::compiler {
namespace {

// Sorts by a key computed once per element.
template <class T, class Key>
void sortByKey(std::vector<T>& list, Key key) {
  // A list of zero or one element is already in order, and returning here also skips building any
  // keys.
  if (list.size() < 2) return;
  // Each key is built once per element rather than once per comparison. Fields are joined without
  // a separator, so {"a","bc"} and {"ab","c"} both give "abc", tie, and keep their incoming order.
  const std::vector<uint32_t> order = orderByKey<std::string>(list.size(), [&](size_t i) { return key(list[i]); });
  bool already = true;
  // An identity order such as {0,1,2} means the list is already sorted, so nothing is moved; the
  // loop stops at the first index that is out of place.
  for (size_t i = 0; i < order.size() && already; ++i) already = order[i] == i;
  if (already) return;
  std::vector<T> sorted;
  sorted.reserve(list.size());
  // order is a permutation of 0..n-1, so each element is moved from exactly once.
  for (const uint32_t i : order) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

// Sorts by one text member, compared in place.
template <class T, class Member>
void sortByMember(std::vector<T>& list, Member member) {
  // Compares with the member's operator<; for std::string members that order is bytewise.
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return a.*member < b.*member; });
}

template <class T, class Member>
void sortByMember(std::optional<std::vector<T>>& list, Member member) {
  // An absent list stays absent, and a present but empty list is left as it is.
  if (list) sortByMember(*list, member);
}

void sortUnique(std::vector<std::string>& list) {
  // Sorting first puts equal texts next to each other, which std::unique needs because it drops
  // only adjacent repeats; {"b","a","b"} becomes {"a","b"}.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

// Each side keeps a part index and an offset into that part, and each round compares the longest
// stretch both sides have left in their current parts. Trace a={"ab","c"}, b={"a","bd"}: "a"
// equals "a", then "b" equals "b", then "c" is less than "d", so the result is true.
bool joinedLess(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  size_t ai = 0, ao = 0, bi = 0, bo = 0;
  for (;;) {
    while (ai < a.size() && ao == a[ai].size()) ++ai, ao = 0;
    while (bi < b.size() && bo == b[bi].size()) ++bi, bo = 0;
    // Once a's text runs out, a is less only if b still has text, so a proper prefix sorts first
    // and equal texts give false.
    if (ai == a.size()) return bi != b.size();
    if (bi == b.size()) return false;
    // n is at least 1 here, because both loops above skip parts that are empty or fully consumed.
    const size_t n = std::min(a[ai].size() - ao, b[bi].size() - bo);
    const int c = a[ai].substr(ao, n).compare(b[bi].substr(bo, n));
    if (c != 0) return c < 0;
    ao += n;
    bo += n;
  }
}

void sortContexts(std::vector<ir::ContextIR>& contexts) { sortByMember(contexts, &ir::ContextIR::Name); }

void sortDependencies(std::vector<ir::DependencyIR>& dependencies) {
  // Ordered by source context, then target context, joined into one text.
  sortByKey(dependencies, [](const ir::DependencyIR& d) { return d.SourceContext + d.TargetContext; });
}

void sortObservations(std::vector<ir::ObservationIR>& observations) {
  sortByKey(observations, [](const ir::ObservationIR& o) {
    return o.TargetKind + o.TargetReference + o.ObservationType + o.MetricName;
  });
}

std::vector<uint32_t> identifierOrder(const std::vector<std::string>& ids) {
  // The views point into ids and are used only during this call; the positions are returned and
  // ids is not reordered.
  return orderByKey<std::string_view>(ids.size(), [&](size_t i) { return std::string_view(ids[i]); });
}

void sortContextMembers(ir::ContextIR& context) {
  // std::sort here keeps repeated entries, unlike sortUnique.
  std::sort(context.Declarations.begin(), context.Declarations.end());
  std::sort(context.PublicSymbols.begin(), context.PublicSymbols.end());
}

void sortReferencedSymbols(ir::DependencyIR& dependency) { sortUnique(dependency.ReferencedSymbols); }

void sortFields(std::vector<ir::FieldIR>& fields) { sortByMember(fields, &ir::FieldIR::Name); }

void sortAttachmentPoints(std::vector<ir::PolicyAttachmentIR>& points) {
  sortByKey(points, [](const ir::PolicyAttachmentIR& p) { return p.Capability + p.TargetKind + p.TargetName; });
}

void sortCapability(ir::CapabilityIR& c) {
  sortByMember(c.Intents, &ir::IntentIR::ID);
  sortByMember(c.Actors, &ir::ActorRoleIR::Role);
  sortByMember(c.Outcomes, &ir::OutcomeIR::Name);
  sortByMember(c.Invariants, &ir::InvariantIR::Name);
  sortByMember(c.Effects, &ir::EffectUseIR::Effect);
  sortByKey(c.Events, [](const ir::EmitIR& e) { return e.Outcome + e.Event; });
  sortByKey(c.EmittedEvents, [](const ir::CapabilityEventIR& e) { return e.Source + e.Event; });
  sortByMember(c.Policies, &ir::PolicyUseIR::Policy);
  sortByKey(c.Relations, [](const ir::RelationIR& r) { return r.Kind + r.From + r.To; });
  // Reachable outcomes sort as whole texts and keep their repeats.
  std::stable_sort(c.Analysis.ReachableOutcomes.begin(), c.Analysis.ReachableOutcomes.end());
  // Causes are ordered by precedence alone, so causes with equal precedence keep the order in
  // which the builder appended them.
  std::stable_sort(c.Analysis.OutcomeCauses.begin(), c.Analysis.OutcomeCauses.end(),
                   [](const ir::OutcomeCause& a, const ir::OutcomeCause& b) { return a.Precedence < b.Precedence; });
}

void sortLifecycle(ir::LifecycleIR& l) {
  sortByMember(l.Policies, &ir::PolicyUseIR::Policy);
  std::sort(l.States.begin(), l.States.end());
  std::sort(l.Terminal.begin(), l.Terminal.end());
  sortUnique(l.ParticipatingCapabilities);
  // Each contributor's own step lists are sorted and deduplicated first; the contributors are then
  // ordered by capability, and no repeats are removed from that list.
  for (ir::ContributorIR& c : l.Contributors) {
    sortUnique(c.UsedByTransitions);
    sortUnique(c.UsedByWaitingSteps);
    sortUnique(c.UsedByRecovery);
  }
  sortByMember(l.Contributors, &ir::ContributorIR::Capability);
  for (ir::LifecycleStepIR& s : l.Steps) {
    // Only the result outcomes inside each recovery action are sorted; the recovery actions
    // themselves keep their order.
    for (ir::RecoveryIR& r : s.RecoveryActions) std::sort(r.ResultOutcomes.begin(), r.ResultOutcomes.end());
  }
  sortByMember(l.Steps, &ir::LifecycleStepIR::Name);
  sortByKey(l.Transitions, [](const ir::TransitionIR& t) {
    return t.From + t.To + t.TriggerKind + t.TriggerName + t.SourceCapability;
  });
}

void sortEnvelope(ir::EffectivePolicyIR& e) {
  std::sort(e.AppliedPolicies.begin(), e.AppliedPolicies.end());
  sortByMember(e.EffectiveConcerns, &ir::EffectiveConcernIR::Name);
  // These keys are arrays of views into each element's own fields, compared as their joined text,
  // so no concatenated string is allocated.
  sortByJoinedKey<3>(e.CompositionResults, [](const ir::PolicyCompositionResultIR& r) {
    return std::array<std::string_view, 3>{r.Concern, r.TargetKind, r.TargetSymbol};
  });
  sortByJoinedKey<3>(e.Conflicts, [](const ir::PolicyConflictIR& c) {
    return std::array<std::string_view, 3>{c.Concern, c.TargetKind, c.TargetSymbol};
  });
  sortByJoinedKey<4>(e.Obligations, [](const ir::PolicyObligationIR& o) {
    return std::array<std::string_view, 4>{o.SourcePolicy, o.SourceConcern, o.TargetKind, o.TargetSymbol};
  });
  sortByJoinedKey<3>(e.Causations, [](const ir::PolicyCausationIR& c) {
    return std::array<std::string_view, 3>{c.Policy, c.State, c.Outcome};
  });
}

}  // namespace kiv::compiler
