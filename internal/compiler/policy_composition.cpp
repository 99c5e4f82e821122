// Composition of a concern attached to a target with the concern of the same
// name already in force there, judged by the concerns' strength, and the
// check that a retry in force is backed by idempotency.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "internal/compiler/policy_effective.h"
#include "internal/platform/decimal.h"
#include "internal/compiler/policy_domain.h"
#include "internal/text/text.h"

namespace kiv::compiler {
namespace {

// These are the result words of a strength comparison, also stored as a composition's result.
constexpr std::string_view kEqual = "equal";
constexpr std::string_view kStronger = "stronger";
constexpr std::string_view kWeaker = "weaker";
constexpr std::string_view kIncomparable = "incomparable";

// The integer a word reads as, 0 when it does not read as one.
int64_t integerOrZero(std::string_view word) { return platform::readInt64(word).value_or(0); }

// Only a one-word value counts. Anything else becomes empty text, which ranks as -1 and reads as
// 0, so it is never comparable.
std::string_view singleWord(std::span<const ast::Text> words) { return words.size() == 1 ? words[0] : ast::Text(); }

// The rank of a word in an order of words, or -1 when it is not in it.
template <size_t N>
int rankIn(const std::array<std::string_view, N>& order, std::string_view word) {
  const auto it = std::find(order.begin(), order.end(), word);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

// Each order runs from weakest to strongest, since `ranked` treats a higher rank as stronger. For
// example, "forbidden" outranks "allowed" in the first order, but in the requirement order
// "required" is the strongest.
constexpr std::array<std::string_view, 2> kAllowedForbidden{"allowed", "forbidden"};
constexpr std::array<std::string_view, 4> kSensitivity{"none", "personal", "sensitive", "special_category"};
constexpr std::array<std::string_view, 4> kClassification{"public", "internal", "confidential", "restricted"};
constexpr std::array<std::string_view, 3> kRequirement{"forbidden", "allowed", "required"};

bool isOneOf(std::string_view s, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// The values compared for one concern: parent and child, whether they could
// be compared at all, and whether a lower value is the stronger one.
struct strengthValues {
  // Depending on the concern, `Parent` and `Child` hold milliseconds, counts or ranks; zero stands
  // for an unreadable value.
  durationMs Parent = 0;
  durationMs Child = 0;
  bool Comparable = false;
  bool LowerIsStronger = false;
};

// Uses ranks as values, comparable only when both words appear in the order. Example: in the
// requirement order, parent "allowed" is rank 1 and child "required" rank 2, so the child is
// stronger.
template <size_t N>
strengthValues ranked(const std::array<std::string_view, N>& order, std::span<const ast::Text> parent,
                      std::span<const ast::Text> child) {
  const int p = rankIn(order, singleWord(parent));
  const int c = rankIn(order, singleWord(child));
  return {durationMs(p < 0 ? 0 : p), durationMs(c < 0 ? 0 : c), p >= 0 && c >= 0, false};
}

// Fewer is stronger here. A count that is unreadable, zero or negative leaves the pair
// incomparable.
strengthValues positiveCounts(std::string_view parent, std::string_view child) {
  const int64_t p = integerOrZero(parent);
  const int64_t c = integerOrZero(child);
  return {durationMs(p > 0 ? p : 0), durationMs(c > 0 ? c : 0), p > 0 && c > 0, true};
}

strengthValues strengthOf(concernId concern, std::span<const ast::Text> p, std::span<const ast::Text> q) {
  switch (concern) {
    // Shorter is stronger. A duration that cannot be read gives 0, which makes the pair
    // incomparable.
    case concernId::Timeout:
    case concernId::Budget: {
      const durationMs a = durationMillis(p);
      const durationMs b = durationMillis(q);
      return {a, b, a >= 1 && b >= 1, true};
    }
    case concernId::Latency: {
      // Both values must be three words with the same first word and "under" second, and the third
      // must be a one-word duration. Example: "x under 200ms" against "x under 1s" compares 200
      // with 1000.
      if (p.size() != 3 || q.size() != 3 || p[0] != q[0] || p[1] != "under" || q[1] != "under") return {};
      const durationMs a = durationMillis(p.subspan(2));
      const durationMs b = durationMillis(q.subspan(2));
      return {a, b, a >= 1 && b >= 1, true};
    }
    case concernId::RateLimit:
      // Both values must be "N per unit" with the same unit; "100 per second" against "50 per
      // second" makes the child stronger.
      if (p.size() != 3 || q.size() != 3 || p[1] != "per" || q[1] != "per" || p[2] != q[2]) return {};
      return positiveCounts(p[0], q[0]);
    case concernId::Concurrency:
      return positiveCounts(singleWord(p), singleWord(q));
    case concernId::Queue:
    case concernId::Degradation:
      return ranked(kAllowedForbidden, p, q);
    case concernId::Sensitivity:
      return ranked(kSensitivity, p, q);
    case concernId::Classification:
      return ranked(kClassification, p, q);
    case concernId::Idempotency:
    case concernId::Authentication:
    case concernId::Encryption:
    case concernId::Masking:
    case concernId::Minimization:
    case concernId::Deletion:
      return ranked(kRequirement, p, q);
    default:
      // These concerns never compare by strength, so differing parameters always come out
      // incomparable.
      return {};  // retention, confidence and every other concern
  }
}

}  // namespace

// The number must read as a positive integer, and the unit must come from the fixed list. An
// unknown unit leaves the factor at 0, so the result is 0. Example: "2" and "m" give 2 * 60000 =
// 120000.
durationMs durationUnitMillis(std::string_view number, std::string_view unit) {
  int64_t n = 0;
  const std::optional<int64_t> read = platform::readInt64(number);
  if (read) n = *read;
  if (!read || n <= 0) return 0;
  uint64_t factor = 0;
  if (isOneOf(unit, {"ms", "millisecond", "milliseconds"})) {
    factor = 1;
  } else if (isOneOf(unit, {"s", "second", "seconds"})) {
    factor = 1000;
  } else if (isOneOf(unit, {"m", "minute", "minutes"})) {
    factor = 60000;
  } else if (isOneOf(unit, {"h", "hour", "hours"})) {
    factor = 3600000;
  }
  return durationMs(static_cast<uint64_t>(n)) * factor;
}

// A single word is split after its leading digits: "250ms" gives 250, while "ms" alone or "1.5s"
// give 0, because "1" with unit ".5s" has no factor. Two words read as number then unit, so "5
// seconds" gives 5000; any other word count gives 0.
durationMs durationMillis(std::span<const ast::Text> words) {
  if (words.size() == 1) {
    const std::string_view w = words[0];
    size_t digits = 0;
    while (digits < w.size() && w[digits] >= '0' && w[digits] <= '9') ++digits;
    return durationUnitMillis(w.substr(0, digits), w.substr(digits));
  }
  if (words.size() == 2) return durationUnitMillis(words[0], words[1]);
  return 0;
}

// Takes the first parameter named "value" across the declarations in order. When there is none it
// returns an empty span, which `strengthOf` never finds comparable.
std::span<const ast::Text> concernValueWords(concernParameters parameters) {
  for (const ast::ConcernDecl* d : parameters) {
    for (const auto& p : d->Parameters) {
      if (p.Name == "value") return p.Values;
    }
  }
  return {};
}

// Builds one "name=v1,v2" part per parameter, sorts the parts and joins them with ';', so the key
// ignores order. Example: b=[2] and a=[1,3] give "a=1,3;b=2". Values holding a separator can make
// two different lists share a key.
std::string parametersKey(concernParameters parameters) {
  std::vector<std::string> parts;
  for (const ast::ConcernDecl* d : parameters) {
    for (const auto& p : d->Parameters) {
      std::string part(p.Name);
      part += '=';
      for (size_t i = 0; i < p.Values.size(); ++i) {
        if (i) part += ',';
        part += p.Values[i];
      }
      parts.push_back(std::move(part));
    }
  }
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ';';
    out += parts[i];
  }
  return out;
}

namespace {

// Walks the parameters of a concern in force in order.
class parameterCursor {
 public:
  // Settling at once skips any leading declarations that have no parameters.
  explicit parameterCursor(concernParameters p) : p_(p) { settle(); }
  // Returns the current parameter and advances past it. Once every declaration is used up it
  // returns null.
  const ast::ConcernParameter* next() {
    if (decl_ == p_.size()) return nullptr;
    const ast::ConcernParameter* out = &p_[decl_]->Parameters[param_++];
    settle();
    return out;
  }

