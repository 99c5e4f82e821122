// What the envelopes of a capability carry beyond the concerns in force: the
// obligations each concern places on the compiler, the run time,
// observability and verification, and the when-branches through which a
// policy's state causes an outcome.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "internal/compiler/policy_effective.h"

namespace kiv::compiler {
namespace {

using texts = std::initializer_list<std::string_view>;

// Holds one concern's fixed obligation texts for each of the four audiences. They stay string
// views into literals until `strings` copies them into an obligation record.
struct obligationLists {
  texts Compiler, Runtime, Observability, Verification;
};

// Picks the obligation lists for a concern. Each set is a function-local static built on the first
// call. Any concern without its own set, `Other` included, gets the generic lists. Those share
// their first three lists with fallback's and differ only in what verification must test.
const obligationLists& obligationsOf(concernId concern) {
  static const obligationLists retry{
      {"validate retry target", "validate attempts", "validate idempotency compatibility",
       "validate retry exhaustion causation if declared"},
      {"retry declared retryable resolution paths", "stop after configured attempts", "surface final resolution"},
      {"emit attempt count", "emit retry exhaustion", "correlate all attempts"},
      {"test success after retry", "test retry exhaustion", "test non-retryable failure does not retry"}};
  static const obligationLists timeout{
      {"validate duration", "validate timeout composition", "validate timeout causation if declared"},
      {"enforce timeout at target boundary", "preserve explicit outcome behavior"},
      {"emit timeout occurrence", "emit elapsed duration", "correlate timeout to target boundary"},
      {"test successful execution within timeout", "test timeout path", "test timeout causation if declared"}};
  static const obligationLists authorization{
      {"validate attachment target", "validate authorization concern", "validate denial causation if declared"},
      {"evaluate authorization before protected behavior progresses", "surface denial as policy resolution"},
      {"emit policy decision", "emit actor/context correlation", "avoid leaking sensitive data"},
      {"test allowed path", "test denied path", "test denial causation if declared"}};
  static const obligationLists circuitBreaker{
      {"validate effect attachment", "validate opening threshold", "validate reset duration",
       "validate open-state causation if declared"},
      {"prevent repeated unhealthy dependency invocation", "surface open state"},
      {"emit circuit open signal", "emit blocked attempts", "emit reset timing"},
      {"test circuit opens after threshold", "test open circuit causation if declared",
       "test reset timing is represented"}};
  static const obligationLists fallback{
      {"validate policy concern", "validate effective policy composition"},
      {"surface policy resolution without implicit outcomes"},
      {"emit policy decision signal"},
      {"test fallback path is explicit", "test fallback does not silently select an outcome"}};
  static const obligationLists other{{"validate policy concern", "validate effective policy composition"},
                                     {"surface policy resolution without implicit outcomes"},
                                     {"emit policy decision signal"},
                                     {"test effective policy behavior"}};
  switch (concern) {
    case concernId::Retry: return retry;
    case concernId::Timeout: return timeout;
    case concernId::Authorization: return authorization;
    case concernId::CircuitBreaker: return circuitBreaker;
    case concernId::Fallback: return fallback;
    // Confidence, degradation, rate limit and every other concern not named above fall here too.
    default: return other;
  }
}

// Copies each text into an owned string, so the IR's obligations hold their own text rather than
// views into the static lists.
std::vector<std::string> strings(texts list) { return std::vector<std::string>(list.begin(), list.end()); }

// These two overloads let `insertSorted` insert by position into either container: by iterator for
// a vector, by index for a `smallList`.
template <class S>
void insertAt(std::vector<S>& items, size_t at, const S& v) {
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), v);
}
template <class S>
void insertAt(smallList<S>& items, size_t at, const S& v) {
  items.insert(at, v);
}

// Requires `items` to be sorted ascending. Each non-empty value goes in at its lower-bound
// position unless an equal value is already there, so the list stays sorted and free of
// duplicates. Repeats inside `more` collapse because later lookups see the earlier insert.
// Example: items {a, c} with more {c, b, ""} gives {a, b, c}.
template <class List, class S>
void insertSorted(List& items, std::span<const S> more) {
  for (const auto& n : more) {
    if (n.empty()) continue;
    const auto at = static_cast<size_t>(std::lower_bound(items.begin(), items.end(), n) - items.begin());
    if (at == items.size() || items[at] != n) insertAt(items, at, n);
  }
}

// An already sorted list, the empty one included, takes the sorted insert. Otherwise new non-empty
// values are appended after a linear search and the whole list is sorted afterwards. Either way
// the result comes out sorted.
template <class S>
void appendUnique(std::vector<S>& items, std::span<const S> more) {
  if (std::is_sorted(items.begin(), items.end())) {
    insertSorted(items, more);
    return;
  }
  for (const auto& n : more) {
    if (!n.empty() && std::find(items.begin(), items.end(), n) == items.end()) items.push_back(n);
  }
  std::sort(items.begin(), items.end());
}

}  // namespace

void appendUniqueMany(std::vector<std::string_view>& items, std::span<const std::string_view> more) {
  appendUnique(items, more);
}

void appendUniqueMany(std::vector<std::string>& items, std::span<const std::string> more) { appendUnique(items, more); }

// The caller must pass a list that is already sorted. Nothing here checks it.
void insertUniqueSorted(std::vector<std::string_view>& sorted, std::span<const std::string_view> more) {
  insertSorted(sorted, more);
}

void insertUniqueSorted(smallList<std::string_view>& sorted, std::span<const std::string_view> more) {
  insertSorted(sorted, more);
}

