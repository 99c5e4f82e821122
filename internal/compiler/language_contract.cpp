/*
 * Maps each versioned language feature to the version that introduced it, compares dotted version
 * texts numerically, and fixes the one language version a compilation runs under.
 * selectLanguageVersion keeps the first supported version each file declares and reports
 * unsupported versions, versions mixed within a file and versions mixed across files; its result
 * is what Checker::requireFeature later compares against featureIntroduced.
 * DeclaredLanguageVersion and BuiltinTypesForLanguage answer the same questions for a single
 * source text or a given version without a diagnostics bag.
 */
#include "internal/compiler/language_contract.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include "internal/compiler/checker.h"
#include "internal/compiler/symbols.h"
#include "internal/compiler/type_system.h"
#include "internal/lexer/lexer.h"
#include "internal/parser/parser.h"
#include "internal/platform/decimal.h"
#include "internal/text/text.h"
#include "internal/version/version.h"

namespace kiv::compiler {
namespace {

// One entry of the feature table: a feature name and the version text that introduced it.
struct featureRow {
  std::string_view feature;
  std::string_view introduced;
};

// Searched linearly by featureIntroduced, so a feature missing here reads as introduced in the
// empty version.
constexpr std::array<featureRow, 6> featureRows{{
    {featureInteger, "1.1"},
    {featureMeasureDeclarations, "1.1"},
    {featureMeasuredNumericTypes, "1.1"},
    {featureNumericFieldConstraints, "1.1"},
    {featureEnumShapes, "1.1"},
    {featureTypedEnumCases, "1.1"},
}};

// Splits at every "."; an empty text is one empty part.
std::vector<std::string_view> splitVersion(std::string_view s) {
  // A trailing or doubled dot yields an empty part, e.g. "1..2" splits into "1", "" and "2".
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

std::string_view featureIntroduced(std::string_view feature) {
  for (const auto& row : featureRows) {
    if (row.feature == feature) return row.introduced;
  }
  // An empty version compares as 0, so an unknown feature is gated only when the language version
  // compares below 0, e.g. "-1".
  return {};
}

int64_t versionPart(const std::vector<std::string_view>& parts, size_t index) {
  if (index >= parts.size()) return 0;
  // A part that does not read as an int64 counts as 0, so "1.x" equals "1.0" and an overflowing
  // part reads as 0.
  return platform::readInt64(parts[index]).value_or(0);
}

int compareVersion(std::string_view a, std::string_view b) {
  const auto pa = splitVersion(a);
  const auto pb = splitVersion(b);
  // The shorter text is padded with zeros, so "1.1" equals "1.1.0" and "1.1.1" is above "1.1".
  const size_t n = std::max(pa.size(), pb.size());
  // The first part that differs decides, numerically: "1.10" against "1.9" compares 10 with 9 and
  // returns 1.
  for (size_t i = 0; i < n; ++i) {
    const int64_t x = versionPart(pa, i);
    const int64_t y = versionPart(pb, i);
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

std::string DeclaredLanguageVersion(std::string_view source) {
  // Lex and parse diagnostics are ignored here; only the parsed language declarations are read.
  const lexer::LexResult lexed = lexer::Lex("document.kiv", source);
  const parser::ParseResult parsed = parser::Parse(lexed.Tokens);
  const std::string language = version::LanguageName();
  for (const auto& decl : parsed.Program.Languages) {
    if (decl.Name == language) return std::string(decl.Version);
  }
  return version::LatestLanguageVersion();
}

std::vector<std::string> BuiltinTypesForLanguage(std::string_view languageVersion) {
  std::vector<std::string> out;
  for (const auto& spec : builtinTypeSpecs) {
    // A type is included when the version is at or above its introduction, e.g. "1.1" includes
    // types introduced in "1.0" and "1.1".
    if (compareVersion(languageVersion, spec.introduced) >= 0) out.emplace_back(spec.name);
  }
  return out;
}

std::string selectLanguageVersion(const ast::Program& program, diagnostic::Bag& bag) {
  const std::vector<std::string> supportedList = version::SupportedLanguageVersions();
  // The transparent comparator lets count() take the string_view versions of declarations without
  // copying them.
  const std::set<std::string, std::less<>> supported(supportedList.begin(), supportedList.end());
  const std::string languageName = version::LanguageName();

  // Source file (by path) -> first supported version declared in it.
  std::map<std::string_view, std::string_view> fileVersions;
  for (const auto& decl : program.Languages) {
    if (decl.Name != languageName) continue;  // the parser has reported the wrong name
    // Membership is an exact text match, so "1.1.0" is unsupported even though it compares equal
    // to "1.1"; an unsupported declaration records nothing for its file.
    if (supported.count(decl.Version) == 0) {
      bag.Report(diagnostic::Kind::VersionUnsupported, decl.Span, decl.Version,
                 {decl.Version, version::CompilerVersion(), text::join(supportedList, ", ")});
      continue;
    }
    const std::string_view file = program.fileName(decl.Span.File);
    const auto recorded = fileVersions.find(file);
    if (recorded == fileVersions.end()) {
      fileVersions.emplace(file, decl.Version);
    } else if (recorded->second != decl.Version) {
      bag.Report(diagnostic::Kind::VersionMixed, decl.Span, decl.Version, {recorded->second, decl.Version});
    }
  }

  // Byte order makes the listed versions read "1.0, 1.1", but would put "1.10" before "1.9".
  std::set<std::string> distinct;  // bytewise order
  for (const auto& [file, v] : fileVersions) distinct.insert(std::string(v));
  if (distinct.size() >= 2) {
    const std::string found = text::join(std::vector<std::string>(distinct.begin(), distinct.end()), ", ");
    // The program-wide report stands once, at the first supported declaration in program order,
    // whatever language name it carries.
    for (const auto& decl : program.Languages) {
      if (supported.count(decl.Version) == 0) continue;
      bag.Report(diagnostic::Kind::VersionMixedInCompilation, decl.Span, decl.Version, {found});
      break;
    }
  }

  // Exactly one distinct version wins; none, or several mixed across files, fall back to the
  // latest version.
  return distinct.size() == 1 ? *distinct.begin() : version::LatestLanguageVersion();
}

void Checker::requireFeature(std::string_view feature, diagnostic::Pos span, std::string_view node) {
  const std::string_view introduced = featureIntroduced(feature);
  const std::string& languageVersion = t.languageVersion;
  // Only a version strictly below the introducing one is reported: for a 1.1 feature, "1.0" is
  // reported while "1.1.0" and "1.2" pass.
  if (compareVersion(languageVersion, introduced) != -1) return;
  report(diagnostic::Kind::VersionFeatureUnavailable, span, node, {feature, introduced, languageVersion});
}

}  // namespace kiv::compiler