 private:
  // Keeps `decl_` either at a declaration with a parameter left or at the end of the list.
  void settle() {
    while (decl_ < p_.size() && param_ == p_[decl_]->Parameters.size()) ++decl_, param_ = 0;
  }
  concernParameters p_;
  size_t decl_ = 0;
  size_t param_ = 0;
};

// Whether both lists hold the same parameters in the same order.
bool sameInOrder(concernParameters a, concernParameters b) {
  // Flattens across declarations, so the same parameters split differently over declarations still
  // match. The lists are equal only if both run out on the same step.
  parameterCursor x(a), y(b);
  for (;;) {
    const ast::ConcernParameter* p = x.next();
    const ast::ConcernParameter* q = y.next();
    if (p == nullptr || q == nullptr) return p == q;
    if (p->Name != q->Name || p->Values != q->Values) return false;
  }
}

// The parameters of a list when they are few and plain (no name or value
// empty or holding one of the key's separators "=", "," and ";"), ordered
// by name and values; their key is then theirs alone.
constexpr size_t kFewParameters = 8;
using plainParameters = std::array<const ast::ConcernParameter*, kFewParameters>;

bool plainWord(std::string_view w) { return !w.empty() && w.find_first_of("=,;") == std::string_view::npos; }

// Fails on a ninth parameter or on any name or value that is not plain. Otherwise it sorts the
// collected pointers by name and then by values. A parameter with no values still counts as plain.
bool plainSorted(concernParameters list, plainParameters& out, size_t& n) {
  n = 0;
  parameterCursor cursor(list);
  while (const ast::ConcernParameter* p = cursor.next()) {
    if (n == kFewParameters || !plainWord(p->Name)) return false;
    for (const auto& v : p->Values) {
      if (!plainWord(v)) return false;
    }
    out[n++] = p;
  }
  std::sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n),
            [](const ast::ConcernParameter* x, const ast::ConcernParameter* y) {
              return x->Name != y->Name ? x->Name < y->Name : x->Values < y->Values;
            });
  return true;
}

}  // namespace

