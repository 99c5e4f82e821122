// Policy attachments and effective-policy envelopes: where each policy is
// applied, and which concerns are in force at each target of a capability.
#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "internal/compiler/compiler.h"
#include "internal/compiler/policy_domain.h"

namespace kiv::compiler {
namespace {

std::vector<std::string> texts(const std::vector<ast::Text>& values) {
  return std::vector<std::string>(values.begin(), values.end());
}

// Adds the non-empty names not yet present, then sorts.
void appendUniqueMany(std::vector<std::string>& list, const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (!n.empty() && std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
  }
  std::sort(list.begin(), list.end());
}

// The parameters as one text: "name=v1,v2" parts sorted and joined by ";".
std::string parametersKey(const std::vector<ir::ConcernParameterIR>& params) {
  std::vector<std::string> parts;
  for (const auto& p : params) {
    std::string part = p.Name + "=";
    for (size_t i = 0; i < p.Values.size(); ++i) {
      if (i) part += ',';
      part += p.Values[i];
    }
    parts.push_back(std::move(part));
  }
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ';';
    out += parts[i];
  }
  return out;
}

struct attachedConcern {
  const ast::PolicyDecl* Policy;
  const ast::PolicyUse* Use;
  const ast::ConcernDecl* Concern;
};

template <class T, class Key>
void sortByKey(std::vector<T>& list, Key key) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) keys.emplace_back(key(list[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(list.size());
  for (const auto& k : keys) sorted.push_back(std::move(list[k.second]));
  list = std::move(sorted);
}

void sortEnvelope(ir::EffectivePolicyIR& e) {
  std::sort(e.AppliedPolicies.begin(), e.AppliedPolicies.end());
  std::stable_sort(e.EffectiveConcerns.begin(), e.EffectiveConcerns.end(),
                   [](const ir::EffectiveConcernIR& a, const ir::EffectiveConcernIR& b) { return a.Name < b.Name; });
  sortByKey(e.CompositionResults,
            [](const ir::PolicyCompositionResultIR& r) { return r.Concern + r.TargetKind + r.TargetSymbol; });
  sortByKey(e.Conflicts, [](const ir::PolicyConflictIR& c) { return c.Concern + c.TargetKind + c.TargetSymbol; });
  sortByKey(e.Obligations, [](const ir::PolicyObligationIR& o) {
    return o.SourcePolicy + o.SourceConcern + o.TargetKind + o.TargetSymbol;
  });
  sortByKey(e.Causations, [](const ir::PolicyCausationIR& c) { return c.Policy + c.State + c.Outcome; });
}

}  // namespace

std::vector<ir::EffectivePolicyIR> compiler::deriveCapabilityEffectivePolicies(const ast::CapabilityDecl& cap) {
  // Each use's policy is looked up once for all targets.
  std::vector<std::pair<const ast::PolicyUse*, const ast::PolicyDecl*>> uses;
  for (const auto& use : cap.Policies) {
    if (const ast::PolicyDecl* policy = resolvePolicyUse(cap, use)) uses.emplace_back(&use, policy);
  }
  const std::string capName(cap.Name);
  auto attached = [&](const std::string& kind, const std::string& symbol) {
    std::vector<std::pair<std::string, attachedConcern>> keyed;
    for (const auto& [use, policy] : uses) {
      if (use->TargetKind != kind || policyTargetName(cap, *use) != symbol) continue;
      for (const auto& c : policy->Concerns) {
        keyed.push_back({std::string(policy->Name) + std::string(c.Name), {policy, use, &c}});
      }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<attachedConcern> list;
    list.reserve(keyed.size());
    for (auto& k : keyed) list.push_back(k.second);
    return list;
  };

  auto derive = [&](const std::string& kind, const std::string& symbol, const ir::EffectivePolicyIR* parent) {
    ir::EffectivePolicyIR e;
    e.ID = "effective_policy:" + capName + "." + kind + "." + symbol;
    e.TargetKind = kind;
    e.TargetSymbol = symbol;
    e.ContainingCapability = capName;
    e.Portability = "portable";
    const std::vector<attachedConcern> here = attached(kind, symbol);
    std::vector<ir::EffectiveConcernIR> inForce;
    inForce.reserve((parent ? parent->EffectiveConcerns.size() : 0) + here.size());
    e.CompositionResults.reserve(here.size());
    e.SourceLocations.reserve(here.size());
    auto find = [&](const std::string& name) {
      return std::find_if(inForce.begin(), inForce.end(),
                          [&](const ir::EffectiveConcernIR& c) { return c.Name == name; });
    };
    if (parent) {
      for (const auto& c : parent->EffectiveConcerns) {
        if (c.CompositionMode == compositionTargetLocal) continue;
        ir::EffectiveConcernIR copy = c;
        copy.TargetKind = kind;
        copy.TargetSymbol = symbol;
        copy.InheritedFrom = parent->TargetKind + ":" + parent->TargetSymbol;
        inForce.push_back(std::move(copy));
      }
    }
    for (const auto& a : here) {
      const std::string policyName(a.Policy->Name);
      if (!policyName.empty() &&
          std::find(e.AppliedPolicies.begin(), e.AppliedPolicies.end(), policyName) == e.AppliedPolicies.end()) {
        e.AppliedPolicies.push_back(policyName);
      }
      e.SourceLocations.push_back(span(a.Use->Span));
      ir::EffectiveConcernIR next;
      next.Name = std::string(a.Concern->Name);
      next.Family = std::string(!a.Concern->Family.empty() ? a.Concern->Family
                                : (a.Concern->Name == "confidence" || isConfidencePolicy(*a.Policy))
                                    ? std::string_view("confidence")
                                    : a.Policy->Family);
      next.TargetKind = kind;
      next.TargetSymbol = symbol;
      next.SourcePolicies = {policyName};
      for (const auto& p : a.Concern->Parameters) next.EffectiveParameters.push_back({std::string(p.Name), texts(p.Values)});
      next.CompositionMode = std::string(concernComposition(next.Name));
      const auto current = find(next.Name);
      ir::PolicyCompositionResultIR result;
      result.Concern = next.Name;
      result.TargetKind = kind;
      result.TargetSymbol = symbol;
      result.Mode = next.CompositionMode;
      if (current == inForce.end()) {
        result.SourcePolicies = next.SourcePolicies;
        result.Result = "applied";
        inForce.push_back(std::move(next));
      } else {
        result.SourcePolicies = current->SourcePolicies;
        appendUniqueMany(result.SourcePolicies, next.SourcePolicies);
        if (next.CompositionMode == compositionAugment) {
          result.Result = "augmented";
          appendUniqueMany(current->SourcePolicies, next.SourcePolicies);
          current->EffectiveParameters.insert(current->EffectiveParameters.end(), next.EffectiveParameters.begin(),
                                              next.EffectiveParameters.end());
          current->CompositionMode = std::string(compositionAugment);
        } else if (parametersKey(current->EffectiveParameters) == parametersKey(next.EffectiveParameters)) {
          result.Result = "redundant";
          if (next.CompositionMode == compositionNarrow) {
            appendUniqueMany(next.SourcePolicies, current->SourcePolicies);
            next.InheritedFrom = !current->InheritedFrom.empty()
                                     ? current->InheritedFrom
                                     : current->TargetKind + ":" + current->TargetSymbol;
            next.NarrowedFrom = current->Name;
          }
          *current = std::move(next);
        } else {
          result.Result = "conflict";
          result.Mode = "conflict";
        }
      }
      e.CompositionResults.push_back(std::move(result));
    }
    e.EffectiveConcerns.reserve(inForce.size());
    for (auto& c : inForce) {
      appendUniqueMany(e.AppliedPolicies, c.SourcePolicies);
      e.EffectiveConcerns.push_back(std::move(c));
    }
    sortEnvelope(e);
    return e;
  };

  std::vector<ir::EffectivePolicyIR> out;
  out.push_back(derive("capability", capName, nullptr));
  const ir::EffectivePolicyIR root = out.front();
  for (const auto& u : cap.Effects) out.push_back(derive("effect", std::string(u.Name), &root));
  for (const auto& o : cap.Outcomes) out.push_back(derive("outcome", std::string(o.Name), &root));
  std::set<std::string> events;
  for (const auto& u : cap.Policies) {
    if (u.TargetKind == "event" && !u.TargetName.empty()) events.emplace(u.TargetName);
  }
  for (const auto& ev : events) out.push_back(derive("event", ev, &root));
  if (cap.Lifecycle) out.push_back(derive("lifecycle", capName, &root));
  sortEffectivePolicyIR(out);
  return out;
}

}  // namespace kiv::compiler
