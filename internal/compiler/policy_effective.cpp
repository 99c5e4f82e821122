// Policy attachments and effective-policy envelopes: where each policy is
// applied, and which concerns are in force at each target of a capability.
//
// The envelopes of a capability are derived into the compact drafts of
// compiler.h: concerns in force point into the syntax tree, a child shares
// the concerns it inherits unchanged with its parent, and texts are written
// only when the IR pass turns a draft into its record.
#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "internal/compiler/compiler.h"
#include "internal/compiler/policy_domain.h"

namespace kiv::compiler {
namespace {

constexpr std::string_view kCapability = "capability";
constexpr std::string_view kEffect = "effect";
constexpr std::string_view kOutcome = "outcome";
constexpr std::string_view kEvent = "event";
constexpr std::string_view kLifecycle = "lifecycle";

std::string_view policyTargetName(const ast::CapabilityDecl& cap, const ast::PolicyUse& use) {
  return use.TargetKind == kCapability || use.TargetKind == kLifecycle ? cap.Name : use.TargetName;
}

std::string targetText(policyTarget t) {
  if (t.empty()) return {};
  std::string out;
  out.reserve(t.Kind.size() + 1 + t.Symbol.size());
  out.append(t.Kind).push_back(':');
  out.append(t.Symbol);
  return out;
}

std::vector<std::string> texts(std::span<const std::string_view> values) {
  return std::vector<std::string>(values.begin(), values.end());
}

// Sorts by a key of text parts made once per element; the key compares as
// the concatenation of its parts.
template <size_t N, class T, class Key>
void sortByJoinedKey(std::vector<T>& list, Key key) {
  if (list.size() < 2) return;
  std::vector<std::pair<std::array<std::string_view, N>, size_t>> keys;
  keys.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) keys.emplace_back(key(list[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return joinedLess(a.first, b.first); });
  bool already = true;
  for (size_t i = 0; i < keys.size() && already; ++i) already = keys[i].second == i;
  if (already) return;
  std::vector<T> sorted;
  sorted.reserve(list.size());
  for (const auto& k : keys) sorted.push_back(std::move(list[k.second]));
  list = std::move(sorted);
}

// Remembers the envelope of each target symbol of one kind; a hash map only
// once there are many.
class seenTargets {
 public:
  explicit seenTargets(size_t expected) : hashed_(expected > 16) {}
  // The envelope already derived for `symbol`, or -1 after recording `next`.
  int64_t findOrAdd(std::string_view symbol, uint32_t next) {
    if (hashed_) {
      auto [it, fresh] = map_.try_emplace(symbol, next);
      return fresh ? -1 : it->second;
    }
    for (const auto& [s, i] : list_) {
      if (s == symbol) return i;
    }
    list_.emplace_back(symbol, next);
    return -1;
  }

