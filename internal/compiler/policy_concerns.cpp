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
      error("KIV_SEM_POLICY_CONCERN_CONFLICT",
            fmt::format("conflicting concern {}; first declared at {}", c.Name, t.positionText(first->second)), c.Span,
            c.Name);
    }
    if (c.Name == "retry") retry = true;
    if (c.Name == "backoff" && firstBackoff == nullptr) firstBackoff = &c;

    const concernSpec* spec = findConcernSpec(c.Name);
    if (spec == nullptr) {
      error("KIV_SEM_POLICY_CONCERN_UNKNOWN", "unknown policy concern", c.Span, c.Name);
    } else if (!family.empty() && isPolicyFamily(family) && !spec->allowsFamily(family)) {
      // An empty or unknown family is reported with the policy, not here.
      error("KIV_SEM_POLICY_CONCERN_WRONG_FAMILY", "concern used under wrong policy family", c.Span, c.Name);
    } else {
      validateConcernShape(c, family);
    }
  }
  if (firstBackoff != nullptr && !retry) {
    error("KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED", "backoff requires retry", firstBackoff->Span, "backoff");
  }
}

void Checker::validateConcernParameters(const ast::ConcernDecl& concern) {
  for (const auto& p : concern.Parameters) {
    if (!allowsParameter(concern.Name, p.Name)) {
      error("KIV_SEM_POLICY_CONCERN_UNSUPPORTED", "unsupported concern parameter", p.Span, p.Name);
    }
  }
}