// Builds one obligation record per source policy of the concern, each with the concern's name,
// target kind and symbol and its own copy of the four lists. A concern with no source policies
// yields no records.
std::vector<ir::PolicyObligationIR> policyObligations(const ir::EffectiveConcernIR& concern, concernId id) {
  const obligationLists& lists = obligationsOf(id);
  std::vector<ir::PolicyObligationIR> out;
  out.reserve(concern.SourcePolicies.size());
  for (const auto& policy : concern.SourcePolicies) {
    out.push_back({policy, concern.Name, concern.TargetKind, concern.TargetSymbol, strings(lists.Compiler),
                   strings(lists.Runtime), strings(lists.Observability), strings(lists.Verification)});
  }
  return out;
}

// Maps the state a when-branch names to the concern able to produce it; for example `Exhausted`
// maps to `Retry` and `Fails` to `Confidence`. Any other word maps to `Other`, which
// `applyPolicyCausation` reports as an invalid state.
concernId stateConcern(ast::DecisionWord state) {
  switch (state) {
    case ast::DecisionWord::Open: return concernId::CircuitBreaker;
    case ast::DecisionWord::Fails: return concernId::Confidence;
    case ast::DecisionWord::Denies: return concernId::Authorization;
    case ast::DecisionWord::Degraded: return concernId::Degradation;
    case ast::DecisionWord::Exhausted: return concernId::Retry;
    case ast::DecisionWord::TimesOut: return concernId::Timeout;
    case ast::DecisionWord::FallbackUsed: return concernId::Fallback;
    default: return concernId::Other;
  }
}

// Searches the envelopes in the order given. It returns the first one whose entry for the
// producing concern lists the policy among its sources, together with that concern's name. `Other`
// or no match gives a default-constructed match.
stateConcernMatch policyStateConcern(concernId producer, std::string_view policy,
                                     std::span<const envelopeDraft* const> envelopes) {
  if (producer == concernId::Other) return {};
  for (const envelopeDraft* e : envelopes) {
    // Concern names are unique within an envelope.
    const envelopeDraft::entry* c = e->find(producer);
    if (c == nullptr) continue;
    const auto& sources = c->Concern->SourcePolicies;
    if (std::find(sources.begin(), sources.end(), policy) != sources.end()) return {c->Concern->Name, e, true};
  }
  return {};
}

// Walks the capability's when-branches and links each policy state a branch names to the envelope
// whose concern produces that state. When `checking` is false the same links are made but failures
// are skipped without a finding. That keeps the IR path from reporting twice what the checks
// already report.
void applyPolicyCausation(const SymbolTable& t, const ast::CapabilityDecl& cap, capabilityEnvelopes& envelopes,
                          bool checking, Journal& journal) {
  const CtxId ctx = t.contextOf(cap.Meta.ContextName);
  // Envelopes by the policies they apply, in derivation order; made on the
  // first branch that needs it.
  std::unordered_map<std::string_view, std::vector<const envelopeDraft*>> byPolicy;
  bool indexed = false;
  // Every failure ends only the current branch; the remaining branches are still examined.
  auto fail = [&](const ast::WhenBranch& b, diagnostic::Kind kind, std::string_view node,
                  std::initializer_list<std::string_view> args = {}) {
    if (checking) envelopes.CausationFindings.push_back({kind, diagnostic::messageOf(kind, args), b.Span, node});
  };
  for (const auto& b : cap.When) {
    // An otherwise branch names no policy state, so it never takes part.
    if (b.Otherwise) continue;
    const bool deciding = b.Verdict == ast::DecisionWord::Denied || b.Verdict == ast::DecisionWord::Denies ||
                          b.Verdict == ast::DecisionWord::Fails;
    // A branch that neither names a policy as its source nor carries a deciding verdict names no
    // policy state and is passed over.
    if (b.Source != ast::RefKind::Policy && !deciding) continue;
    const resolution r = journal.resolve(t, SymbolKind::Policy, b.SourceName, ctx, b.Span, false);
    if (!r.Found) {
      fail(b, diagnostic::Kind::SemPolicyCausationPolicyUnknown, b.SourceName, {"policy causation"});
      continue;
    }
    // Envelopes list policies by their declared names, so the branch's
    // policy is looked up by the name it was declared with, however the
    // branch spells it.
    const std::string_view declared = t.nameText(r.Symbol->Name);
    // Capabilities whose branches never reach this point skip building the index entirely.
    if (!indexed) {
      for (const auto& e : envelopes.Envelopes) {
        for (const std::string_view p : e->AppliedPolicies) byPolicy[p].push_back(e.get());
      }
      indexed = true;
    }
    const auto attached = byPolicy.find(declared);
    // The policy exists but no envelope of this capability applies it.
    if (attached == byPolicy.end()) {
      fail(b, diagnostic::Kind::SemPolicyCausationPolicyUnattached, b.SourceName);
      continue;
    }
    // A denied branch stands for the state denies.
    const bool denied = b.Verdict == ast::DecisionWord::Denied;
    const std::string_view state = denied ? ast::word(ast::DecisionWord::Denies) : b.Decision;
    const concernId producer = stateConcern(denied ? ast::DecisionWord::Denies : b.Verdict);
    // For example, a policy branch whose verdict maps to no concern is rejected here. A `Fails`
    // verdict passes, since it maps to `Confidence`.
    if (producer == concernId::Other) {
      fail(b, diagnostic::Kind::SemPolicyCausationStateInvalid, b.Decision);
      continue;
    }
    const stateConcernMatch match = policyStateConcern(producer, declared, attached->second);
    if (!match.Found) {
      fail(b, diagnostic::Kind::SemPolicyCausationConcernMissing, b.SourceName, {b.SourceName, b.Decision});
      continue;
    }
    // Envelopes of one identifier are one draft, so this reaches all of them.
    envelopes.Envelopes[match.Envelope->Index]->Causations.push_back({&b, match.Concern, state});
  }
}

}  // namespace kiv::compiler