 private:
  bool hashed_;
  std::vector<std::pair<std::string_view, uint32_t>> list_;
  std::unordered_map<std::string_view, uint32_t> map_;
};

}  // namespace

bool joinedLess(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  size_t ai = 0, ao = 0, bi = 0, bo = 0;
  for (;;) {
    while (ai < a.size() && ao == a[ai].size()) ++ai, ao = 0;
    while (bi < b.size() && bo == b[bi].size()) ++bi, bo = 0;
    if (ai == a.size()) return bi != b.size();
    if (bi == b.size()) return false;
    const size_t n = std::min(a[ai].size() - ao, b[bi].size() - bo);
    const int c = a[ai].substr(ao, n).compare(b[bi].substr(bo, n));
    if (c != 0) return c < 0;
    ao += n;
    bo += n;
  }
}

const std::string& effectiveConcern::key() const {
  if (!keyed_) {
    key_ = parametersKey(Parameters);
    keyed_ = true;
  }
  return key_;
}

const envelopeDraft::entry* envelopeDraft::find(std::string_view name) const {
  for (const auto& e : Concerns) {
    if (e.Concern->Name == name) return &e;
  }
  return nullptr;
}

// --- attachments -----------------------------------------------------------------

const ast::PolicyDecl* compiler::resolvePolicyUse(const ast::CapabilityDecl& cap, const ast::PolicyUse& use) {
  const resolveResult r = resolve(SymbolKind::Policy, use.Name, contextOf(cap.Meta.ContextName), use.Span, false);
  if (!r.Found || r.Symbol == nullptr) return nullptr;
  const auto it = policies.find(pairKey(r.Symbol->FQNContext, r.Symbol->FQNLast));
  return it == policies.end() ? nullptr : it->second;
}

void compiler::recordPolicyAttachment(const ast::CapabilityDecl& cap, const ast::PolicyUse& use) {
  const ast::PolicyDecl* policy = resolvePolicyUse(cap, use);
  if (policy == nullptr) return;
  policyAttachments[symbolIdentity(contextOf(policy->Meta.ContextName), policy->Name)].push_back(
      {std::string(cap.Name), std::string(use.TargetKind), std::string(policyTargetName(cap, use))});
}

void compiler::applyPolicyAttachments(ir::ProgramIR& out) {
  if (!out.Policies) return;
  for (auto& r : *out.Policies) {
    const std::string key = r.ID.substr(r.ID.find(':') + 1);
    const auto it = policyAttachments.find(key);
    if (it == policyAttachments.end() || it->second.empty()) continue;
    r.AttachmentPoints = it->second;
    sortByJoinedKey<3>(r.AttachmentPoints, [](const ir::PolicyAttachmentIR& a) {
      return std::array<std::string_view, 3>{a.Capability, a.TargetKind, a.TargetName};
    });
    std::vector<ir::DerivedObligationIR> targeted;
    for (const auto& c : r.Concerns) {
      for (const auto& a : r.AttachmentPoints) {
        targeted.push_back({c.Name, std::string(obligationName(c.Name)), a.TargetKind, a.TargetName});
      }
    }
    if (!targeted.empty()) r.DerivedObligations = std::move(targeted);
  }
}

policyUseIndex compiler::indexPolicyUses(const ast::CapabilityDecl& cap) {
  policyUseIndex index;
  index.Uses.reserve(cap.Policies.size());
  for (const auto& use : cap.Policies) {
    if (const ast::PolicyDecl* policy = resolvePolicyUse(cap, use)) {
      index.Uses.push_back({{use.TargetKind, policyTargetName(cap, use)}, &use, policy});
    }
  }
  std::stable_sort(index.Uses.begin(), index.Uses.end(), [](const policyUseIndex::use& a, const policyUseIndex::use& b) {
    return a.Target.Kind != b.Target.Kind ? a.Target.Kind < b.Target.Kind : a.Target.Symbol < b.Target.Symbol;
  });
  return index;
}

std::vector<attachedPolicyConcern> attachedPolicyConcerns(const policyUseIndex& uses, std::string_view capability,
                                                          policyTarget target) {
  auto before = [](policyTarget a, policyTarget b) { return a.Kind != b.Kind ? a.Kind < b.Kind : a.Symbol < b.Symbol; };
  const auto first = std::lower_bound(uses.Uses.begin(), uses.Uses.end(), target,
                                      [&](const policyUseIndex::use& u, policyTarget t) { return before(u.Target, t); });
  const auto last = std::upper_bound(first, uses.Uses.end(), target,
                                     [&](policyTarget t, const policyUseIndex::use& u) { return before(t, u.Target); });
  std::vector<attachedPolicyConcern> out;
  for (auto u = first; u != last; ++u) {
    for (const auto& c : policyConcerns(*u->Policy)) out.push_back({u->Policy, u->Use, &c, capability, target});
  }
  sortByJoinedKey<2>(out, [](const attachedPolicyConcern& a) {
    return std::array<std::string_view, 2>{a.Policy->Name, a.Concern->Name};
  });
  return out;
}

std::vector<attachedPolicyConcern> compiler::attachedPolicyConcerns(const ast::CapabilityDecl& cap,
                                                                    std::string_view kind, std::string_view symbol) {
  return kiv::compiler::attachedPolicyConcerns(indexPolicyUses(cap), cap.Name, policyTarget{kind, symbol});
}

std::vector<std::string_view> policyEventTargets(const ast::CapabilityDecl& cap) {
  std::vector<std::string_view> out;
  for (const auto& u : cap.Policies) {
    if (u.TargetKind == kEvent && !u.TargetName.empty()) out.push_back(u.TargetName);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// --- one envelope ----------------------------------------------------------------

effectiveConcern newEffectiveConcern(const attachedPolicyConcern& a, std::string_view mode) {
  effectiveConcern c;
  c.Name = a.Concern->Name;
  c.Family = policyConcernFamily(*a.Policy, *a.Concern);
  c.Mode = mode;
  c.Parameters = {a.Concern};
  c.SourcePolicies = {a.Policy->Name};
  return c;
}

std::unique_ptr<envelopeDraft> deriveEnvelope(const policyUseIndex& uses, std::string_view capability,
                                              policyTarget target, const envelopeDraft* parent, bool gatherFindings) {
  auto e = std::make_unique<envelopeDraft>();
  e->Target = target;
  e->Parent = parent;
  const std::vector<attachedPolicyConcern> attached = attachedPolicyConcerns(uses, capability, target);

  // Inheritance: every concern of the parent but the target-local ones,
  // shared until this target changes it.
  if (parent) {
    e->Concerns.reserve(parent->Concerns.size() + attached.size());
    for (const auto& c : parent->Concerns) {
      if (c.Concern->Mode != compositionTargetLocal) e->Concerns.push_back({c.Concern, true});
    }
  }
  // Concerns looked up by name; a hash index only for long lists.
  std::unordered_map<std::string_view, size_t> byName;
  const bool hashed = e->Concerns.size() + attached.size() > 16;
  if (hashed) {
    for (size_t i = 0; i < e->Concerns.size(); ++i) byName.emplace(e->Concerns[i].Concern->Name, i);
  }
  auto inForce = [&](std::string_view name) -> envelopeDraft::entry* {
    if (hashed) {
      const auto it = byName.find(name);
      return it == byName.end() ? nullptr : &e->Concerns[it->second];
    }
    for (auto& c : e->Concerns) {
      if (c.Concern->Name == name) return &c;
    }
    return nullptr;
  };
  auto own = [&](effectiveConcern c) {
    e->Own.push_back(std::make_unique<effectiveConcern>(std::move(c)));
    return e->Own.back().get();
  };
  std::vector<policyFinding>* findings = gatherFindings ? &e->Findings : nullptr;

  e->SourceLocations.reserve(attached.size());
  e->Results.reserve(attached.size());
  std::vector<std::string_view> applied;
  for (const auto& a : attached) {
    if (!a.Policy->Name.empty()) applied.push_back(a.Policy->Name);
    e->SourceLocations.push_back(a.Use->Span);
    effectiveConcern next = newEffectiveConcern(a, concernComposition(a.Concern->Name));
    envelopeDraft::entry* current = inForce(next.Name);
    if (current == nullptr) {
      e->Results.push_back({next.Name, next.Mode, "applied", next.SourcePolicies});
      if (hashed) byName.emplace(next.Name, e->Concerns.size());
      e->Concerns.push_back({own(std::move(next)), false});
      continue;
    }
    // A shared concern is composed as this target sees it: inherited from
    // the parent.
    const effectiveConcern* held = current->Concern;
    std::unique_ptr<effectiveConcern> copy;
    if (current->Shared) {
      copy = std::make_unique<effectiveConcern>(*held);
      copy->InheritedFrom = parent->Target;
      held = copy.get();
    }
    compositionOutcome composed = composeEffectiveConcern(*held, next, a, target, parent != nullptr, findings);
    if (!composed.Code.empty()) {
      if (findings) findings->push_back({true, composed.Code, composed.Message, a.Concern->Span, a.Policy->Name});
      e->Conflicts.push_back({next.Name, composed.Result.SourcePolicies, std::move(composed.Message)});
      e->Results.push_back(std::move(composed.Result));
      continue;
    }
    *current = {own(mergeEffectiveConcern(*held, next, composed.Result, target)), false};
    e->Results.push_back(std::move(composed.Result));
  }

  std::stable_sort(e->Concerns.begin(), e->Concerns.end(),
                   [](const envelopeDraft::entry& a, const envelopeDraft::entry& b) {
                     return a.Concern->Name < b.Concern->Name;
                   });
  for (const auto& c : e->Concerns) {
    for (const auto& p : c.Concern->SourcePolicies) {
      if (!p.empty()) applied.push_back(p);
    }
  }
  std::sort(applied.begin(), applied.end());
  applied.erase(std::unique(applied.begin(), applied.end()), applied.end());
  e->AppliedPolicies = std::move(applied);

  if (gatherFindings) validateEnvelopeCompatibility(*e);
  return e;
}

// --- all envelopes of a capability ------------------------------------------------

capabilityEnvelopes compiler::deriveEnvelopes(const ast::CapabilityDecl& cap, bool gatherFindings) {
  capabilityEnvelopes out;
  const policyUseIndex uses = indexPolicyUses(cap);
  auto derive = [&](policyTarget target, const envelopeDraft* parent) {
    const auto index = static_cast<uint32_t>(out.Envelopes.size());
    out.Order.push_back(index);
    out.Envelopes.push_back(deriveEnvelope(uses, cap.Name, target, parent, gatherFindings));
    out.Envelopes.back()->Index = index;
  };
  derive({kCapability, cap.Name}, nullptr);
  const envelopeDraft* root = out.Envelopes.front().get();
  // Repeated targets share one envelope.
  auto each = [&](std::string_view kind, const auto& list, auto name) {
    seenTargets seen(list.size());
    for (const auto& item : list) {
      const int64_t known = seen.findOrAdd(name(item), static_cast<uint32_t>(out.Envelopes.size()));
      if (known >= 0) {
        out.Order.push_back(static_cast<uint32_t>(known));
      } else {
        derive({kind, name(item)}, root);
      }
    }
  };
  each(kEffect, cap.Effects, [](const ast::EffectUse& u) { return u.Name; });
  each(kOutcome, cap.Outcomes, [](const ast::OutcomeDecl& o) { return o.Name; });
  for (const std::string_view ev : policyEventTargets(cap)) derive({kEvent, ev}, root);
  if (cap.Lifecycle) derive({kLifecycle, cap.Name}, root);
  applyPolicyCausation(cap, out, gatherFindings);
  return out;
}

void compiler::checkEffectivePolicies() {
  auto report = [&](const policyFinding& f) {
    if (f.Error) {
      error(f.Code, f.Message, f.Pos, f.Node);
    } else {
      warning(f.Code, f.Message, f.Pos, f.Node);
    }
  };
  for (const auto& cap : program.Capabilities) {
    const capabilityEnvelopes envelopes = deriveEnvelopes(cap, true);
    for (const uint32_t i : envelopes.Order) {
      for (const auto& f : envelopes.Envelopes[i]->Findings) report(f);
    }
    for (const auto& f : envelopes.CausationFindings) report(f);
  }
}

std::vector<ir::EffectivePolicyIR> compiler::deriveCapabilityEffectivePolicies(const ast::CapabilityDecl& cap) {
  const capabilityEnvelopes envelopes = deriveEnvelopes(cap, false);
  std::vector<ir::EffectivePolicyIR> out;
  out.reserve(envelopes.Order.size());
  std::vector<int64_t> written(envelopes.Envelopes.size(), -1);
  for (const uint32_t i : envelopes.Order) {
    if (written[i] >= 0) {
      out.push_back(out[static_cast<size_t>(written[i])]);
    } else {
      written[i] = static_cast<int64_t>(out.size());
      out.push_back(envelopeIR(cap.Name, *envelopes.Envelopes[i], program));
    }
  }
  sortEffectivePolicyIR(out);
  return out;
}

// --- records -----------------------------------------------------------------------

ir::EffectiveConcernIR effectiveConcernIR(const effectiveConcern& c, policyTarget target, policyTarget inheritedFrom) {
  ir::EffectiveConcernIR out;
  out.Name = std::string(c.Name);
  out.Family = std::string(c.Family);
  out.TargetKind = std::string(target.Kind);
  out.TargetSymbol = std::string(target.Symbol);
  out.SourcePolicies = texts(c.SourcePolicies);
  for (const ast::ConcernDecl* d : c.Parameters) {
    for (const auto& p : d->Parameters) {
      out.EffectiveParameters.push_back({std::string(p.Name), texts(p.Values)});
    }
  }
  out.CompositionMode = std::string(c.Mode);
  out.InheritedFrom = targetText(inheritedFrom);
  out.NarrowedFrom = std::string(c.NarrowedFrom);
  return out;
}

ir::EffectivePolicyIR envelopeIR(std::string_view capability, const envelopeDraft& e, const ast::Program& program) {
  ir::EffectivePolicyIR out;
  const std::string kind(e.Target.Kind);
  const std::string symbol(e.Target.Symbol);
  out.ID.reserve(17 + capability.size() + kind.size() + symbol.size() + 2);
  out.ID.append("effective_policy:").append(capability).append(".").append(kind).append(".").append(symbol);
  out.TargetKind = kind;
  out.TargetSymbol = symbol;
  out.ContainingCapability = std::string(capability);
  out.AppliedPolicies = texts(e.AppliedPolicies);
  out.EffectiveConcerns.reserve(e.Concerns.size());
  for (const auto& c : e.Concerns) {
    out.EffectiveConcerns.push_back(effectiveConcernIR(*c.Concern, e.Target, e.inheritedFrom(c)));
    auto rows = policyObligations(out.EffectiveConcerns.back());
    for (auto& r : rows) out.Obligations.push_back(std::move(r));
  }
  out.CompositionResults.reserve(e.Results.size());
  for (const auto& r : e.Results) {
    out.CompositionResults.push_back({std::string(r.Concern), kind, symbol, std::string(r.Mode),
                                      texts(r.SourcePolicies), std::string(r.Result), {}});
  }
  for (const auto& c : e.Conflicts) {
    out.Conflicts.push_back({std::string(c.Concern), kind, symbol, texts(c.Policies), c.Reason});
  }
  for (const auto& c : e.Causations) {
    out.Causations.push_back({std::string(c.Branch->SourceName), std::string(c.Concern), std::string(c.State),
                              std::string(c.Branch->Outcome), kind, symbol, program.span(c.Branch->Span)});
  }
  out.Portability = "portable";
  out.SourceLocations.reserve(e.SourceLocations.size());
  for (const auto& pos : e.SourceLocations) out.SourceLocations.push_back(program.span(pos));
  sortEnvelope(out);
  return out;
}

void sortEnvelope(ir::EffectivePolicyIR& e) {
  std::sort(e.AppliedPolicies.begin(), e.AppliedPolicies.end());
  std::stable_sort(e.EffectiveConcerns.begin(), e.EffectiveConcerns.end(),
                   [](const ir::EffectiveConcernIR& a, const ir::EffectiveConcernIR& b) { return a.Name < b.Name; });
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

// Concerns of a policy are defined with the policy checks.
const std::vector<ast::ConcernDecl>& policyConcerns(const ast::PolicyDecl& policy) { return policy.Concerns; }

std::string_view policyConcernFamily(const ast::PolicyDecl& policy, const ast::ConcernDecl& concern) {
  if (!concern.Family.empty()) return concern.Family;
  if (concern.Name == "confidence" || isConfidencePolicy(policy)) return "confidence";
  return policy.Family;
}

}  // namespace kiv::compiler
