// The checks of one policy's concerns: the family of each concern, repeated
// concerns, unknown concerns and concerns under the wrong family, the
// parameters each concern accepts and the form of its value; and the
// threshold of a confidence policy.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "internal/compiler/checker.h"
#include "internal/compiler/policy_domain.h"

namespace kiv::compiler {
namespace {

// Values for queue and degradation. validateEnumConcern matches the single value word against this
// list exactly, so "required" or a capitalised word is rejected.
constexpr std::array<std::string_view, 2> kQueueWords{"allowed", "forbidden"};
// Values shared by the eleven concerns that validateConcernShape groups under one case. The same
// exact, single-word match applies to all of them.
constexpr std::array<std::string_view, 3> kRequirementWords{"required", "allowed", "forbidden"};
// Values for sensitivity. special_category is one word, so it passes the single-word count.
constexpr std::array<std::string_view, 4> kSensitivityWords{"none", "personal", "sensitive", "special_category"};
// Values for classification, matched with case: "Confidential" fails.
constexpr std::array<std::string_view, 4> kClassificationWords{"public", "internal", "confidential", "restricted"};

// The parameter names a concern accepts.
bool allowsParameter(concernId concern, std::string_view parameter) {
  // Retry takes attempts and backoff, confidence takes threshold, and circuit_breaker takes opens
  // and resets. Every other concern accepts only value, the parameter that a one-line concern's
  // words appear under; the tests show "retry 3" reported as an unsupported value.
  if (concern == concernId::Retry) return parameter == "attempts" || parameter == "backoff";
  if (concern == concernId::Confidence) return parameter == "threshold";
  if (concern == concernId::CircuitBreaker) return parameter == "opens" || parameter == "resets";
  return parameter == "value";
}

// The words of a value, or none when the concern has no value.
std::span<const ast::Text> valueWords(const ast::ConcernDecl& concern) {
  // concernValue yields null when the concern carries no value. Callers then see an empty span,
  // and their word-count checks fail rather than reading through a null pointer.
  const std::vector<ast::Text>* value = concernValue(concern);
  if (value == nullptr) return {};
  // The span views the concern's own vector, so it is only usable while the concern lives.
  return *value;
}

// True only for a present parameter with exactly n words. A missing parameter and a wrong count
// are treated alike, which lets callers index Values[0] to Values[n-1] right after it returns
// true.
bool hasWords(const ast::ConcernParameter* p, size_t n) { return p != nullptr && p->Values.size() == n; }

}  // namespace

// Walks the concerns in order. Each one first gets a repeat check on its (family, name) key, then
// exactly one of: unknown name, known name under the wrong family, or the checks of its parameters
// and value. Retry and backoff are tracked across the whole policy, whatever their families, so a
// single finding after the loop covers a backoff with no retry anywhere.
void Checker::validatePolicyConcerns(const ast::PolicyDecl& policy) {
  const std::vector<ast::ConcernDecl>& concerns = policyConcerns(policy);
  // Passed to concernFamilyIn, which decides the family of each concern; the tests show a concern
  // outside any block taking the family named last.
  const bool confidence = isConfidencePolicy(policy);
  // (family, name) -> position of the first concern of that key.
  std::map<std::pair<std::string_view, std::string_view>, diagnostic::Pos> seen;
  // Points into concerns, which is not changed during the loop. Only the first backoff is kept, so
  // the missing-retry finding is reported once, at that position.
  const ast::ConcernDecl* firstBackoff = nullptr;
  // Set before the spec and family checks, so a retry that is itself under a wrong family still
  // satisfies a backoff elsewhere.
  bool retry = false;
  for (const ast::ConcernDecl& c : concerns) {
    const concernId id = concernIdOf(c.Name);
    const std::string_view family = concernFamilyIn(c, id, confidence, policy.Family);
    // try_emplace keeps the first position for a key: with timeouts at 4:5, 5:5 and 6:5, both
    // repeats cite 4:5. Keying by family lets the same name appear once per family.
    const auto [first, fresh] = seen.try_emplace({family, c.Name}, c.Span);
    if (!fresh) {
      // No continue follows, so a repeated concern still gets its unknown, family and shape
      // checks.
      report(diagnostic::Kind::SemPolicyConcernConflict, c.Span, c.Name, {c.Name, t.positionText(first->second)});
    }
    if (id == concernId::Retry) retry = true;
    if (id == concernId::Backoff && firstBackoff == nullptr) firstBackoff = &c;

    // A null spec marks a name without known rules, and its parameters and value are not examined.
    const concernSpec* spec = concernSpecOf(id);
    if (spec == nullptr) {
      report(diagnostic::Kind::SemPolicyConcernUnknown, c.Span, c.Name);
    } else if (!family.empty() && isPolicyFamily(family) && !spec->allowsFamily(family)) {
      // An empty or unknown family is reported with the policy, not here.
      report(diagnostic::Kind::SemPolicyConcernWrongFamily, c.Span, c.Name);
    } else {
      // Also reached for an empty or unknown family, so a concern in such a policy still has its
      // value checked.
      validateConcernShape(c, id, family);
    }
  }
  // Reported once, at the first backoff, and only when no concern in the policy is a retry.
  if (firstBackoff != nullptr && !retry) {
    report(diagnostic::Kind::SemPolicyConcernParamRequired, firstBackoff->Span, "backoff", {"backoff", "retry"});
  }
}

void Checker::validateConcernParameters(const ast::ConcernDecl& concern, concernId id) {
  // Each parameter is judged on its own and reported at its own span, so a block with two foreign
  // parameters yields two findings.
  for (const auto& p : concern.Parameters) {
    if (!allowsParameter(id, p.Name)) {
      report(diagnostic::Kind::SemPolicyConcernUnsupported, p.Span, p.Name);
    }
  }
}

void Checker::validateConcernShape(const ast::ConcernDecl& c, concernId id, std::string_view family) {
  // Parameter names are checked before the value for every known concern that reaches here,
  // including the Other case, which has no value rules.
  validateConcernParameters(c, id);
  // Read here only by the retention case.
  const std::span<const ast::Text> value = valueWords(c);
  switch (id) {
    case concernId::Retry:
      validateRetry(c);
      break;
    case concernId::Timeout:
    case concernId::Budget:
      validatePositiveDurationConcern(c);
      break;
    case concernId::Latency:
    case concernId::Throughput:
      validateServiceTarget(c, id);
      break;
    case concernId::RateLimit:
      validateRateLimit(c);
      break;
    case concernId::Concurrency:
      // The text is appended after the concern's name in the finding's message.
      validatePositiveIntegerConcern(" must be positive", c);
      break;
    case concernId::Retention:
      // Retention needs exactly two words, a positive integer and a period unit. "7 years" passes,
      // while "7years" is one word and fails on the count.
      if (!(value.size() == 2 && isPositiveInteger(value[0]) && isPeriodUnit(value[1]))) {
        report(diagnostic::Kind::SemRetentionPeriodInvalid, c.Span, c.Name);
      }
      break;
    case concernId::Queue:
    case concernId::Degradation:
      // Queue and degradation share the two-word list, so a degradation of "required" is rejected.
      validateEnumConcern(kQueueWords, " must be allowed or forbidden", c);
      break;
    case concernId::Sensitivity:
      validateEnumConcern(kSensitivityWords, " value must be valid", c);
      break;
    case concernId::Classification:
      validateEnumConcern(kClassificationWords, " value must be valid", c);
      break;
    // The concerns whose value is one of required, allowed or forbidden.
    case concernId::Idempotency:
    case concernId::Authentication:
    case concernId::Authorization:
    case concernId::Encryption:
    case concernId::Audit:
    case concernId::Approval:
    case concernId::Evidence:
    case concernId::Masking:
    case concernId::Minimization:
    case concernId::Deletion:
    case concernId::DependencyTolerance:
      validateEnumConcern(kRequirementWords, " value must be valid", c);
      break;
    case concernId::Backoff:
    case concernId::Fallback:
    case concernId::Backpressure:
    case concernId::Compensation:
    case concernId::Confidence:
      // These are judged by how many value words they carry, and confidence by its threshold
      // parameter; see validateConcernValue.
      validateConcernValue(c, id);
      break;
    case concernId::CircuitBreaker:
      // The concern's resolved family is passed on because circuit_breaker applies its own family
      // rule.
      validateCircuitBreaker(c, family);
      break;
    // No value rules here; only the parameter-name check above applies.
    case concernId::Other:
      break;
  }
}

// Attempts is required and must be one positive integer. Backoff, when given as a parameter, must
// have exactly one word. The two checks are independent, so a bad attempts does not hide a bare
// backoff line.
void Checker::validateRetry(const ast::ConcernDecl& c) {
  const ast::ConcernParameter* attempts = concernParameter(c, "attempts");
  if (attempts == nullptr) {
    // A missing attempts is reported at the retry itself, since there is no parameter span to
    // point at.
    report(diagnostic::Kind::SemPolicyConcernParamRequired, c.Span, c.Name, {"retry", "attempts"});
  } else if (attempts->Values.size() != 1 || !isPositiveInteger(attempts->Values[0])) {
    // Zero, negatives, decimals, overflowing counts and more than one word all land here; the
    // tests accept a leading zero such as 03.
    report(diagnostic::Kind::SemRetryAttemptsInvalid, attempts->Span, "attempts");
  }
  const ast::ConcernParameter* backoff = concernParameter(c, "backoff");
  // An absent backoff is fine; a present one with zero or several words is not.
  if (backoff != nullptr && backoff->Values.size() != 1) {
    report(diagnostic::Kind::SemBackoffStrategyRequired, backoff->Span, "backoff");
  }
}

// latency under <duration>; throughput above <n> per <unit>.
void Checker::validateServiceTarget(const ast::ConcernDecl& c, concernId id) {
  const std::span<const ast::Text> value = valueWords(c);
  // Latency must be three words: any first word, then "under", then a one-word positive duration,
  // so "p99 under 200ms" and "anything under 2s" both pass. Throughput must be four words:
  // "above", a positive integer, "per", and a fourth word that is not checked, as in "above 100
  // per second".
  const bool valid =
      id == concernId::Latency
          ? value.size() == 3 && value[1] == "under" && positiveDuration(value.subspan(2))
          : value.size() == 4 && value[0] == "above" && isPositiveInteger(value[1]) && value[2] == "per";
  if (!valid) {
    // One finding names which target failed; it gives no detail on which word was wrong.
    report(diagnostic::Kind::SemConcernTargetInvalid, c.Span, c.Name,
           {id == concernId::Latency ? "latency" : "throughput"});
  }
}

// The concerns whose value must have a number of words: one strategy or
// outcome name, any value at all, or (confidence) a threshold parameter.
void Checker::validateConcernValue(const ast::ConcernDecl& c, concernId id) {
  // Only the number of value words is looked at here, never their text.
  const std::size_t words = valueWords(c).size();
  switch (id) {
    case concernId::Backoff:
      // Exactly one word is allowed: "slow then fast" is three words and fails.
      if (words != 1) report(diagnostic::Kind::SemPolicyConcernMalformed, c.Span, c.Name, {"backoff", "a strategy"});
      break;
    case concernId::Fallback:
      // The outcome it names is checked against each attaching capability.
      if (words != 1) {
        // Any single word passes here, capitalised or not, since only the count is checked.
        report(diagnostic::Kind::SemPolicyConcernMalformed, c.Span, c.Name, {"fallback", "an outcome name"});
      }
      break;
    case concernId::Backpressure:
      if (words != 1) {
        // Unlike backoff, a missing or extra strategy here is reported with the parameter-required
        // kind.
        report(diagnostic::Kind::SemPolicyConcernParamRequired, c.Span, c.Name, {"backpressure", "a strategy"});
      }
      break;
    case concernId::Compensation:
      // Any number of words above zero is accepted, e.g. "refund the payment".
      if (words == 0) report(diagnostic::Kind::SemPolicyConcernMalformed, c.Span, c.Name, {"compensation", "a value"});
      break;
    case concernId::Confidence:
      // Whether the word reads as a number is the policy threshold's check.
      if (!hasWords(concernParameter(c, "threshold"), 1)) {
        // Reported at the concern when threshold is missing or has other than one word. The
        // policy-level threshold is reported separately by validateConfidencePolicyThreshold.
        report(diagnostic::Kind::SemConfidenceThresholdRequired, c.Span, "confidence");
      }
      break;
    default:
      break;
  }
}

// Needs three words: a positive integer, "per", and a unit word that is not checked. "100 per"
// fails on the count and "-1 per minute" on the integer.
void Checker::validateRateLimit(const ast::ConcernDecl& concern) {
  const std::span<const ast::Text> value = valueWords(concern);
  if (value.size() == 3 && isPositiveInteger(value[0]) && value[1] == "per") return;
  report(diagnostic::Kind::SemRateLimitInvalid, concern.Span,
        concern.Name);
}

// Needs exactly one word holding a positive integer, so no word, "0" and "ten" all fail. The
// message is the name followed by afterName, e.g. "concurrency must be positive".
void Checker::validatePositiveIntegerConcern(std::string_view afterName, const ast::ConcernDecl& concern) {
  const std::span<const ast::Text> value = valueWords(concern);
  if (value.size() == 1 && isPositiveInteger(value[0])) return;
  report(diagnostic::Kind::SemPolicyConcernValueInvalid, concern.Span, concern.Name, {concern.Name, afterName});
}

void Checker::validatePositiveDurationConcern(const ast::ConcernDecl& concern) {
  // positiveDuration takes the whole value. It accepts one word such as "30s" or two such as "30
  // s", and rejects zero or a missing unit.
  if (positiveDuration(valueWords(concern))) return;
  report(diagnostic::Kind::SemDurationInvalid, concern.Span, concern.Name, {concern.Name});
}

void Checker::validateEnumConcern(std::span<const std::string_view> allowed, std::string_view afterName,
                                   const ast::ConcernDecl& concern) {
  const std::span<const ast::Text> value = valueWords(concern);
  // Needs one word, compared exactly against the list; extra words or different case fail.
  if (value.size() == 1 && std::find(allowed.begin(), allowed.end(), value[0]) != allowed.end()) return;
  report(diagnostic::Kind::SemPolicyConcernValueInvalid, concern.Span, concern.Name, {concern.Name, afterName});
}

void Checker::validateCircuitBreaker(const ast::ConcernDecl& concern, std::string_view family) {
  // The concern's own family decides: a circuit_breaker in the reliability
  // block of a policy that names another family first is in place. Known
  // other families were reported as the wrong family before this runs.
  if (family != "reliability") {
    // Fires for an empty family as well as an unknown one, and the parameter checks below still
    // run.
    report(diagnostic::Kind::SemCircuitBreakerWrongFamily, concern.Span,
          "circuit_breaker");
  }
  const ast::ConcernParameter* opens = concernParameter(concern, "opens");
  // opens must read exactly "after <positive integer> failures", e.g. "after 5 failures". hasWords
  // runs first, so the indexes are in range. The finding is placed at the concern, not the
  // parameter.
  if (!(hasWords(opens, 3) && opens->Values[0] == "after" && isPositiveInteger(opens->Values[1]) &&
        opens->Values[2] == "failures")) {
    report(diagnostic::Kind::SemCircuitBreakerOpensRequired, concern.Span, "circuit_breaker");
  }
  const ast::ConcernParameter* resets = concernParameter(concern, "resets");
  // resets must be exactly two words, "after" and a one-word duration. "after 30s" passes, but
  // "after 30 s" is three words and fails even though positiveDuration accepts two-word durations.
  if (!(hasWords(resets, 2) && resets->Values[0] == "after" &&
        positiveDuration(std::span<const ast::Text>(resets->Values).subspan(1)))) {
    report(diagnostic::Kind::SemCircuitBreakerResetsRequired, concern.Span, "circuit_breaker");
  }
}

void Checker::validateConfidencePolicyThreshold(const ast::PolicyDecl& policy) {
  // An empty threshold is reported at the policy, and the function returns before the reader can
  // classify it.
  if (policy.Threshold.empty()) {
    report(diagnostic::Kind::SemConfidenceThresholdRequired, policy.Span,
          policy.Name);
    return;
  }
  // Each failing reading is reported at the threshold's own span, with the written text as the
  // node; a Valid reading adds nothing.
  switch (readConfidenceThreshold(policy.Threshold).Reading) {
    case thresholdReading::Valid:
      return;
    case thresholdReading::NotNumeric:
      report(diagnostic::Kind::SemConfidenceThresholdNotNumeric, policy.ThresholdSpan,
            policy.Threshold);
      return;
    case thresholdReading::BelowMin:
      report(diagnostic::Kind::SemConfidenceThresholdBelowMin, policy.ThresholdSpan,
            policy.Threshold);
      return;
    case thresholdReading::AboveMax:
      report(diagnostic::Kind::SemConfidenceThresholdAboveMax, policy.ThresholdSpan,
            policy.Threshold);
      return;
  }
}

}  // namespace kiv::compiler
