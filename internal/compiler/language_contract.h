// The language contract: versioned features and version comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::compiler {

// The versioned language features (the first placeholder of
// diagnostic::Kind::VersionFeatureUnavailable).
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

// The language version a source text declares: the version of its first
// language declaration that names the language, whether supported or not;
// otherwise the latest language version. Empty when the version metadata
// cannot be loaded and no declaration names the (then empty) language.
std::string DeclaredLanguageVersion(std::string_view source);

// The built-in types a language version allows (those introduced in it or
// before), in their listing order; a new list on each call.
std::vector<std::string> BuiltinTypesForLanguage(std::string_view languageVersion);

}  // namespace kiv::compiler