void Checker::validateConcernShape(const ast::ConcernDecl& c, std::string_view family) {
  validateConcernParameters(c);
  const std::string_view name = c.Name;
  const std::span<const ast::Text> value = valueWords(c);
  auto invalid = [&](std::string_view message) {
    error("KIV_SEM_POLICY_CONCERN_VALUE_INVALID", message, c.Span, name);
  };

  if (name == "retry") {
    const ast::ConcernParameter* attempts = concernParameter(c, "attempts");
    if (attempts == nullptr) {
      error("KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED", "retry requires attempts", c.Span, name);
    } else if (attempts->Values.size() != 1 || !isPositiveInteger(attempts->Values[0])) {
      error("KIV_SEM_POLICY_CONCERN_VALUE_INVALID", "retry attempts must be a positive integer", attempts->Span,
            "attempts");
    }
    const ast::ConcernParameter* backoff = concernParameter(c, "backoff");
    if (backoff != nullptr && backoff->Values.size() != 1) {
      error("KIV_SEM_POLICY_CONCERN_VALUE_INVALID", "backoff requires a strategy", backoff->Span, "backoff");
    }
  } else if (name == "backoff") {
    if (value.size() != 1) error("KIV_SEM_POLICY_CONCERN_MALFORMED", "backoff requires a strategy", c.Span, name);
  } else if (name == "timeout" || name == "budget") {
    validatePositiveDurationConcern(c);
  } else if (name == "latency") {
    if (!(value.size() == 3 && value[1] == "under" && positiveDuration(value.subspan(2)))) {
      invalid("latency target must be valid");
    }
  } else if (name == "throughput") {
    if (!(value.size() == 4 && value[0] == "above" && isPositiveInteger(value[1]) && value[2] == "per")) {
      invalid("throughput target must be valid");
    }
  } else if (name == "rate_limit") {
    validateRateLimit(c);
  } else if (name == "concurrency") {
    validatePositiveIntegerConcern(" must be positive", c);
  } else if (name == "retention") {
    if (!(value.size() == 2 && isPositiveInteger(value[0]) && isPeriodUnit(value[1]))) {
      invalid("retention period must be valid");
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
    if (value.size() != 1) error("KIV_SEM_POLICY_CONCERN_MALFORMED", "fallback requires an outcome name", c.Span, name);
  } else if (name == "backpressure") {
    if (value.size() != 1) {
      error("KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED", "backpressure requires a strategy", c.Span, name);
    }
  } else if (name == "compensation") {
    if (value.empty()) error("KIV_SEM_POLICY_CONCERN_MALFORMED", "compensation requires a value", c.Span, name);
  } else if (name == "confidence") {
    // Whether the word reads as a number is the policy threshold's check.
    if (!hasWords(concernParameter(c, "threshold"), 1)) {
      error("KIV_SEM_CONFIDENCE_THRESHOLD_REQUIRED", "confidence policy must declare threshold", c.Span,
            "confidence");
    }
  } else if (name == "circuit_breaker") {
    validateCircuitBreaker(c, family);
  }
}

void Checker::validateRateLimit(const ast::ConcernDecl& concern) {
  const std::span<const ast::Text> value = valueWords(concern);
  if (value.size() == 3 && isPositiveInteger(value[0]) && value[1] == "per") return;
  error("KIV_SEM_POLICY_CONCERN_VALUE_INVALID", "rate_limit must be positive and use 'per <unit>'", concern.Span,
        concern.Name);
}

void Checker::validatePositiveIntegerConcern(std::string_view afterName, const ast::ConcernDecl& concern) {
  const std::span<const ast::Text> value = valueWords(concern);
  if (value.size() == 1 && isPositiveInteger(value[0])) return;
  error("KIV_SEM_POLICY_CONCERN_VALUE_INVALID", fmt::format("{}{}", concern.Name, afterName), concern.Span,
        concern.Name);
}

void Checker::validatePositiveDurationConcern(const ast::ConcernDecl& concern) {
  if (positiveDuration(valueWords(concern))) return;
  error("KIV_SEM_POLICY_CONCERN_VALUE_INVALID", fmt::format("{} must be a positive duration", concern.Name),
        concern.Span, concern.Name);
}

void Checker::validateEnumConcern(std::span<const std::string_view> allowed, std::string_view afterName,
                                   const ast::ConcernDecl& concern) {
  const std::span<const ast::Text> value = valueWords(concern);
  if (value.size() == 1 && std::find(allowed.begin(), allowed.end(), value[0]) != allowed.end()) return;
  error("KIV_SEM_POLICY_CONCERN_VALUE_INVALID", fmt::format("{}{}", concern.Name, afterName), concern.Span,
        concern.Name);
}

void Checker::validateCircuitBreaker(const ast::ConcernDecl& concern, std::string_view family) {
  // The concern's own family decides: a circuit_breaker in the reliability
  // block of a policy that names another family first is in place. Known
  // other families were reported as the wrong family before this runs.
  if (family != "reliability") {
    error("KIV_SEM_POLICY_CONCERN_WRONG_FAMILY", "circuit_breaker is valid only under reliability", concern.Span,
          "circuit_breaker");
  }
  const ast::ConcernParameter* opens = concernParameter(concern, "opens");
  if (!(hasWords(opens, 3) && opens->Values[0] == "after" && isPositiveInteger(opens->Values[1]) &&
        opens->Values[2] == "failures")) {
    error("KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED", "circuit_breaker requires opens after <positive integer> failures",
          concern.Span, "circuit_breaker");
  }
  const ast::ConcernParameter* resets = concernParameter(concern, "resets");
  if (!(hasWords(resets, 2) && resets->Values[0] == "after" &&
        positiveDuration(std::span<const ast::Text>(resets->Values).subspan(1)))) {
    error("KIV_SEM_POLICY_CONCERN_PARAM_REQUIRED", "circuit_breaker requires resets after <positive duration>",
          concern.Span, "circuit_breaker");
  }
}

void Checker::validateConfidencePolicyThreshold(const ast::PolicyDecl& policy) {
  if (policy.Threshold.empty()) {
    error("KIV_SEM_CONFIDENCE_THRESHOLD_REQUIRED", "confidence policy must declare threshold", policy.Span,
          policy.Name);
    return;
  }
  switch (readConfidenceThreshold(policy.Threshold).Reading) {
    case thresholdReading::Valid:
      return;
    case thresholdReading::NotNumeric:
      error("KIV_SEM_CONFIDENCE_THRESHOLD_NOT_NUMERIC", "confidence threshold must be numeric", policy.ThresholdSpan,
            policy.Threshold);
      return;
    case thresholdReading::BelowMin:
      error("KIV_SEM_CONFIDENCE_THRESHOLD_BELOW_MIN", "confidence threshold must be >= 0", policy.ThresholdSpan,
            policy.Threshold);
      return;
    case thresholdReading::AboveMax:
      error("KIV_SEM_CONFIDENCE_THRESHOLD_ABOVE_MAX", "confidence threshold must be <= 1", policy.ThresholdSpan,
            policy.Threshold);
      return;
  }
}

}  // namespace kiv::compiler