bool sameConcernParameters(concernParameters a, concernParameters b) {
  // Equal lists in equal order have equal keys. Few plain parameters have
  // equal keys exactly when they are the same whatever their order; only
  // other lists need their keys made.
  if (sameInOrder(a, b)) return true;
  plainParameters pa, pb;
  size_t na = 0, nb = 0;
  // Both lists being plain is what lets the sorted comparison stand in for their keys.
  if (plainSorted(a, pa, na) && plainSorted(b, pb, nb)) {
    if (na != nb) return false;
    for (size_t i = 0; i < na; ++i) {
      if (pa[i]->Name != pb[i]->Name || pa[i]->Values != pb[i]->Values) return false;
    }
    return true;
  }
  // Only lists that are many or not plain pay for building both keys.
  return parametersKey(a) == parametersKey(b);
}

// Joins the values alone, names dropped, with single spaces. Example: value [100, per, second]
// gives "100 per second", as shown in narrowing messages.
std::string parametersText(concernParameters parameters) {
  std::string out;
  bool first = true;
  for (const ast::ConcernDecl* d : parameters) {
    for (const auto& p : d->Parameters) {
      if (!first) out += ' ';
      first = false;
      for (size_t i = 0; i < p.Values.size(); ++i) {
        if (i) out += ' ';
        out += p.Values[i];
      }
    }
  }
  return std::string(text::trimSpace(out));
}

