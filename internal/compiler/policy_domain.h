// Vocabulary of policies: families, observation types and the concern table.
// All tables are constant data, shared read-only by every compilation.
#pragma once

#include <array>
#include <span>
#include <string_view>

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

bool isPolicyFamily(std::string_view family);
bool isObservationType(std::string_view type);
// The row of a concern, or null when the table has none.
const concernSpec* findConcernSpec(std::string_view concern);
bool isKnownConcern(std::string_view concern);
// Whether the concern may be declared under the family (false for an
// unknown concern).
bool concernAllowsFamily(std::string_view concern, std::string_view family);
// The concern's composition mode; "conflict" for an unknown concern.
std::string_view concernComposition(std::string_view concern);

}  // namespace kiv::compiler
