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

constexpr std::array<std::string_view, 2> kQueueWords{"allowed", "forbidden"};
constexpr std::array<std::string_view, 3> kRequirementWords{"required", "allowed", "forbidden"};
constexpr std::array<std::string_view, 4> kSensitivityWords{"none", "personal", "sensitive", "special_category"};
constexpr std::array<std::string_view, 4> kClassificationWords{"public", "internal", "confidential", "restricted"};

// The concerns whose value is one of required, allowed or forbidden.
bool takesRequirement(std::string_view concern) {
  static constexpr std::array<std::string_view, 11> names{
      "idempotency", "authentication", "authorization", "encryption", "audit",
      "approval",    "evidence",       "masking",       "minimization", "deletion", "dependency_tolerance",
  };
  return std::find(names.begin(), names.end(), concern) != names.end();
}

// The parameter names a concern accepts.
bool allowsParameter(std::string_view concern, std::string_view parameter) {
  if (concern == "retry") return parameter == "attempts" || parameter == "backoff";
  if (concern == "confidence") return parameter == "threshold";
  if (concern == "circuit_breaker") return parameter == "opens" || parameter == "resets";
  return parameter == "value";
}

// The words of a value, or none when the concern has no value.
std::span<const ast::Text> valueWords(const ast::ConcernDecl& concern) {
  const std::vector<ast::Text>* value = concernValue(concern);
  if (value == nullptr) return {};
  return *value;
}

bool hasWords(const ast::ConcernParameter* p, size_t n) { return p != nullptr && p->Values.size() == n; }

}  // namespace

void Checker::validatePolicyConcerns(const ast::PolicyDecl& policy) {
  const std::vector<ast::ConcernDecl>& concerns = policyConcerns(policy);
  const bool confidence = isConfidencePolicy(policy);
  // (family, name) -> position of the first concern of that key.
  std::map<std::pair<std::string_view, std::string_view>, diagnostic::Pos> seen;
  const ast::ConcernDecl* firstBackoff = nullptr;
  bool retry = false;
  for (const ast::ConcernDecl& c : concerns) {
    const std::string_view family = concernFamilyIn(c, confidence, policy.Family);
    const auto [first, fresh] = seen.try_emplace({family, c.Name}, c.Span);
    if (!fresh) {
      report(diagnostic::Kind::SemPolicyConcernConflict, c.Span, c.Name, {c.Name, t.positionText(first->second)});
    }
    if (c.Name == "retry") retry = true;
    if (c.Name == "backoff" && firstBackoff == nullptr) firstBackoff = &c;

    const concernSpec* spec = findConcernSpec(c.Name);
    if (spec == nullptr) {
      report(diagnostic::Kind::SemPolicyConcernUnknown, c.Span, c.Name);
    } else if (!family.empty() && isPolicyFamily(family) && !spec->allowsFamily(family)) {
      // An empty or unknown family is reported with the policy, not here.
      report(diagnostic::Kind::SemPolicyConcernWrongFamily, c.Span, c.Name);
    } else {
      validateConcernShape(c, family);
    }
  }
  if (firstBackoff != nullptr && !retry) {
    report(diagnostic::Kind::SemPolicyConcernParamRequired, firstBackoff->Span, "backoff", {"backoff", "retry"});
  }
}

void Checker::validateConcernParameters(const ast::ConcernDecl& concern) {
  for (const auto& p : concern.Parameters) {
    if (!allowsParameter(concern.Name, p.Name)) {
      report(diagnostic::Kind::SemPolicyConcernUnsupported, p.Span, p.Name);
    }
  }
}

