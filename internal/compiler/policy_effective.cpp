// Policy attachments and effective-policy envelopes: where each policy is
// applied, and which concerns are in force at each target of a capability.
//
// The envelopes of a capability are derived into the compact drafts of
// policy_effective.h: concerns in force point into the syntax tree, a child shares
// the concerns it inherits unchanged with its parent, and texts are written
// only when the IR pass turns a draft into its record.
#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>

#include "internal/compiler/policy_effective.h"

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"

namespace kiv::compiler {
namespace {

// Renders kind, colon and symbol using ast::word for the kind; an empty target gives an empty
// string rather than a lone colon.
std::string targetText(policyTarget t) {
  if (t.empty()) return {};
  const std::string_view kind = ast::word(t.Kind);
  std::string out;
  out.reserve(kind.size() + 1 + t.Symbol.size());
  out.append(kind).push_back(':');
  out.append(t.Symbol);
  return out;
}

// Copies the views into owned strings so the IR records do not point into the syntax tree.
std::vector<std::string> texts(std::span<const std::string_view> values) {
  return std::vector<std::string>(values.begin(), values.end());
}

// Remembers the envelope of each target symbol of one kind; a hash map only
// once there are many.
class seenTargets {
 public:
  // The mode is fixed at construction from the expected count: a linear list for up to 16 items, a
  // hash map above that.
  explicit seenTargets(size_t expected) : hashed_(expected > 16) {}
  // The envelope already derived for `symbol`, or -1 after recording `next`.
  int64_t findOrAdd(std::string_view symbol, uint32_t next) {
    if (hashed_) {
      auto [it, fresh] = map_.try_emplace(symbol, next);
      return fresh ? int64_t{-1} : int64_t{it->second};
    }
    // Returns the index recorded with the first occurrence, so a repeated symbol maps to the
    // envelope derived the first time.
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

const envelopeDraft::entry* envelopeDraft::find(concernId concern) const {
  // Linear scan by id; the first entry with that concern wins.
  for (const auto& e : Concerns) {
    if (e.Concern->Id == concern) return &e;
  }
  return nullptr;
}

// --- attachments -----------------------------------------------------------------

policyUseIndex indexPolicyUses(const SymbolTable& t, derivationCache& cache, const ast::CapabilityDecl& cap,
                               Journal& journal) {
  policyUseIndex index;
  index.Uses.reserve(cap.Policies.size());
  for (const auto& use : cap.Policies) {
    // Uses that resolve to no policy are skipped; the resolution is recorded into the journal.
    const ast::PolicyDecl* policy = policyOfUse(t, cap, use, journal);
    if (policy == nullptr) continue;
    index.Uses.push_back(
        {{use.Target, policyTargetName(cap, use)}, &use, policy, cache.concernsInAttachOrder(*policy)});
  }
  // Orders by target kind and then symbol. The sort is stable, so uses of one target keep
  // declaration order, which attachedPolicyConcerns needs when it reads a target's run.
  std::stable_sort(index.Uses.begin(), index.Uses.end(), [](const policyUseIndex::use& a, const policyUseIndex::use& b) {
    return a.Target.Kind != b.Target.Kind ? a.Target.Kind < b.Target.Kind : a.Target.Symbol < b.Target.Symbol;
  });
  return index;
}

std::vector<attachedPolicyConcern> attachedPolicyConcerns(const policyUseIndex& uses, std::string_view capability,
                                                          policyTarget target) {
  auto before = [](policyTarget a, policyTarget b) { return a.Kind != b.Kind ? a.Kind < b.Kind : a.Symbol < b.Symbol; };
  // The binary searches need the same kind-then-symbol order that indexPolicyUses sorted by.
  // first..last is the run of uses for exactly this target and is empty when none attach.
  const auto first = std::lower_bound(uses.Uses.begin(), uses.Uses.end(), target,
                                      [&](const policyUseIndex::use& u, policyTarget t) { return before(u.Target, t); });
  const auto last = std::upper_bound(first, uses.Uses.end(), target,
                                     [&](policyTarget t, const policyUseIndex::use& u) { return before(t, u.Target); });
  // Each use's concerns come in order already; only the concerns of
  // several uses need sorting together (stably, so equal keys keep the
  // order of the uses).
  std::vector<attachedPolicyConcern> out;
  for (auto u = first; u != last; ++u) {
    // The records point into the index and the syntax tree, so they are only valid while both are
    // alive.
    for (const ast::ConcernDecl* c : u->Concerns) out.push_back({u->Policy, u->Use, c, capability, target});
  }
  if (last - first > 1) {
    sortByJoinedKey<2>(out, [](const attachedPolicyConcern& a) {
      return std::array<std::string_view, 2>{a.Policy->Name, a.Concern->Name};
    });
  }
  return out;
}

std::vector<std::string_view> policyEventTargets(const ast::CapabilityDecl& cap) {
  std::vector<std::string_view> out;
  for (const auto& u : cap.Policies) {
    // Only event uses that name an event are kept; sorting and removing duplicates gives each
    // event one envelope, in byte order, however many uses name it.
    if (u.Target == ast::RefKind::Event && !u.TargetName.empty()) out.push_back(u.TargetName);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// --- one envelope ----------------------------------------------------------------

effectiveConcern newEffectiveConcern(const attachedPolicyConcern& a) {
  effectiveConcern c;
  c.Name = a.Concern->Name;
  c.Id = concernIdOf(c.Name);
  c.Family = policyConcernFamily(*a.Policy, *a.Concern, c.Id);
  const concernSpec* spec = concernSpecOf(c.Id);
  // A name with no table row gets the conflict mode.
  c.Mode = spec != nullptr ? spec->composition : compositionConflict;
  // Parameters and SourcePolicies start with only this attachment's concern and policy.
  c.Parameters = {a.Concern};
  c.SourcePolicies = {a.Policy->Name};
  return c;
}

namespace {

// Builds one envelope: the concerns the parent passes on, then each
// attachment of the target composed onto what is in force.
class envelopeBuilder {
 public:
  envelopeBuilder(policyTarget target, const envelopeDraft* parent, size_t attachments, bool checking)
      : e_(std::make_unique<envelopeDraft>()), checking_(checking) {
    e_->Target = target;
    e_->Parent = parent;
    // Runs first so the inherited entries exist before the hash index is decided.
    inherit(attachments);
    // own() hands out pointers to Own.back(), and each attach calls own at most once. Reserving
    // one slot per attachment therefore keeps Own from reallocating and keeps every entry pointer
    // valid.
    e_->Own.reserve(attachments);
    // Records are built only outside checking, so they are reserved only then.
    if (!checking_) {
      e_->SourceLocations.reserve(attachments);
      e_->Results.reserve(attachments);
    }
  }

  void attach(const attachedPolicyConcern& a);
  std::unique_ptr<envelopeDraft> finish();

 private:
  // Every concern of the parent but the target-local ones, shared until this
  // target changes it.
  void inherit(size_t attachments) {
    if (const envelopeDraft* parent = e_->Parent) {
      e_->Concerns.reserve(parent->Concerns.size() + attachments);
      for (const auto& c : parent->Concerns) {
        // Inherited entries get a null owned pointer, which marks them as shared with the parent.
        if (c.Concern->Mode != compositionTargetLocal) e_->Concerns.push_back({c.Concern, nullptr});
      }
    }
    // Concerns are looked up by name; a hash index only for long lists.
    hashed_ = e_->Concerns.size() + attachments > 16;
    if (hashed_) {
      for (size_t i = 0; i < e_->Concerns.size(); ++i) byName_.emplace(e_->Concerns[i].Concern->Name, i);
    }
  }

  envelopeDraft::entry* inForce(std::string_view name) {
    if (hashed_) {
      const auto it = byName_.find(name);
      return it == byName_.end() ? nullptr : &e_->Concerns[it->second];
    }
    for (auto& c : e_->Concerns) {
      if (c.Concern->Name == name) return &c;
    }
    return nullptr;
  }

  envelopeDraft::entry own(effectiveConcern c) {
    // Depends on the capacity reserved in the constructor; beyond it, earlier entry pointers would
    // dangle.
    e_->Own.push_back(std::move(c));
    return envelopeDraft::entry{&e_->Own.back(), &e_->Own.back()};
  }

  std::unique_ptr<envelopeDraft> e_;
  bool checking_;
  bool hashed_ = false;
  std::unordered_map<std::string_view, size_t> byName_;
  std::vector<std::string_view> applied_;
};

void envelopeBuilder::attach(const attachedPolicyConcern& a) {
  envelopeDraft& e = *e_;
  // The name is collected before composing, so a policy whose concern is rejected still counts as
  // applied.
  if (!a.Policy->Name.empty()) applied_.push_back(a.Policy->Name);
  if (!checking_) e.SourceLocations.push_back(a.Use->Span);
  effectiveConcern next = newEffectiveConcern(a);
  envelopeDraft::entry* current = inForce(next.Name);
  if (current == nullptr) {
    if (!checking_) {
      e.Results.push_back({next.Name, next.Mode, "applied", {next.SourcePolicies.begin(), next.SourcePolicies.end()}});
    }
    // The new entry's position is the current size, registered before the push.
    if (hashed_) byName_.emplace(next.Name, e.Concerns.size());
    e.Concerns.push_back(own(std::move(next)));
    return;
  }
  // Findings are gathered only while checking.
  std::vector<policyFinding>* findings = checking_ ? &e.Findings : nullptr;
  const effectiveConcern& held = *current->Concern;
  compositionOutcome composed =
      composeEffectiveConcern(held, e.inheritedFrom(*current), next, a, e.Target, e.Parent != nullptr, findings);
  if (!checking_) e.Results.push_back(composed.Result);
  // On rejection the concern in force is left exactly as it was.
  if (composed.Rejection) {
    if (findings) findings->push_back({*composed.Rejection, composed.Message, a.Concern->Span, a.Policy->Name});
    if (!checking_) {
      e.Conflicts.push_back({next.Name, std::move(composed.Result.SourcePolicies), std::move(composed.Message)});
    }
    return;
  }
  // Restating the concern in force under a policy it already lists changes
  // nothing.
  if (composed.Result.Result == "redundant" &&
      std::binary_search(held.SourcePolicies.begin(), held.SourcePolicies.end(), a.Policy->Name)) {
    return;
  }
  // A shared concern is copied here, as this target sees it, once this
  // target changes it.
  if (current->shared()) {
    effectiveConcern copy = held;
    copy.InheritedFrom = e.Parent->Target;
    *current = own(mergeEffectiveConcern(std::move(copy), next, composed.Result, e.Target));
  } else {
    *current->Owned = mergeEffectiveConcern(std::move(*current->Owned), next, composed.Result, e.Target);
  }
}

std::unique_ptr<envelopeDraft> envelopeBuilder::finish() {
  envelopeDraft& e = *e_;
  // Stable by name, so the order of entries with equal names is kept.
  std::stable_sort(e.Concerns.begin(), e.Concerns.end(),
                   [](const envelopeDraft::entry& a, const envelopeDraft::entry& b) {
                     return a.Concern->Name < b.Concern->Name;
                   });
  // Adds every source policy of each concern in force, inherited ones included, before sorting and
  // removing duplicates.
  for (const auto& c : e.Concerns) {
    for (const auto& p : c.Concern->SourcePolicies) {
      if (!p.empty()) applied_.push_back(p);
    }
  }
  std::sort(applied_.begin(), applied_.end());
  applied_.erase(std::unique(applied_.begin(), applied_.end()), applied_.end());
  e.AppliedPolicies = std::move(applied_);
  // Validation runs on the sorted, final list and only while checking.
  if (checking_) validateEnvelopeCompatibility(e);
  // Moves the draft out, so finish is called once per builder.
  return std::move(e_);
}

}  // namespace

std::unique_ptr<envelopeDraft> deriveEnvelope(const policyUseIndex& uses, std::string_view capability,
                                              policyTarget target, const envelopeDraft* parent, bool checking) {
  const std::vector<attachedPolicyConcern> attached = attachedPolicyConcerns(uses, capability, target);
  // One builder per target; each attachment is composed in the order attachedPolicyConcerns
  // returns.
  envelopeBuilder b(target, parent, attached.size(), checking);
  for (const auto& a : attached) b.attach(a);
  return b.finish();
}

// --- all envelopes of a capability ------------------------------------------------

capabilityEnvelopes deriveEnvelopes(const SymbolTable& t, derivationCache& cache, const ast::CapabilityDecl& cap,
                                    bool checking, Journal& journal) {
  capabilityEnvelopes out;
  const policyUseIndex uses = indexPolicyUses(t, cache, cap, journal);
  auto derive = [&](policyTarget target, const envelopeDraft* parent) {
    const auto index = static_cast<uint32_t>(out.Envelopes.size());
    // Order gets one index per target occurrence, while Envelopes gets one draft per distinct
    // target; Index ties a draft back to its slot.
    out.Order.push_back(index);
    out.Envelopes.push_back(deriveEnvelope(uses, cap.Name, target, parent, checking));
    out.Envelopes.back()->Index = index;
  };
  derive({ast::RefKind::Capability, cap.Name}, nullptr);
  // The root stays valid as Envelopes grows because the vector holds unique_ptrs. Every other
  // envelope uses it as parent, so inheritance is one level deep.
  const envelopeDraft* root = out.Envelopes.front().get();
  // Repeated targets share one envelope.
  auto each = [&](ast::RefKind kind, const auto& list, auto name) {
    seenTargets seen(list.size());
    for (const auto& item : list) {
      // The proposed index is the current size, which is exactly the index derive assigns next.
      const int64_t known = seen.findOrAdd(name(item), static_cast<uint32_t>(out.Envelopes.size()));
      if (known >= 0) {
        out.Order.push_back(static_cast<uint32_t>(known));
      } else {
        derive({kind, name(item)}, root);
      }
    }
  };
  // Effects and outcomes are deduplicated separately per kind, each with its own seenTargets.
  each(ast::RefKind::Effect, cap.Effects, [](const ast::EffectUse& u) { return u.Name; });
  each(ast::RefKind::Outcome, cap.Outcomes, [](const ast::OutcomeDecl& o) { return o.Name; });
  for (const std::string_view ev : policyEventTargets(cap)) derive({ast::RefKind::Event, ev}, root);
  // The lifecycle envelope uses the capability's name as its symbol and exists only when the
  // capability declares a lifecycle.
  if (cap.Lifecycle) derive({ast::RefKind::Lifecycle, cap.Name}, root);
  // Causation is applied after every envelope exists.
  applyPolicyCausation(t, cap, out, checking, journal);
  return out;
}

void Checker::checkEffectivePolicies() {
  auto report = [&](const policyFinding& f) {
    bag_.ReportMessage(f.Kind, f.Pos, f.Node, f.Message);
  };
  for (const auto& cap : t.program.Capabilities) {
    Journal journal;
    const capabilityEnvelopes envelopes = deriveEnvelopes(t, cache_, cap, true, journal);
    // The lookups recorded while deriving are applied before the findings are reported.
    apply(journal);
    for (const uint32_t i : envelopes.Order) {
      // Iterating Order means an envelope shared by repeated targets has its findings reported
      // once per occurrence.
      for (const auto& f : envelopes.Envelopes[i]->Findings) report(f);
    }
    // Causation findings are reported after all envelope findings.
    for (const auto& f : envelopes.CausationFindings) report(f);
  }
}

std::vector<ir::EffectivePolicyIR> IRBuilder::envelopesInTargetOrder(const ast::CapabilityDecl& cap) {
  Journal dropped;  // the checks have recorded the lookups
  const capabilityEnvelopes envelopes = deriveEnvelopes(t, cache_, cap, false, dropped);
  std::vector<ir::EffectivePolicyIR> out;
  out.reserve(envelopes.Order.size());
  // Maps each draft to its first record so a repeated target gets a copy instead of a second
  // rendering; -1 means not yet written.
  std::vector<int64_t> written(envelopes.Envelopes.size(), -1);
  for (const uint32_t i : envelopes.Order) {
    if (written[i] >= 0) {
      out.push_back(out[static_cast<size_t>(written[i])]);
    } else {
      written[i] = static_cast<int64_t>(out.size());
      out.push_back(envelopeIR(cap.Name, *envelopes.Envelopes[i], t.program));
    }
  }
  return out;
}

// --- records -----------------------------------------------------------------------

ir::EffectiveConcernIR effectiveConcernIR(const effectiveConcern& c, policyTarget target, policyTarget inheritedFrom) {
  ir::EffectiveConcernIR out;
  out.Name = std::string(c.Name);
  out.Family = std::string(c.Family);
  out.TargetKind = std::string(ast::word(target.Kind));
  out.TargetSymbol = std::string(target.Symbol);
  out.SourcePolicies = texts(c.SourcePolicies);
  size_t parameters = 0;
  // Flattens the parameters of each contributing declaration in order, keeping duplicates.
  for (const ast::ConcernDecl* d : c.Parameters) parameters += d->Parameters.size();
  out.EffectiveParameters.reserve(parameters);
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
  const std::string kind(ast::word(e.Target.Kind));
  const std::string symbol(e.Target.Symbol);
  // 17 is the length of the prefix and 2 the two dots. Capability pay with an effect target charge
  // gives "effective_policy:pay." followed by the kind's word, ".charge".
  out.ID.reserve(17 + capability.size() + kind.size() + symbol.size() + 2);
  out.ID.append("effective_policy:").append(capability).append(".").append(kind).append(".").append(symbol);
  out.TargetKind = kind;
  out.TargetSymbol = symbol;
  out.ContainingCapability = std::string(capability);
  out.AppliedPolicies = texts(e.AppliedPolicies);
  out.EffectiveConcerns.reserve(e.Concerns.size());
  size_t rows = 0;
  // One obligation per source policy is only a reservation estimate; policyObligations decides the
  // actual rows.
  for (const auto& c : e.Concerns) rows += c.Concern->SourcePolicies.size();
  out.Obligations.reserve(rows);
  for (const auto& c : e.Concerns) {
    out.EffectiveConcerns.push_back(effectiveConcernIR(*c.Concern, e.Target, e.inheritedFrom(c)));
    for (auto& r : policyObligations(out.EffectiveConcerns.back(), c.Concern->Id)) {
      out.Obligations.push_back(std::move(r));
    }
  }
  out.CompositionResults.reserve(e.Results.size());
  for (const auto& r : e.Results) {
    out.CompositionResults.push_back({std::string(r.Concern), kind, symbol, std::string(r.Mode),
                                      texts(r.SourcePolicies), std::string(r.Result), {}});
  }
  out.Conflicts.reserve(e.Conflicts.size());
  out.Causations.reserve(e.Causations.size());
  for (const auto& c : e.Conflicts) {
    out.Conflicts.push_back({std::string(c.Concern), kind, symbol, texts(c.Policies), c.Reason});
  }
  for (const auto& c : e.Causations) {
    out.Causations.push_back({std::string(c.Branch->SourceName), std::string(c.Concern), std::string(c.State),
                              std::string(c.Branch->Outcome), kind, symbol, program.span(c.Branch->Span)});
  }
  // Every record is marked portable.
  out.Portability = "portable";
  out.SourceLocations.reserve(e.SourceLocations.size());
  for (const auto& pos : e.SourceLocations) out.SourceLocations.push_back(program.span(pos));
  // Sorted last, so the push order above is not the final order.
  sortEnvelope(out);
  return out;
}

}  // namespace kiv::compiler