// Identical parameters are equal before any strength is read. Equal value words with other
// differing parameters also count as equal. Example: a timeout parent of 1s and child of 500ms
// compares 1000 with 500, and lower is stronger, so the result is "stronger".
std::string_view compareConcernStrength(concernId concern, concernParameters parent, concernParameters child) {
  if (sameConcernParameters(parent, child)) return kEqual;
  const strengthValues v = strengthOf(concern, concernValueWords(parent), concernValueWords(child));
  if (!v.Comparable) return kIncomparable;
  if (v.Child == v.Parent) return kEqual;
  return (v.LowerIsStronger ? v.Child < v.Parent : v.Child > v.Parent) ? kStronger : kWeaker;
}

// Decides in a fixed order: augment, redundant, narrowing over an inherited concern, then
// conflict. With `findings` null, as when the IR is built, the merged source list is filled and
// warnings are dropped. With `findings` set, warnings are recorded but the source list stays
// empty. Rejections are set on the outcome in both cases.
compositionOutcome composeEffectiveConcern(const effectiveConcern& current, policyTarget inheritedFrom,
                                           const effectiveConcern& next, const attachedPolicyConcern& attached,
                                           policyTarget target, bool hasParent, std::vector<policyFinding>* findings) {
  compositionOutcome out;
  compositionResult& r = out.Result;
  r.Concern = next.Name;
  r.Mode = next.Mode;  // the composition mode of its name
  if (findings == nullptr) {
    r.SourcePolicies.assign(current.SourcePolicies.begin(), current.SourcePolicies.end());
    insertUniqueSorted(r.SourcePolicies, next.SourcePolicies);
  }
  auto warn = [&](diagnostic::Kind kind, std::initializer_list<std::string_view> args) {
    if (findings) {
      findings->push_back(
          {kind, diagnostic::messageOf(kind, args), attached.Concern->Span, attached.Policy->Name});
    }
  };
  auto reject = [&](diagnostic::Kind kind, std::initializer_list<std::string_view> args) {
    out.Rejection = kind;
    out.Message = diagnostic::messageOf(kind, args);
  };

  // An augmenting concern is never warned about or rejected, even when it restates the same
  // parameters.
  if (r.Mode == compositionAugment) {
    r.Result = "augmented";
    return out;
  }
  // A restatement warns but is not rejected.
  if (sameConcernParameters(current.parameters(), next.parameters())) {
    r.Result = "redundant";
    warn(diagnostic::Kind::SemRedundantPolicy, {});
    return out;
  }
  // Narrowing is possible only when there is a parent and the concern in force came from it. A
  // concern in any other mode is a conflict.
  if (hasParent && !inheritedFrom.empty()) {
    if (r.Mode != compositionNarrow) {
      r.Mode = r.Result = compositionConflict;
      reject(diagnostic::Kind::SemIncompatiblePolicyCombination, {next.Name, ast::word(target.Kind), target.Symbol});
      return out;
    }
    // The comparison runs under the current concern's id, with the current concern as parent.
    r.Result = compareConcernStrength(current.Id, current.parameters(), next.parameters());
    if (r.Result == kWeaker) {
      const concernId n = next.Id;
      // Bounds (durations, rates, concurrency) get a narrowing violation when loosened; other
      // concerns get a weakened guarantee.
      const bool bound = n == concernId::Budget || n == concernId::Latency || n == concernId::Timeout ||
                         n == concernId::RateLimit || n == concernId::Concurrency;
      reject(bound ? diagnostic::Kind::SemPolicyNarrowingViolation : diagnostic::Kind::SemPolicyWeakenedGuarantee,
             {next.Name, parametersText(next.parameters()), current.Name, ast::word(target.Kind), target.Symbol});
    } else if (r.Result == kIncomparable) {
      const diagnostic::Kind kind = next.Id == concernId::Retention ? diagnostic::Kind::SemRetentionComparisonUnsafe
                                    : next.Id == concernId::RateLimit ? diagnostic::Kind::SemRateLimitUnitsIncomparable
                                                                      : diagnostic::Kind::SemIncomparablePolicyTargets;
      warn(kind, {next.Name});
    }
    // "equal" and "stronger" pass with no finding.
    return out;
  }
  // Reached when there is no parent or the concern in force was not inherited: two concerns of one
  // name meeting there conflict.
  r.Mode = r.Result = compositionConflict;
  const diagnostic::Kind kind = next.Id == concernId::Retry     ? diagnostic::Kind::SemDuplicateEffectiveRetry
                                : next.Id == concernId::Timeout ? diagnostic::Kind::SemDuplicateEffectiveTimeout
                                                                : diagnostic::Kind::SemConflictingPolicyConcern;
  reject(kind, {next.Name, ast::word(target.Kind), target.Symbol});
  return out;
}

