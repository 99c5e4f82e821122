// Vocabulary of policies: families, observation types and the concern table,
// and what a policy declaration says read through them (its families, the
// family of each concern, the value forms its concerns use). All tables are
// constant data, shared read-only by every compilation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "internal/ast/ast.h"

namespace kiv::compiler {

// The nine policy families, sorted bytewise.
inline constexpr std::array<std::string_view, 9> policyFamilies{
    "availability", "compliance", "confidence",  "data_protection", "governance",
    "performance",  "reliability", "scalability", "security",
};

// The five observation types, sorted bytewise.
inline constexpr std::array<std::string_view, 5> observationTypes{
    "count", "duration", "failures", "transitions", "violations",
};

// How a concern composes when policies are layered on a capability's targets.
inline constexpr std::string_view compositionNarrow = "narrow";
inline constexpr std::string_view compositionTargetLocal = "target-local";
inline constexpr std::string_view compositionAugment = "augment";
// The mode of a concern that has no row in the table.
inline constexpr std::string_view compositionConflict = "conflict";

// One concern's row: the families it may be declared under and its mode.
struct concernSpec {
  std::string_view name;
  std::array<std::string_view, 3> families;  // unused slots are empty
  std::string_view composition;

  std::span<const std::string_view> allowedFamilies() const;
  bool allowsFamily(std::string_view family) const;
};

// The 29 concern rows.
extern const std::array<concernSpec, 29> concernSpecs;

// A concern by its row in the table (in row order); Other for a name the
// table lacks.
enum class concernId : uint8_t {
  Retry,
  Backoff,
  Timeout,
  Idempotency,
  Compensation,
  CircuitBreaker,
  Degradation,
  Fallback,
  DependencyTolerance,
  Concurrency,
  RateLimit,
  Queue,
  Backpressure,
  Latency,
  Throughput,
  Budget,
  Authentication,
  Authorization,
  Classification,
  Encryption,
  Audit,
  Retention,
  Approval,
  Evidence,
  Sensitivity,
  Masking,
  Minimization,
  Deletion,
  Confidence,
  Other,
};
// The concern a name stands for; read once where a concern is taken up.
concernId concernIdOf(std::string_view name);
// The row of a known concern, or null for Other.
const concernSpec* concernSpecOf(concernId concern);

bool isPolicyFamily(std::string_view family);
bool isObservationType(std::string_view type);
// The row of a concern, or null when the table has none.
const concernSpec* findConcernSpec(std::string_view concern);

// --- reading a policy declaration -------------------------------------------

// The policy's concerns in declaration order.
const std::vector<ast::ConcernDecl>& policyConcerns(const ast::PolicyDecl& policy);
// Whether a policy is a confidence policy (its kind, first family or one of
// its families is "confidence").
bool isConfidencePolicy(const ast::PolicyDecl& policy);
// The families a policy declares: every family it names, else its one
// family, else "confidence" for a policy of kind confidence, else none.
std::vector<std::string_view> policyFamiliesForValidation(const ast::PolicyDecl& policy);
// The family a concern (which is `id`) belongs to: its own family block,
// else "confidence" for the concern confidence or in a confidence policy,
// else the policy's first family (possibly empty).
std::string_view policyConcernFamily(const ast::PolicyDecl& policy, const ast::ConcernDecl& concern, concernId id);
// The same with the policy read once: whether it is a confidence policy and
// its first family.
std::string_view concernFamilyIn(const ast::ConcernDecl& concern, concernId id, bool confidencePolicy,
                                 std::string_view policyFamily);
// The first parameter of a concern with the name, or null.
const ast::ConcernParameter* concernParameter(const ast::ConcernDecl& concern, std::string_view name);
// The concern's value: the words of its first parameter named "value", or
// null when it has none.
const std::vector<ast::Text>* concernValue(const ast::ConcernDecl& concern);

// A decimal 64-bit integer (sign accepted) above zero: +3 and 03 are, 3.0
// and 0 are not.
bool isPositiveInteger(std::string_view word);
// One of the 15 duration units (d, h, m, s, ms and their words).
bool isDurationUnit(std::string_view word);
// One of the period units of a retention: day(s), month(s), year(s).
bool isPeriodUnit(std::string_view word);
// A positive duration: one word of leading digits and a unit (30s, 2days),
// or two words, a positive integer and a unit (30 s, +5 minutes).
bool positiveDuration(std::span<const ast::Text> words);

// The confidence threshold text read as a number, and where it stands.
enum class thresholdReading : uint8_t { Valid, NotNumeric, BelowMin, AboveMax };
struct thresholdValue {
  thresholdReading Reading = thresholdReading::NotNumeric;
  double Value = 0;
};
thresholdValue readConfidenceThreshold(std::string_view text);
// The policy's threshold when it reads as a number from 0 to 1 (both
// included); none otherwise, also when the policy has no threshold.
std::optional<double> confidenceThresholdValue(const ast::PolicyDecl& policy);

// The short obligation text derived for a concern.
std::string_view obligationName(concernId concern);

}  // namespace kiv::compiler
