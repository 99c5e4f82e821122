/*
 * Tests version comparison and part reading on edge texts, the selection of a compilation's
 * language version from language declarations, and feature gating through Checker::requireFeature.
 * Declarations are either built directly from (file, line, name, version) rows or parsed from
 * source texts, then indexed with indexProgram, which leaves the chosen version in the symbol
 * table. The diagnostics bag is rendered to text with show so each case compares the exact
 * messages, locations and order.
 */
#include "internal/compiler/language_contract.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/policy_effective.h"
#include "internal/compiler/program_testing.h"
#include "internal/compiler/symbols.h"
#include "internal/compiler/type_system.h"

namespace kiv::compiler {
namespace {

using namespace kiv::compiler::testing;

// Every case is also checked with its operands swapped, which must negate the result.
TEST(LanguageContract, CompareVersion) {
  const struct {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"1.1", "1.1.0", 0},  {"1.10", "1.9", 1},  {"1.0", "1.1", -1},    {"", "1.1", -1},  {"1.x", "1.0", 0},
      {"-1", "0", -1},      {"1.1", "1.0", 1},   {"", "", 0},           {"0", "", 0},     {"1..2", "1.0.2", 0},
      {"1..2", "1.0.3", -1}, {"2", "1.99", 1},   {"+1", "1", 0},        {" 1", "0", 0},   {"1 ", "0", 0},
      {"01.1", "1.1", 0},   {"1.1.1", "1.1", 1}, {"1.-1", "1", -1},
      // A part beyond 64 bits reads as 0.
      {"9223372036854775808", "0", 0},  {"9223372036854775807", "0", 1}, {"-9223372036854775808", "0", -1},
      {"-9223372036854775809", "0", 0}, {"1_0", "0", 0},                 {"--1", "0", 0},
  };
  for (const auto& c : cases) {
    // The quotes around each operand make empty and space-padded versions visible in a failure
    // message.
    EXPECT_EQ(compareVersion(c.a, c.b), c.want) << "'" << c.a << "' vs '" << c.b << "'";
    EXPECT_EQ(compareVersion(c.b, c.a), -c.want) << "'" << c.b << "' vs '" << c.a << "'";
  }
}

// Index 8 lies one past the eight parts, and index 7 overflows int64; both must read as 0.
TEST(LanguageContract, VersionPart) {
  const std::vector<std::string_view> parts = {"7", "", "x", "-3", "+4", "9223372036854775807", "-9223372036854775808",
                                               "99999999999999999999"};
  EXPECT_EQ(versionPart(parts, 0), 7);
  EXPECT_EQ(versionPart(parts, 1), 0);
  EXPECT_EQ(versionPart(parts, 2), 0);
  EXPECT_EQ(versionPart(parts, 3), -3);
  EXPECT_EQ(versionPart(parts, 4), 4);
  EXPECT_EQ(versionPart(parts, 5), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(versionPart(parts, 6), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(versionPart(parts, 7), 0);
  EXPECT_EQ(versionPart(parts, 8), 0);
  EXPECT_EQ(versionPart({}, 0), 0);
}

// One language declaration; languages() places each at column 1 of the given line.
struct decl {
  const char* file;
  int line;
  const char* name;
  const char* version;
};

// The selected version and the rendered diagnostics of one selection run.
struct outcome {
  std::string version;
  std::string diagnostics;
};

// Spans carry the file name, so declarations with equal names count as one source file during
// selection.
tProgram languages(const std::vector<decl>& decls) {
  tProgram p;
  for (const auto& d : decls) p.Languages.push_back(tLanguage{d.name, d.version, diagnostic::Span{d.file, d.line, 1}});
  return p;
}

// Indexes the built program and reads back the version chosen during indexing together with every
// diagnostic it reported.
outcome select(const std::vector<decl>& decls) {
  diagnostic::Bag bag;
  const std::unique_ptr<SymbolTable> t = indexProgram(toProgram(languages(decls)), bag);
  return {t->languageVersion, show(bag.Items())};
}

// "unsupported then supported in one file" shows that the exact-text support check rejects "1.1.0"
// and that the file then takes its later "1.0"; "per-file and program-wide mixing" keeps 1.0 for
// a.kiv and 1.1 for b.kiv, so the program runs under the latest version while both kinds of mixing
// are reported.
TEST(LanguageContract, SelectLanguageContract) {
  const struct {
    const char* name;
    std::vector<decl> decls;
    const char* version;
    const char* diagnostics;
  } cases[] = {
      {"nothing declared", {}, "1.1", ""},
      {"one file 1.0", {{"a.kiv", 1, "kiv", "1.0"}}, "1.0", ""},
      {"one file 1.1", {{"a.kiv", 1, "kiv", "1.1"}}, "1.1", ""},
      {"one file declaring 1.0 twice", {{"a.kiv", 1, "kiv", "1.0"}, {"a.kiv", 3, "kiv", "1.0"}}, "1.0", ""},
      {"two files agreeing", {{"a.kiv", 1, "kiv", "1.0"}, {"b.kiv", 1, "kiv", "1.0"}}, "1.0", ""},
      {"two files mixing",
       {{"a.kiv", 1, "kiv", "1.1"}, {"b.kiv", 1, "kiv", "1.0"}},
       "1.1",
       "error KIV_VERSION_MIXED a.kiv:1:1 [1.1] a single compilation must use one KIV language version; found: "
       "1.0, 1.1\n"},
      {"one file 1.0 then 1.1",
       {{"a.kiv", 1, "kiv", "1.0"}, {"a.kiv", 2, "kiv", "1.1"}},
       "1.0",
       "error KIV_VERSION_MIXED a.kiv:2:1 [1.1] source file declares incompatible KIV language versions 1.0 and "
       "1.1\n"},
      {"unsupported only",
       {{"a.kiv", 1, "kiv", "2.0"}},
       "1.1",
       "error KIV_VERSION_UNSUPPORTED a.kiv:1:1 [2.0] KIV language 2.0 is not supported by KIV Compiler 1.1.0; "
       "supported language versions: 1.0, 1.1\n"},
      {"unsupported beside a supported one",
       {{"a.kiv", 1, "kiv", "2.0"}, {"b.kiv", 1, "kiv", "1.0"}},
       "1.0",
       "error KIV_VERSION_UNSUPPORTED a.kiv:1:1 [2.0] KIV language 2.0 is not supported by KIV Compiler 1.1.0; "
       "supported language versions: 1.0, 1.1\n"},
      {"unsupported then supported in one file", {{"a.kiv", 1, "kiv", "1.1.0"}, {"a.kiv", 2, "kiv", "1.0"}}, "1.0",
       "error KIV_VERSION_UNSUPPORTED a.kiv:1:1 [1.1.0] KIV language 1.1.0 is not supported by KIV Compiler 1.1.0; "
       "supported language versions: 1.0, 1.1\n"},
      {"wrong language name is skipped", {{"a.kiv", 1, "kivx", "1.0"}, {"a.kiv", 2, "kivx", "9"}}, "1.1", ""},
      // The program-wide report stands at the first supported declaration,
      // whatever its language name.
      {"mixed report at first supported version of any name",
       {{"a.kiv", 1, "other", "1.0"}, {"b.kiv", 1, "kiv", "1.1"}, {"c.kiv", 1, "kiv", "1.0"}},
       "1.1",
       "error KIV_VERSION_MIXED a.kiv:1:1 [1.0] a single compilation must use one KIV language version; found: "
       "1.0, 1.1\n"},
      {"per-file and program-wide mixing",
       {{"a.kiv", 1, "kiv", "1.0"}, {"a.kiv", 2, "kiv", "1.1"}, {"b.kiv", 1, "kiv", "1.1"}},
       "1.1",
       "error KIV_VERSION_MIXED a.kiv:1:1 [1.0] a single compilation must use one KIV language version; found: "
       "1.0, 1.1\n"
       "error KIV_VERSION_MIXED a.kiv:2:1 [1.1] source file declares incompatible KIV language versions 1.0 and "
       "1.1\n"},
  };
  for (const auto& c : cases) {
    const outcome got = select(c.decls);
    // The case name labels the failure, since the case rows carry no line of their own.
    EXPECT_EQ(got.version, c.version) << c.name;
    EXPECT_EQ(got.diagnostics, c.diagnostics) << c.name;
  }
}

// The final case compares the empty version with "1.1", which is below it, so the message ends
// with an empty version.
TEST(LanguageContract, RequireFeature) {
  const struct {
    const char* language;
    const char* feature;
    const char* diagnostics;
  } cases[] = {
      {"1.0", "measure declarations",
       "error KIV_VERSION_FEATURE_UNAVAILABLE f.kiv:3:4 [Weight] measure declarations requires KIV language 1.1 or "
       "later; this source declares KIV language 1.0\n"},
      {"1.0", "Integer",
       "error KIV_VERSION_FEATURE_UNAVAILABLE f.kiv:3:4 [Weight] Integer requires KIV language 1.1 or later; this "
       "source declares KIV language 1.0\n"},
      {"1.1", "measure declarations", ""},
      {"1.1.0", "enum shapes", ""},
      {"1.2", "typed enum cases", ""},
      {"1.0", "no such feature", ""},
      {"", "no such feature", ""},
      {"", "enum shapes",
       "error KIV_VERSION_FEATURE_UNAVAILABLE f.kiv:3:4 [Weight] enum shapes requires KIV language 1.1 or later; "
       "this source declares KIV language \n"},
  };
  for (const auto& c : cases) {
    diagnostic::Bag bag;
    tProgram p;
    // A declaration under another language name is skipped by version selection and only gives the
    // program its file f.kiv.
    p.Languages = {tLanguage{"other", "", diagnostic::Span{"f.kiv", 1, 1}}};  // names the file only
    const std::unique_ptr<SymbolTable> t = indexProgram(toProgram(p), bag);
    // Overwriting the selected version after indexing lets each case set the version
    // requireFeature sees directly.
    t->languageVersion = c.language;
    // Renders as f.kiv:3:4 in the expected messages, with "Weight" as the reported node.
    Checker(*t, bag).requireFeature(c.feature, diagnostic::Pos{1, 3, 4}, "Weight");
    EXPECT_EQ(show(bag.Items()), c.diagnostics) << c.language << " " << c.feature;
  }
}

// Files mixing versions run under the latest version, so a 1.1 feature is
// then available; a file declaring 1.0 twice runs under 1.0.
TEST(LanguageContract, SelectedVersionDecidesFeatures) {
  // Two files mixing 1.0 and 1.1 run under the latest version, so the 1.1 feature passes; a file
  // declaring 1.0 twice runs under 1.0 and gets one report; an unsupported 2.0 alone falls back to
  // the latest version.
  const struct {
    std::vector<decl> decls;
    size_t featureErrors;
  } cases[] = {
      {{{"a.kiv", 1, "kiv", "1.0"}, {"b.kiv", 1, "kiv", "1.1"}}, 0},
      {{{"a.kiv", 1, "kiv", "1.0"}, {"a.kiv", 2, "kiv", "1.0"}}, 1},
      {{{"a.kiv", 1, "kiv", "2.0"}}, 0},
  };
  for (const auto& c : cases) {
    diagnostic::Bag bag;
    const std::unique_ptr<SymbolTable> t = indexProgram(toProgram(languages(c.decls)), bag);
    // Diagnostics from version selection are counted first so that only the reports of
    // requireFeature are compared.
    const size_t before = bag.size();
    Checker(*t, bag).requireFeature(featureMeasureDeclarations, diagnostic::Pos{1, 5, 1}, "M");
    EXPECT_EQ(bag.size() - before, c.featureErrors);
  }
}

}  // namespace
}  // namespace kiv::compiler

namespace kiv::compiler {
namespace {

// In the first case b.kiv is listed first, yet the expected program-wide report stands at
// a.kiv:1:1.
TEST(LanguageContract, FromSources) {
  const struct {
    std::vector<SourceFile> sources;
    const char* version;
    const char* diagnostics;
  } cases[] = {
      {{{"b.kiv", "language kiv 1.1\n"}, {"a.kiv", "language kiv 1.0\n"}},
       "1.1",
       "error KIV_VERSION_MIXED a.kiv:1:1 [1.0] a single compilation must use one KIV language version; found: "
       "1.0, 1.1\n"},
      {{{"a.kiv", "language kiv 1.0\nlanguage kiv 1.0\n"}}, "1.0", ""},
      {{{"a.kiv", "language kiv 1.0\nlanguage kiv 1.1\n"}},
       "1.0",
       "error KIV_VERSION_MIXED a.kiv:2:1 [1.1] source file declares incompatible KIV language versions 1.0 and "
       "1.1\n"},
      {{{"a.kiv", "language kiv 2.0\n"}},
       "1.1",
       "error KIV_VERSION_UNSUPPORTED a.kiv:1:1 [2.0] KIV language 2.0 is not supported by KIV Compiler 1.1.0; "
       "supported language versions: 1.0, 1.1\n"},
  };
  for (const auto& c : cases) {
    ProgramResult parsed = ParseSources(c.sources);
    // Stops the case if parsing reported anything, so the comparison below holds only version
    // diagnostics.
    ASSERT_EQ(show(parsed.Diagnostics), "");
    diagnostic::Bag bag;
    const std::unique_ptr<SymbolTable> state = indexProgram(std::move(parsed.Program), bag);
    EXPECT_EQ(state->languageVersion, c.version);
    EXPECT_EQ(show(bag.Items()), c.diagnostics);
  }
}

}  // namespace
}  // namespace kiv::compiler
