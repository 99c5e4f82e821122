// The language contract: versioned features and version comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::compiler {

// The versioned language features (the first placeholder of
// "KIV_VERSION_FEATURE_UNAVAILABLE").
inline constexpr std::string_view featureInteger = "Integer";
inline constexpr std::string_view featureMeasureDeclarations = "measure declarations";
inline constexpr std::string_view featureMeasuredNumericTypes = "measured numeric types";
inline constexpr std::string_view featureNumericFieldConstraints = "numeric field constraints";
inline constexpr std::string_view featureEnumShapes = "enum shapes";
inline constexpr std::string_view featureTypedEnumCases = "typed enum cases";

// The language version that introduced a feature; empty for an unknown one.
std::string_view featureIntroduced(std::string_view feature);

// Compares two dotted version texts part by part as integers: -1, 0 or +1.
int compareVersion(std::string_view a, std::string_view b);

// The numeric value of parts[index]: 0 past the end or when the part is not
// an optionally signed 64-bit decimal integer.
int64_t versionPart(const std::vector<std::string_view>& parts, size_t index);

}  // namespace kiv::compiler