// Builds the effective concern after a composition. It takes `current` by value, so its sources
// can be moved or extended.
effectiveConcern mergeEffectiveConcern(effectiveConcern current, const effectiveConcern& next,
                                       const compositionResult& result, policyTarget target) {
  // An attachment that restates the concern in force keeps that concern,
  // with its mode and origin, and counts as one more of its sources.
  if (result.Result == "redundant") {
    insertUniqueSorted(current.SourcePolicies, next.SourcePolicies);
    return current;
  }
  // The child's parameters replace the parent's while the sources accumulate. `InheritedFrom`
  // keeps the earliest origin, or this target when there is none, and `NarrowedFrom` records the
  // replaced concern's name.
  if (result.Mode == compositionNarrow) {
    effectiveConcern narrowed = next;
    narrowed.SourcePolicies = std::move(current.SourcePolicies);
    insertUniqueSorted(narrowed.SourcePolicies, next.SourcePolicies);
    narrowed.InheritedFrom = current.InheritedFrom.empty() ? target : current.InheritedFrom;
    narrowed.NarrowedFrom = current.Name;
    narrowed.Mode = compositionNarrow;
    return narrowed;
  }
  // Augmenting keeps the current concern and appends the next one's parameters.
  if (result.Mode == compositionAugment) {
    insertUniqueSorted(current.SourcePolicies, next.SourcePolicies);
    current.Parameters.append(next.Parameters);
    current.Mode = compositionAugment;
    return current;
  }
  // Any other result returns `next` as it stands, without the current concern's sources.
  return next;
}

// A retry in force needs idempotency whose one-word value is not "forbidden". A missing
// idempotency concern or a "forbidden" one adds a finding with no position, naming the retry's
// first listed source policy. A multi-word idempotency value reads as empty and passes.
void validateEnvelopeCompatibility(envelopeDraft& e) {
  const envelopeDraft::entry* retry = e.find(concernId::Retry);
  if (retry == nullptr) return;
  if (const envelopeDraft::entry* idempotency = e.find(concernId::Idempotency)) {
    if (singleWord(concernValueWords(idempotency->Concern->parameters())) != "forbidden") return;
  }
  const auto& sources = retry->Concern->SourcePolicies;
  constexpr diagnostic::Kind kind = diagnostic::Kind::SemRetryRequiresIdempotency;
  e.Findings.push_back({kind, diagnostic::messageOf(kind, {ast::word(e.Target.Kind), e.Target.Symbol}),
                        diagnostic::Pos{}, sources.empty() ? std::string_view() : sources.front()});
}

}  // namespace kiv::compiler
