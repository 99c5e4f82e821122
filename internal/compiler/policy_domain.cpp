/*
 * Holds the concern table and the lookups built on it, plus the readers that interpret a policy
 * declaration through that vocabulary. A concern name resolves to its row index, which is also its
 * concernId, and that id leads back to the row's allowed families and composition mode. The policy
 * readers pick a declaration's families and each concern's family by a fixed fallback order. They
 * also find concern parameters by name and check value forms such as positive durations and a
 * confidence threshold from 0 to 1.
 */
#include "internal/compiler/policy_domain.h"

#include <algorithm>
#include <cmath>

#include "internal/platform/float_text.h"
#include "internal/platform/decimal.h"

namespace kiv::compiler {

// Row order must match the concernId enumerators, because concernIdOf returns a row's index as the
// id and concernSpecOf indexes back by it. Adding or moving a row needs the same change in
// concernId, with Other kept last.
constinit const std::array<concernSpec, 29> concernSpecs{{
    {"retry", {"reliability"}, compositionTargetLocal},
    {"backoff", {"reliability"}, compositionTargetLocal},
    {"timeout", {"reliability"}, compositionNarrow},
    {"idempotency", {"reliability"}, compositionNarrow},
    {"compensation", {"reliability"}, compositionTargetLocal},
    {"circuit_breaker", {"reliability"}, compositionTargetLocal},
    {"degradation", {"availability"}, compositionNarrow},
    {"fallback", {"availability"}, compositionTargetLocal},
    {"dependency_tolerance", {"availability"}, compositionAugment},
    {"concurrency", {"scalability"}, compositionNarrow},
    {"rate_limit", {"scalability"}, compositionNarrow},
    {"queue", {"scalability"}, compositionNarrow},
    {"backpressure", {"scalability"}, compositionTargetLocal},
    {"latency", {"performance"}, compositionNarrow},
    {"throughput", {"performance"}, compositionTargetLocal},
    {"budget", {"performance"}, compositionNarrow},
    {"authentication", {"security"}, compositionNarrow},
    {"authorization", {"security"}, compositionAugment},
    {"classification", {"security"}, compositionNarrow},
    {"encryption", {"security"}, compositionNarrow},
    {"audit", {"compliance", "governance"}, compositionAugment},
    {"retention", {"compliance", "governance", "data_protection"}, compositionNarrow},
    {"approval", {"compliance", "governance"}, compositionAugment},
    {"evidence", {"compliance", "governance"}, compositionAugment},
    {"sensitivity", {"data_protection"}, compositionNarrow},
    {"masking", {"data_protection"}, compositionNarrow},
    {"minimization", {"data_protection"}, compositionNarrow},
    {"deletion", {"data_protection"}, compositionNarrow},
    {"confidence", {"confidence"}, compositionNarrow},
}};

std::span<const std::string_view> concernSpec::allowedFamilies() const {
  // Counts filled slots from the front and stops at the first empty one, so a family placed after
  // an empty slot is never seen; for audit the span is {compliance, governance}.
  size_t n = 0;
  while (n < families.size() && !families[n].empty()) ++n;
  return {families.data(), n};
}

bool concernSpec::allowsFamily(std::string_view family) const {
  // Only filled slots are searched, so an empty family is never allowed.
  const auto allowed = allowedFamilies();
  return std::find(allowed.begin(), allowed.end(), family) != allowed.end();
}

bool isPolicyFamily(std::string_view family) {
  return std::find(policyFamilies.begin(), policyFamilies.end(), family) != policyFamilies.end();
}

bool isObservationType(std::string_view type) {
  return std::find(observationTypes.begin(), observationTypes.end(), type) != observationTypes.end();
}

// A linear scan with exact, case-sensitive comparison; any unknown name, the empty one included,
// yields Other, the enumerator just past the last row.
concernId concernIdOf(std::string_view name) {
  for (size_t i = 0; i < concernSpecs.size(); ++i) {
    if (concernSpecs[i].name == name) return static_cast<concernId>(i);
  }
  return concernId::Other;
}

const concernSpec* concernSpecOf(concernId concern) {
  const auto row = static_cast<size_t>(concern);
  // Other converts to 29, which equals the table size, so it falls outside the table and gives
  // null.
  return row < concernSpecs.size() ? &concernSpecs[row] : nullptr;
}

const concernSpec* findConcernSpec(std::string_view concern) { return concernSpecOf(concernIdOf(concern)); }

// --- reading a policy declaration -------------------------------------------

const std::vector<ast::ConcernDecl>& policyConcerns(const ast::PolicyDecl& policy) { return policy.Concerns; }

bool isConfidencePolicy(const ast::PolicyDecl& policy) {
  // True when any of the three sources names confidence; a confidence family anywhere in Families
  // counts, not only the first.
  if (policy.KindId == ast::PolicyKind::Confidence || policy.Family == "confidence") return true;
  return std::find(policy.Families.begin(), policy.Families.end(), "confidence") != policy.Families.end();
}

// Takes the first source present and ignores the rest: Families {a, b} with Family c yields {a,
// b}. The views point into the policy (or a literal), so the result must not outlive it.
std::vector<std::string_view> policyFamiliesForValidation(const ast::PolicyDecl& policy) {
  if (!policy.Families.empty()) return {policy.Families.begin(), policy.Families.end()};
  if (!policy.Family.empty()) return {policy.Family};
  if (policy.KindId == ast::PolicyKind::Confidence) return {"confidence"};
  return {};
}

std::string_view concernFamilyIn(const ast::ConcernDecl& concern, concernId id, bool confidencePolicy,
                                 std::string_view policyFamily) {
  // A concern's own family wins even inside a confidence policy. For example, a timeout with no
  // family of its own in a non-confidence policy of Family reliability gets reliability.
  if (!concern.Family.empty()) return concern.Family;
  if (id == concernId::Confidence || confidencePolicy) return "confidence";
  return policyFamily;
}

std::string_view policyConcernFamily(const ast::PolicyDecl& policy, const ast::ConcernDecl& concern, concernId id) {
  return concernFamilyIn(concern, id, isConfidencePolicy(policy), policy.Family);
}

const ast::ConcernParameter* concernParameter(const ast::ConcernDecl& concern, std::string_view name) {
  // The first match wins, so a repeated parameter name hides the later ones.
  for (const auto& p : concern.Parameters) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

const std::vector<ast::Text>* concernValue(const ast::ConcernDecl& concern) {
  const ast::ConcernParameter* p = concernParameter(concern, "value");
  return p != nullptr ? &p->Values : nullptr;
}

bool isPositiveInteger(std::string_view word) {
  // The accepted spellings are those of platform::readInt64; anything it rejects, and zero or a
  // negative, gives false.
  const std::optional<int64_t> v = platform::readInt64(word);
  return v.has_value() && *v > 0;
}

bool isDurationUnit(std::string_view word) {
  static constexpr std::array<std::string_view, 15> units{
      "d",    "h",     "m",      "s",       "ms",     "day",         "days",        "hour",
      "hours", "minute", "minutes", "second", "seconds", "millisecond", "milliseconds",
  };
  // Exact, case-sensitive match against the list.
  return std::find(units.begin(), units.end(), word) != units.end();
}

bool isPeriodUnit(std::string_view word) {
  return word == "day" || word == "days" || word == "month" || word == "months" || word == "year" ||
         word == "years";
}

bool positiveDuration(std::span<const ast::Text> words) {
  // Any count of words other than one or two, including none, is rejected.
  if (words.size() == 2) return isPositiveInteger(words[0]) && isDurationUnit(words[1]);
  if (words.size() != 1) return false;
  const std::string_view word = words[0];
  size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
  // "30s" gives digits 2, and "30" and "s" then both pass. A word of digits only ("30") or with no
  // leading digit ("s30", "+5m") fails, so a sign works only in the two-word form; "0s" fails
  // because 0 is not positive.
  if (digits == 0 || digits == word.size()) return false;
  return isPositiveInteger(word.substr(0, digits)) && isDurationUnit(word.substr(digits));
}

thresholdValue readConfidenceThreshold(std::string_view text) {
  const platform::ErrorOr<double> read = platform::readFloat64(text);
  // NaN is caught here because every comparison with it is false, and it would otherwise fall
  // through as Valid.
  if (!read.ok() || std::isnan(read.value())) return {thresholdReading::NotNumeric, 0};
  if (read.value() < 0) return {thresholdReading::BelowMin, read.value()};
  // Infinity reads as AboveMax; 0 and 1 themselves are Valid, and out-of-range readings keep the
  // parsed value.
  if (read.value() > 1) return {thresholdReading::AboveMax, read.value()};
  return {thresholdReading::Valid, read.value()};
}

std::optional<double> confidenceThresholdValue(const ast::PolicyDecl& policy) {
  // A missing threshold yields none without being parsed.
  if (policy.Threshold.empty()) return std::nullopt;
  const thresholdValue t = readConfidenceThreshold(policy.Threshold);
  if (t.Reading != thresholdReading::Valid) return std::nullopt;
  return t.Value;
}

std::string_view obligationName(concernId concern) {
  // Several concerns share one text; every enumerator without a case, Other included, gets the
  // generic text.
  switch (concern) {
    case concernId::Audit:
    case concernId::Evidence:
      return "preserve governance evidence";
    case concernId::Retry:
    case concernId::Backoff:
    case concernId::Timeout:
    case concernId::Idempotency:
    case concernId::Compensation:
      return "verify reliability behavior";
    case concernId::Budget:
    case concernId::Latency:
    case concernId::Throughput:
      return "verify performance objective";
    case concernId::Masking:
    case concernId::Minimization:
    case concernId::Deletion:
    case concernId::Retention:
      return "verify data protection obligation";
    case concernId::CircuitBreaker:
      return "protect dependency effect";
    default:
      return "verify policy concern";
  }
}

}  // namespace kiv::compiler