void Checker::validateConcernShape(const ast::ConcernDecl& c, std::string_view family) {
  validateConcernParameters(c);
  const std::string_view name = c.Name;
  const std::span<const ast::Text> value = valueWords(c);
  auto invalid = [&](diagnostic::Kind kind, std::initializer_list<std::string_view> args = {}) {
    report(kind, c.Span, name, args);
  };

  if (name == "retry") {
    const ast::ConcernParameter* attempts = concernParameter(c, "attempts");
    if (attempts == nullptr) {
      report(diagnostic::Kind::SemPolicyConcernParamRequired, c.Span, name, {"retry", "attempts"});
    } else if (attempts->Values.size() != 1 || !isPositiveInteger(attempts->Values[0])) {
      report(diagnostic::Kind::SemRetryAttemptsInvalid, attempts->Span,
            "attempts");
    }
    const ast::ConcernParameter* backoff = concernParameter(c, "backoff");
    if (backoff != nullptr && backoff->Values.size() != 1) {
      report(diagnostic::Kind::SemBackoffStrategyRequired, backoff->Span, "backoff");
    }
  } else if (name == "backoff") {
    if (value.size() != 1) report(diagnostic::Kind::SemPolicyConcernMalformed, c.Span, name, {"backoff", "a strategy"});
  } else if (name == "timeout" || name == "budget") {
    validatePositiveDurationConcern(c);
  } else if (name == "latency") {
    if (!(value.size() == 3 && value[1] == "under" && positiveDuration(value.subspan(2)))) {
      invalid(diagnostic::Kind::SemConcernTargetInvalid, {"latency"});
    }
  } else if (name == "throughput") {
    if (!(value.size() == 4 && value[0] == "above" && isPositiveInteger(value[1]) && value[2] == "per")) {
      invalid(diagnostic::Kind::SemConcernTargetInvalid, {"throughput"});
    }
  } else if (name == "rate_limit") {
    validateRateLimit(c);
  } else if (name == "concurrency") {
    validatePositiveIntegerConcern(" must be positive", c);
  } else if (name == "retention") {
    if (!(value.size() == 2 && isPositiveInteger(value[0]) && isPeriodUnit(value[1]))) {
      invalid(diagnostic::Kind::SemRetentionPeriodInvalid);
    }
  } else if (name == "queue" || name == "degradation") {
    validateEnumConcern(kQueueWords, " must be allowed or forbidden", c);
  } else if (name == "sensitivity") {
    validateEnumConcern(kSensitivityWords, " value must be valid", c);
  } else if (name == "classification") {
    validateEnumConcern(kClassificationWords, " value must be valid", c);
  } else if (takesRequirement(name)) {
    validateEnumConcern(kRequirementWords, " value must be valid", c);
  } else if (name == "fallback") {
    // The outcome it names is checked against each attaching capability.
    if (value.size() != 1) {
      report(diagnostic::Kind::SemPolicyConcernMalformed, c.Span, name, {"fallback", "an outcome name"});
    }
  } else if (name == "backpressure") {
    if (value.size() != 1) {
      report(diagnostic::Kind::SemPolicyConcernParamRequired, c.Span, name, {"backpressure", "a strategy"});
    }
  } else if (name == "compensation") {
    if (value.empty()) report(diagnostic::Kind::SemPolicyConcernMalformed, c.Span, name, {"compensation", "a value"});
  } else if (name == "confidence") {
    // Whether the word reads as a number is the policy threshold's check.
    if (!hasWords(concernParameter(c, "threshold"), 1)) {
      report(diagnostic::Kind::SemConfidenceThresholdRequired, c.Span,
            "confidence");
    }
  } else if (name == "circuit_breaker") {
    validateCircuitBreaker(c, family);
  }
}

void Checker::validateRateLimit(const ast::ConcernDecl& concern) {
  const std::span<const ast::Text> value = valueWords(concern);
  if (value.size() == 3 && isPositiveInteger(value[0]) && value[1] == "per") return;
  report(diagnostic::Kind::SemRateLimitInvalid, concern.Span,
        concern.Name);
}

void Checker::validatePositiveIntegerConcern(std::string_view afterName, const ast::ConcernDecl& concern) {
  const std::span<const ast::Text> value = valueWords(concern);
  if (value.size() == 1 && isPositiveInteger(value[0])) return;
  report(diagnostic::Kind::SemPolicyConcernValueInvalid, concern.Span, concern.Name, {concern.Name, afterName});
}

void Checker::validatePositiveDurationConcern(const ast::ConcernDecl& concern) {
  if (positiveDuration(valueWords(concern))) return;
  report(diagnostic::Kind::SemDurationInvalid, concern.Span, concern.Name, {concern.Name});
}

void Checker::validateEnumConcern(std::span<const std::string_view> allowed, std::string_view afterName,
                                   const ast::ConcernDecl& concern) {
  const std::span<const ast::Text> value = valueWords(concern);
  if (value.size() == 1 && std::find(allowed.begin(), allowed.end(), value[0]) != allowed.end()) return;
  report(diagnostic::Kind::SemPolicyConcernValueInvalid, concern.Span, concern.Name, {concern.Name, afterName});
}

void Checker::validateCircuitBreaker(const ast::ConcernDecl& concern, std::string_view family) {
  // The concern's own family decides: a circuit_breaker in the reliability
  // block of a policy that names another family first is in place. Known
  // other families were reported as the wrong family before this runs.
  if (family != "reliability") {
    report(diagnostic::Kind::SemCircuitBreakerWrongFamily, concern.Span,
          "circuit_breaker");
  }
  const ast::ConcernParameter* opens = concernParameter(concern, "opens");
  if (!(hasWords(opens, 3) && opens->Values[0] == "after" && isPositiveInteger(opens->Values[1]) &&
        opens->Values[2] == "failures")) {
    report(diagnostic::Kind::SemCircuitBreakerOpensRequired, concern.Span, "circuit_breaker");
  }
  const ast::ConcernParameter* resets = concernParameter(concern, "resets");
  if (!(hasWords(resets, 2) && resets->Values[0] == "after" &&
        positiveDuration(std::span<const ast::Text>(resets->Values).subspan(1)))) {
    report(diagnostic::Kind::SemCircuitBreakerResetsRequired, concern.Span, "circuit_breaker");
  }
}

void Checker::validateConfidencePolicyThreshold(const ast::PolicyDecl& policy) {
  if (policy.Threshold.empty()) {
    report(diagnostic::Kind::SemConfidenceThresholdRequired, policy.Span,
          policy.Name);
    return;
  }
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
