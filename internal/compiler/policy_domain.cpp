#include "internal/compiler/policy_domain.h"

#include <algorithm>

namespace kiv::compiler {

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
  size_t n = 0;
  while (n < families.size() && !families[n].empty()) ++n;
  return {families.data(), n};
}

bool concernSpec::allowsFamily(std::string_view family) const {
  const auto allowed = allowedFamilies();
  return std::find(allowed.begin(), allowed.end(), family) != allowed.end();
}

bool isPolicyFamily(std::string_view family) {
  return std::find(policyFamilies.begin(), policyFamilies.end(), family) != policyFamilies.end();
}

bool isObservationType(std::string_view type) {
  return std::find(observationTypes.begin(), observationTypes.end(), type) != observationTypes.end();
}

const concernSpec* findConcernSpec(std::string_view concern) {
  for (const auto& spec : concernSpecs) {
    if (spec.name == concern) return &spec;
  }
  return nullptr;
}

bool isKnownConcern(std::string_view concern) { return findConcernSpec(concern) != nullptr; }

bool concernAllowsFamily(std::string_view concern, std::string_view family) {
  const concernSpec* spec = findConcernSpec(concern);
  return spec != nullptr && spec->allowsFamily(family);
}

std::string_view concernComposition(std::string_view concern) {
  const concernSpec* spec = findConcernSpec(concern);
  return spec != nullptr ? spec->composition : compositionConflict;
}

}  // namespace kiv::compiler
