// Canonical order of the IR. Keys are texts compared bytewise (std::string
// compares as unsigned bytes); a composite key is its fields' texts joined
// without separator. Sorts are stable, so equal keys keep the order in which
// the builders produced the elements.
#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "internal/compiler/compiler.h"

namespace kiv::compiler {
namespace {

// Sorts by a key computed once per element.
template <class T, class Key>
void sortByKey(std::vector<T>& list, Key key) {
  // Lists of zero or one element are already in order.
  if (list.size() < 2) return;
  // Each key is computed once per element, so a composite key is concatenated n times rather than
  // once per comparison.
  const std::vector<uint32_t> order = orderByKey<std::string>(list.size(), [&](size_t i) { return key(list[i]); });
  bool already = true;
  // If the order is the identity, the list is left alone and nothing is moved.
  for (size_t i = 0; i < order.size() && already; ++i) already = order[i] == i;
  if (already) return;
  std::vector<T> sorted;
  sorted.reserve(list.size());
  for (const uint32_t i : order) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

// Sorts by one text member, compared in place.
template <class T, class Member>
void sortByMember(std::vector<T>& list, Member member) {
  // Compares the member directly on every comparison. This needs no key copy for a single text
  // field.
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return a.*member < b.*member; });
}

template <class T, class Member>
void sortByMember(std::optional<std::vector<T>>& list, Member member) {
  // An absent list stays absent.
  if (list) sortByMember(*list, member);
}

}  // namespace

void sortProgramIRContexts(std::vector<ir::ContextIR>& contexts, std::vector<ir::DependencyIR>& dependencies) {
  sortByMember(contexts, &ir::ContextIR::Name);
  // For example, source "a" with target "z" gives key "az", which sorts before source "b" with
  // target "a", key "ba".
  sortByKey(dependencies, [](const ir::DependencyIR& d) { return d.SourceContext + d.TargetContext; });
}

void sortProgramIRObservations(std::vector<ir::ObservationIR>& observations) {
  sortByKey(observations, [](const ir::ObservationIR& o) {
    return o.TargetKind + o.TargetReference + o.ObservationType + o.MetricName;
  });
}

// Sorts every list of the program. The lists inside each capability are ordered separately, by
// sortCapabilityIR.
void sortProgramIR(ir::ProgramIR& p) {
  sortProgramIRContexts(p.Contexts, p.Dependencies);
  sortByMember(p.Symbols, &ir::SymbolIR::ID);
  sortByMember(p.Shapes, &ir::ShapeIR::Name);
  sortByMember(p.Measures, &ir::MeasureIR::Name);
  sortByMember(p.Actors, &ir::ActorIR::Name);
  sortByMember(p.Effects, &ir::EffectIR::Name);
  sortByMember(p.Events, &ir::EventIR::Name);
  sortByMember(p.Policies, &ir::PolicyIR::Name);
  sortEffectivePolicyIR(p.EffectivePolicies);
  sortProgramIRObservations(p.Observations);
  sortByMember(p.Capabilities, &ir::CapabilityIR::Name);
}

void sortCapabilityIR(ir::CapabilityIR& c) {
  sortByMember(c.Intents, &ir::IntentIR::ID);
  sortByMember(c.Actors, &ir::ActorRoleIR::Role);
  sortByMember(c.Outcomes, &ir::OutcomeIR::Name);
  sortByMember(c.Invariants, &ir::InvariantIR::Name);
  sortByMember(c.Effects, &ir::EffectUseIR::Effect);
  sortByKey(c.Events, [](const ir::EmitIR& e) { return e.Outcome + e.Event; });
  sortByKey(c.EmittedEvents, [](const ir::CapabilityEventIR& e) { return e.Source + e.Event; });
  sortByMember(c.Policies, &ir::PolicyUseIR::Policy);
  sortByKey(c.Relations, [](const ir::RelationIR& r) { return r.Kind + r.From + r.To; });
  // Reachable outcomes are sorted by their own operator<.
  std::stable_sort(c.Analysis.ReachableOutcomes.begin(), c.Analysis.ReachableOutcomes.end());
  // Orders causes by precedence alone. With three when-branches, the branches get 0, 1 and 2, and
  // each deadline gets 3. Deadline causes, which outcomeCauses lists first, therefore end up after
  // every branch cause.
  std::stable_sort(c.Analysis.OutcomeCauses.begin(), c.Analysis.OutcomeCauses.end(),
                   [](const ir::OutcomeCause& a, const ir::OutcomeCause& b) { return a.Precedence < b.Precedence; });
}

void sortEffectivePolicyIR(std::vector<ir::EffectivePolicyIR>& envelopes) {
  // For example, "effective_policy:Pay.capability.Pay" sorts before
  // "effective_policy:Pay.effect.charge", because bytewise 'c' < 'e'.
  sortByMember(envelopes, &ir::EffectivePolicyIR::ID);
}

}  // namespace kiv::compiler
