// Type checks of fields, payloads and enumeration cases, numeric constraints,
// the shape/measure namespace, and the TypeIR of every kind of type text.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/compiler/canonical_order.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/policy_domain.h"
#include "internal/compiler/policy_effective.h"
#include "internal/compiler/program_testing.h"
#include "internal/compiler/symbols.h"
#include "internal/compiler/type_system.h"
#include "internal/ir/ir.h"
#include "internal/parser/parser.h"

namespace kiv::compiler {
namespace {

// One row of the TypeChecks table: the test's name, a whole source text, and the error findings it
// must produce, in diagnostic order.
struct TypeCase {
  const char* name;
  const char* source;
  // Each entry is "CODE node line:column". Two findings with the same code, node and position
  // therefore give identical strings, so the vector compares their count as well as their order.
  std::vector<std::string> findings;  // "CODE node line:column"
};

// Compiles the text as the single file m.kiv. It keeps only error-severity diagnostics and drops
// KIV_VERSION_MISSING_DECLARATION. Each remaining finding is flattened to one string, so a whole
// expected list can be compared with one EXPECT_EQ.
std::vector<std::string> findingsOf(const std::string& source) {
  const Result r = CompileSources({SourceFile{"m.kiv", source}});
  std::vector<std::string> out;
  for (const auto& d : r.Diagnostics) {
    // Warnings and the missing-version finding are skipped even when present. A case lists only
    // the errors it is about.
    if (d.Code == "KIV_VERSION_MISSING_DECLARATION" || d.Severity != "error") continue;
    out.push_back(std::string(d.Code) + " " + std::string(d.Node) + " " + std::to_string(d.Span.Line) + ":" +
                  std::to_string(d.Span.Column));
  }
  // The findings stay in the order the compiler reported them, so each case also pins the report
  // order.
  return out;
}

// A parameterised fixture: each TypeCase becomes its own test, named after its name field.
class TypeChecks : public ::testing::TestWithParam<TypeCase> {};

// The vector comparison is exact: a missing finding, an extra one, or one in another order fails
// the test.
TEST_P(TypeChecks, ReportExactly) { EXPECT_EQ(findingsOf(GetParam().source), GetParam().findings); }

// Under 1.0 the undeclared measure in Integer<Amount> gives three findings: the unknown measure,
// then two feature findings. Those two read the same in this format, because the format leaves out
// the message that tells Integer from measured numeric types. A named type that cannot be resolved
// is reported only inside a named context; in the default context it passes. A named event payload
// is reported at 0:0.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypeChecks,
    ::testing::Values(
        TypeCase{"BuiltinsAreValid", "language kiv 1.1\nshape S {\n  a: Text\n  b: Integer\n  c: List<Money>\n}\n", {}},
        TypeCase{"IntegerNeedsOneOne",
                 "language kiv 1.0\nshape S {\n  a: Integer\n}\n",
                 {"KIV_VERSION_FEATURE_UNAVAILABLE Integer 3:3"}},
        TypeCase{"MeasuredIntegerNeedsBothFeatures",
                 "language kiv 1.0\nshape S {\n  a: Integer<Amount>\n}\n",
                 {"KIV_SEM_UNKNOWN_MEASURE Amount 3:3", "KIV_VERSION_FEATURE_UNAVAILABLE Integer<Amount> 3:3",
                  "KIV_VERSION_FEATURE_UNAVAILABLE Integer<Amount> 3:3"}},
        TypeCase{"UnsupportedGeneric",
                 "language kiv 1.1\nshape S {\n  a: Map<Text>\n}\n",
                 {"KIV_SEM_TYPE_GENERIC_UNSUPPORTED Map<Text> 3:3"}},
        TypeCase{"UnknownShapeInDefaultIsAccepted", "language kiv 1.1\nshape S {\n  a: Missing\n}\n", {}},
        TypeCase{"UnknownShapeInNamedContext",
                 "language kiv 1.1\ncontext billing {\n  shape S {\n    a: Missing\n  }\n}\n",
                 {"KIV_SEM_UNDEFINED_SYMBOL Missing 4:5"}},
        TypeCase{"MeasureThroughDependency",
                 "language kiv 1.1\ncontext shared {\n  measure Cents\n}\ncontext shop {\n  depends on shared\n"
                 "  shape S {\n    a: Integer<Cents>\n  }\n}\n",
                 {}},
        TypeCase{"PayloadFindingHasNoPosition",
                 "language kiv 1.1\ncontext billing {\n  event E is Missing\n}\n",
                 {"KIV_SEM_UNDEFINED_SYMBOL Missing 0:0"}},
        TypeCase{"ShapeNamedLikeMeasure",
                 "language kiv 1.1\nmeasure Amount\nshape Amount {\n  a: Text\n}\n",
                 {"KIV_SEM_DUPLICATE_TYPE Amount 3:1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two measures named A (at 2:1 and 3:1) and then a shape A: the duplicate-type message must cite
// the measure at 3:1, the later of the two.
TEST(TypeChecks, DuplicateTypeNamesTheLastMeasure) {
  const Result r = CompileSources({SourceFile{"m.kiv", "language kiv 1.1\nmeasure A\nmeasure A\nshape A {\n  x: Text\n}\n"}});
  // Every KIV_SEM_DUPLICATE_TYPE finding must carry that message, and found makes sure there is at
  // least one; without it the loop would pass with none.
  bool found = false;
  for (const auto& d : r.Diagnostics) {
    if (d.Code != "KIV_SEM_DUPLICATE_TYPE") continue;
    found = true;
    EXPECT_EQ(d.Message, "type name is already used by measure declared at m.kiv:3:1");
  }
  EXPECT_TRUE(found);
}

// Builds a field type of 200 nested List< levels around Text and expects no error findings.
// Nesting this deep, well under the parser's limit of 256, must compile without any report.
TEST(TypeChecks, DeepListNestingStaysOffTheStack) {
  std::string type;
  for (int i = 0; i < 200; ++i) type += "List<";
  type += "Text";
  for (int i = 0; i < 200; ++i) type += ">";
  EXPECT_EQ(findingsOf("language kiv 1.1\nshape S {\n  a: " + type + "\n}\n"), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Findings of the type system, each with its message: the checks alone and
// the whole compilation must report them identically. Findings of other
// checks (a measure's or an enumeration's own feature, unused dependencies)
// are left out.

bool typeSystemFinding(const diagnostic::View& d) {
  // The type-system codes. A finding with any other KIV_SEM_ code is left out, even when a case's
  // source would produce it.
  static const std::set<std::string_view> codes = {
      "KIV_SEM_TYPE_GENERIC_UNSUPPORTED",    "KIV_SEM_DUPLICATE_TYPE",
      "KIV_SEM_ENUM_ALTERNATIVE_DUPLICATE",  "KIV_SEM_UNKNOWN_TYPE",
      "KIV_SEM_NUMERIC_CONSTRAINT_TYPE",     "KIV_SEM_NUMERIC_CONSTRAINT_INVALID",
      "KIV_SEM_INTEGER_CONSTRAINT_FRACTIONAL", "KIV_SEM_INTEGER_DEFAULT_FRACTIONAL",
      "KIV_SEM_NUMERIC_RANGE_INVALID",       "KIV_SEM_NUMERIC_DEFAULT_OUT_OF_RANGE",
      "KIV_SEM_UNDEFINED_SYMBOL",            "KIV_SEM_UNKNOWN_SHAPE",
      "KIV_SEM_UNKNOWN_MEASURE",             "KIV_SEM_SYMBOL_IS_PRIVATE",
      "KIV_SEM_AMBIGUOUS_SYMBOL",
  };
  // Lexer and parser findings always count. A case whose source does not parse is compared on
  // those findings too.
  if (d.Code.starts_with("KIV_LEX_") || d.Code.starts_with("KIV_PARSE_")) return true;
  // A feature-unavailable finding belongs to the type system only when its message begins with one
  // of these four feature names. Other features (measures, enumerations) share the code but are
  // filtered out.
  if (d.Code == "KIV_VERSION_FEATURE_UNAVAILABLE") {
    // Each prefix ends in a space, so it matches only the whole feature name that comes before "
    // requires".
    for (std::string_view f : {"Integer ", "measured numeric types ", "numeric field constraints ", "typed enum cases "}) {
      if (d.Message.starts_with(f)) return true;
    }
    return false;
  }
  // Any other code counts only if it is in the set above.
  return codes.count(d.Code) != 0;
}

// "line:column CODE [node] message", in diagnostic order.
std::vector<std::string> typeFindings(const std::string& source) {
  // The same one-file input is given to both entry points, so their diagnostics can be compared.
  const std::vector<SourceFile> sources{{"m.kiv", source}};
  // Only the checker's diagnostics are turned into findings. The line below requires the full
  // compilation to report exactly the same list, so every case checks both paths at once.
  const CheckResult checked = CheckSources(sources);
  // Compares the whole rendered diagnostic lists, before any filtering. A difference in any
  // finding, even one left out of the result, fails the test.
  EXPECT_EQ(testing::show(checked.Diagnostics), testing::show(CompileSources(sources).Diagnostics));
  std::vector<std::string> out;
  // Walks the checker's diagnostics in their reported order, so the returned list also pins the
  // order.
  for (const diagnostic::View d : checked.Diagnostics) {
    if (!typeSystemFinding(d)) continue;
    out.push_back(std::to_string(d.Span.Line) + ":" + std::to_string(d.Span.Column) + " " + std::string(d.Code) +
                  " [" + std::string(d.Node) + "] " + std::string(d.Message));
  }
  // Each entry reads, for example, "3:3 KIV_SEM_UNKNOWN_MEASURE [Cents] undefined measure".
  return out;
}

// The full expected text of a feature finding for a 1.0 source. The position, the node and the
// feature's name are the only parts that vary; for example, unavailable("3:3", "Integer",
// "Integer").
std::string unavailable(const std::string& at, const std::string& node, const std::string& feature) {
  return at + " KIV_VERSION_FEATURE_UNAVAILABLE [" + node + "] " + feature +
         " requires KIV language 1.1 or later; this source declares KIV language 1.0";
}

// One row of the findings tables. The source is a std::string so that helpers such as fieldSource
// and numericSource can build it.
struct FindingCase {
  const char* name;
  std::string source;
  std::vector<std::string> findings;
};

// Gives each instantiated test the case's name field as its name.
std::string nameOf(const ::testing::TestParamInfo<FindingCase>& info) { return info.param.name; }

// The message of every KIV_SEM_TYPE_GENERIC_UNSUPPORTED finding. It names the only three generic
// forms the checks accept.
constexpr const char* kGeneric = "only List<T>, Integer<Measure>, and Number<Measure> are valid generic types";

// A shape S in the context given ("" for none) with one field line.
std::string fieldSource(const std::string& version, const std::string& context, const std::string& field,
                        const std::string& prelude = "") {
  // The prelude goes straight after the language line, and each of its lines moves the field down
  // one line. In the default context the field is at 3:3; with the prelude "measure Amount\n" it
  // is at 4:3.
  std::string s = "language kiv " + version + "\n" + prelude;
  // With no context the shape starts at column 1, so the field line, indented by two spaces,
  // starts at column 3.
  if (context.empty()) return s + "shape S {\n  " + field + "\n}\n";
  // Inside a named context the shape is indented by two spaces and the field by four. The field is
  // then at 4:5, or at 5:5 when one prelude line comes first.
  return s + "context " + context + " {\n  shape S {\n    " + field + "\n  }\n}\n";
}

// ----- field and payload types ------------------------------------------------

class FieldTypes : public ::testing::TestWithParam<FindingCase> {};
// Runs the checker and the compiler on the case, and requires the filtered findings, with their
// messages, to equal the expected list exactly and in order.
TEST_P(FieldTypes, ReportExactly) { EXPECT_EQ(typeFindings(GetParam().source), GetParam().findings); }

// The rule these cases pin: an unknown shape name is accepted in the default context but reported
// in a named one, while a measure inside Integer<> or Number<> is reported in both. Generic
// findings name the innermost unsupported text. Named payloads of events and outcomes report at
// 0:0, while inline payload fields report at their own names. A shape clashes with a measure only
// when the two share a context or, for a dotted name, the same qualified text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldTypes,
    ::testing::Values(
        FindingCase{"AllNineBuiltins",
                    "language kiv 1.1\nshape S {\n  a: Text\n  b: Boolean\n  c: Number\n  d: Date\n  e: DateTime\n"
                    "  f: Uuid\n  g: Email\n  h: Money\n  i: Integer\n}\n",
                    {}},
        // Under 1.0 Integer is still a built-in name; only its feature is missing.
        FindingCase{"IntegerUnderOneZero", fieldSource("1.0", "", "a: Integer"),
                    {unavailable("3:3", "Integer", "Integer")}},
        FindingCase{"MeasuredIntegerUnderOneZeroInOrder",
                    fieldSource("1.0", "", "a: Integer<Amount>", "measure Amount\n"),
                    {unavailable("4:3", "Integer<Amount>", "Integer"),
                     unavailable("4:3", "Integer<Amount>", "measured numeric types")}},
        FindingCase{"MeasuredNumberNeedsOneFeature", fieldSource("1.0", "", "a: Number<Amount>", "measure Amount\n"),
                    {unavailable("4:3", "Number<Amount>", "measured numeric types")}},
        FindingCase{"FeaturesOfTheInnerText", fieldSource("1.0", "", "a: List<Integer<Amount>>", "measure Amount\n"),
                    {unavailable("4:3", "Integer<Amount>", "Integer"),
                     unavailable("4:3", "Integer<Amount>", "measured numeric types")}},
        FindingCase{"ListOfIntegerUnderOneZero", fieldSource("1.0", "", "a: List<Integer>"),
                    {unavailable("3:3", "Integer", "Integer")}},
        // The parser reports the missing inner type and keeps the text
        // List<>, which the type checks accept in every context.
        FindingCase{"EmptyListInDefault", fieldSource("1.1", "", "a: List<>"),
                    {"3:11 KIV_PARSE_EXPECTED_IDENTIFIER [>] expected type", "3:12 KIV_PARSE_EXPECTED_TOKEN [\n] expected >"}},
        FindingCase{"EmptyListInNamedContext", fieldSource("1.1", "billing", "a: List<>"),
                    {"4:13 KIV_PARSE_EXPECTED_IDENTIFIER [>] expected type",
                     "4:14 KIV_PARSE_EXPECTED_TOKEN [\n] expected >"}},
        FindingCase{"UnsupportedGeneric", fieldSource("1.1", "", "a: Map<Text>"),
                    {std::string("3:3 KIV_SEM_TYPE_GENERIC_UNSUPPORTED [Map<Text>] ") + kGeneric}},
        // The inner text of an unsupported generic is not examined.
        FindingCase{"UnsupportedGenericInnerNotExamined", fieldSource("1.1", "billing", "a: Map<Missing>"),
                    {std::string("4:5 KIV_SEM_TYPE_GENERIC_UNSUPPORTED [Map<Missing>] ") + kGeneric}},
        FindingCase{"UnsupportedGenericInsideList", fieldSource("1.1", "", "a: List<Set<Text>>"),
                    {std::string("3:3 KIV_SEM_TYPE_GENERIC_UNSUPPORTED [Set<Text>] ") + kGeneric}},
        FindingCase{"UnknownNameInDefault", fieldSource("1.1", "", "a: Missing"), {}},
        FindingCase{"UnknownNameInNamedContext", fieldSource("1.1", "billing", "a: Missing"),
                    {"4:5 KIV_SEM_UNDEFINED_SYMBOL [Missing] undefined shape"}},
        FindingCase{"UnknownNameInsideListInNamedContext", fieldSource("1.1", "billing", "a: List<List<Missing>>"),
                    {"4:5 KIV_SEM_UNDEFINED_SYMBOL [Missing] undefined shape"}},
        FindingCase{"MeasureNameIsNoShapeInDefault", fieldSource("1.1", "", "a: Amount", "measure Amount\n"), {}},
        FindingCase{"MeasureNameIsNoShapeInNamedContext",
                    "language kiv 1.1\ncontext billing {\n  measure Amount\n  shape S {\n    a: Amount\n  }\n}\n",
                    {"5:5 KIV_SEM_UNDEFINED_SYMBOL [Amount] undefined shape"}},
        FindingCase{"PrivateShapeThroughDependency",
                    "language kiv 1.1\ncontext a {\n  private shape Secret {\n  }\n}\ncontext b {\n  depends on a\n"
                    "  shape S {\n    x: Secret\n  }\n}\n",
                    {"9:5 KIV_SEM_SYMBOL_IS_PRIVATE [Secret] symbol is private"}},
        FindingCase{"AmbiguousShapeThroughDependencies",
                    "language kiv 1.1\ncontext a {\n  shape T {\n  }\n}\ncontext b {\n  shape T {\n  }\n}\n"
                    "context c {\n  depends on a\n  depends on b\n  shape S {\n    x: T\n  }\n}\n",
                    {"14:5 KIV_SEM_AMBIGUOUS_SYMBOL [T] ambiguous symbol"}},
        // A measure inside Integer<> or Number<> is reported in every context.
        FindingCase{"UnknownMeasureInDefault", fieldSource("1.1", "", "a: Number<Cents>"),
                    {"3:3 KIV_SEM_UNKNOWN_MEASURE [Cents] undefined measure"}},
        FindingCase{"UnknownMeasureInNamedContext", fieldSource("1.1", "billing", "a: Integer<Cents>"),
                    {"4:5 KIV_SEM_UNDEFINED_SYMBOL [Cents] undefined measure"}},
        FindingCase{"MeasureInDefaultUnreachable", fieldSource("1.1", "billing", "a: Integer<Cents>", "measure Cents\n"),
                    {"5:5 KIV_SEM_UNDEFINED_SYMBOL [Cents] undefined measure"}},
        FindingCase{"EventPayloadInDefault", "language kiv 1.1\nevent E is Missing\n", {}},
        FindingCase{"EventPayloadInNamedContextHasNoPosition",
                    "language kiv 1.1\ncontext billing {\n  event E is List<Map<Text>>\n  event F is Missing\n}\n",
                    {std::string("0:0 KIV_SEM_TYPE_GENERIC_UNSUPPORTED [Map<Text>] ") + kGeneric,
                     "0:0 KIV_SEM_UNDEFINED_SYMBOL [Missing] undefined shape"}},
        FindingCase{"InlinePayloadFieldsAtTheirNames",
                    "language kiv 1.1\ncontext billing {\n  event E is {\n    a: Missing\n    n: Text min 1\n  }\n}\n",
                    {"4:5 KIV_SEM_UNDEFINED_SYMBOL [Missing] undefined shape",
                     "5:5 KIV_SEM_NUMERIC_CONSTRAINT_TYPE [Text] min, max, and default constraints are only valid on "
                     "Integer and Number fields"}},
        FindingCase{"OutcomePayloadInNamedContext",
                    "language kiv 1.1\ncontext billing {\n  capability Pay {\n    outcomes {\n      Done is Missing\n"
                    "      Failed is { why: Missing }\n    }\n  }\n}\n",
                    {"0:0 KIV_SEM_UNDEFINED_SYMBOL [Missing] undefined shape",
                     "6:19 KIV_SEM_UNDEFINED_SYMBOL [Missing] undefined shape"}},
        FindingCase{"ShapeNamedLikeMeasureInItsContext",
                    "language kiv 1.1\nmeasure Amount\ncontext billing {\n  measure Amount\n  shape Amount {\n  }\n}\n"
                    "shape Other {\n}\n",
                    {"5:3 KIV_SEM_DUPLICATE_TYPE [Amount] type name is already used by measure declared at m.kiv:4:3"}},
        FindingCase{"ShapeAndMeasureInDifferentContexts",
                    "language kiv 1.1\nmeasure Amount\ncontext billing {\n  shape Amount {\n  }\n}\n", {}},
        // Qualified names are compared as texts: billing.Amount in "default"
        // is the measure Amount of the context billing.
        FindingCase{"DottedShapeNameMeetsAMeasure",
                    "language kiv 1.1\ncontext billing {\n  measure Amount\n}\nshape billing.Amount {\n}\n",
                    {"5:1 KIV_SEM_DUPLICATE_TYPE [billing.Amount] type name is already used by measure declared at "
                     "m.kiv:3:3"}}),
    nameOf);

// ----- enumeration cases -----------------------------------------------------------

class EnumCases : public ::testing::TestWithParam<FindingCase> {};
// Same exact comparison as FieldTypes, over enumeration shapes.
TEST_P(EnumCases, ReportExactly) { EXPECT_EQ(typeFindings(GetParam().source), GetParam().findings); }

// Lays out an enumeration shape E with all its cases on one line, so positions follow the case
// texts. With "Open is Missing Open is Gone" the first case is at 3:3. The second Open is at 3:19,
// that is 3 plus the 16 characters of "Open is Missing ".
std::string enumSource(const std::string& version, const std::string& context, const std::string& cases,
                       const std::string& prelude = "") {
  std::string s = "language kiv " + version + "\n" + prelude;
  if (context.empty()) return s + "shape E enum {\n  " + cases + "\n}\n";
  return s + "context " + context + " {\n  shape E enum {\n    " + cases + "\n  }\n}\n";
}

// Unlike fields, an enumeration payload that names no reachable shape is reported as
// KIV_SEM_UNKNOWN_TYPE in every context. A private, ambiguous or undepended-on shape gives that
// same single finding. A duplicate cites the first declaration, and its own payload is still
// checked. An unknown measure inside Number<> in a named context is left to name resolution, which
// reports KIV_SEM_UNDEFINED_SYMBOL.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumCases,
    ::testing::Values(
        FindingCase{"DuplicatesCiteTheFirst", "language kiv 1.1\nshape E enum {\n  Open\n  Closed\n  Open\n  Open\n}\n",
                    {"5:3 KIV_SEM_ENUM_ALTERNATIVE_DUPLICATE [Open] duplicate enum alternative; first declared at "
                     "m.kiv:3:3",
                     "6:3 KIV_SEM_ENUM_ALTERNATIVE_DUPLICATE [Open] duplicate enum alternative; first declared at "
                     "m.kiv:3:3"}},
        FindingCase{"SameNameInTwoShapesIsNoDuplicate",
                    "language kiv 1.1\nshape E enum { Open }\nshape F enum { Open }\n", {}},
        FindingCase{"DuplicateStillHasItsPayloadChecked", enumSource("1.1", "", "Open is Missing Open is Gone"),
                    {"3:3 KIV_SEM_UNKNOWN_TYPE [Missing] unknown enum payload type",
                     "3:19 KIV_SEM_ENUM_ALTERNATIVE_DUPLICATE [Open] duplicate enum alternative; first declared at "
                     "m.kiv:3:3",
                     "3:19 KIV_SEM_UNKNOWN_TYPE [Gone] unknown enum payload type"}},
        FindingCase{"TypedCaseUnderOneZero", enumSource("1.0", "", "Open is Money"),
                    {unavailable("3:3", "Open", "typed enum cases")}},
        FindingCase{"TypedCaseFeaturesInOrder", enumSource("1.0", "", "Open is Integer<Amount>", "measure Amount\n"),
                    {unavailable("4:3", "Open", "typed enum cases"), unavailable("4:3", "Integer<Amount>", "Integer"),
                     unavailable("4:3", "Integer<Amount>", "measured numeric types")}},
        FindingCase{"UnknownNameInDefault", enumSource("1.1", "", "Open is Missing"),
                    {"3:3 KIV_SEM_UNKNOWN_TYPE [Missing] unknown enum payload type"}},
        FindingCase{"UnknownNameInNamedContext", enumSource("1.1", "billing", "Open is Missing"),
                    {"4:5 KIV_SEM_UNKNOWN_TYPE [Missing] unknown enum payload type"}},
        FindingCase{"UnknownNameInsideList", enumSource("1.1", "", "Open is List<Missing>"),
                    {"3:3 KIV_SEM_UNKNOWN_TYPE [Missing] unknown enum payload type"}},
        FindingCase{"UnsupportedGeneric", enumSource("1.1", "", "Open is Map<Text>"),
                    {std::string("3:3 KIV_SEM_TYPE_GENERIC_UNSUPPORTED [Map<Text>] ") + kGeneric}},
        FindingCase{"UnsupportedGenericInsideList", enumSource("1.1", "billing", "Open is List<Map<Text>>"),
                    {std::string("4:5 KIV_SEM_TYPE_GENERIC_UNSUPPORTED [Map<Text>] ") + kGeneric}},
        FindingCase{"MeasureNameIsNoShape", enumSource("1.1", "", "Open is Amount", "measure Amount\n"),
                    {"4:3 KIV_SEM_UNKNOWN_TYPE [Amount] unknown enum payload type"}},
        FindingCase{"UnknownMeasureReportedByResolution", enumSource("1.1", "billing", "Open is Number<Cents>"),
                    {"4:5 KIV_SEM_UNDEFINED_SYMBOL [Cents] undefined measure"}},
        FindingCase{"KnownShapesAndBuiltins",
                    enumSource("1.1", "", "A is Order B is List<Order> C is Integer<Amount> D is List<Text> E",
                               "measure Amount\nshape Order {\n}\n"),
                    {}},
        // Every failure to reach the shape is the one finding of this check.
        FindingCase{"PrivateShapeThroughDependency",
                    "language kiv 1.1\ncontext a {\n  private shape Secret {\n  }\n}\ncontext b {\n  depends on a\n"
                    "  shape E enum {\n    Open is Secret\n  }\n}\n",
                    {"9:5 KIV_SEM_UNKNOWN_TYPE [Secret] unknown enum payload type"}},
        FindingCase{"ShapeOfAnotherContextWithoutDependency",
                    "language kiv 1.1\ncontext a {\n  shape T {\n  }\n}\ncontext b {\n  shape E enum {\n"
                    "    Open is a.T\n  }\n}\n",
                    {"8:5 KIV_SEM_UNKNOWN_TYPE [a.T] unknown enum payload type"}},
        FindingCase{"AmbiguousShape",
                    "language kiv 1.1\ncontext a {\n  shape T {\n  }\n}\ncontext b {\n  shape T {\n  }\n}\n"
                    "context c {\n  depends on a\n  depends on b\n  shape E enum {\n    Open is T\n  }\n}\n",
                    {"14:5 KIV_SEM_UNKNOWN_TYPE [T] unknown enum payload type"}},
        FindingCase{"ShapeThroughDependency",
                    "language kiv 1.1\ncontext a {\n  shape T {\n  }\n}\ncontext b {\n  depends on a\n"
                    "  shape E enum {\n    Open is T\n    Shut is a.T\n  }\n}\n",
                    {}}),
    nameOf);

// A dependency reached only through an enumeration case's payload is used.
TEST(EnumCases, PayloadLookupUsesTheDependency) {
  // Context b reaches the shape T of context a only through the payload List<T> of an enumeration
  // case.
  const CheckResult r = CheckSources({{"m.kiv",
                                       "language kiv 1.1\ncontext a {\n  shape T {\n  }\n}\ncontext b {\n"
                                       "  depends on a\n  shape E enum {\n    Open is List<T>\n  }\n}\n"}});
  // The full rendered list must be empty, unfiltered. So there is neither a finding for T nor one
  // for an unused dependency on a.
  EXPECT_EQ(testing::show(r.Diagnostics), "");
}

// ----- numeric constraints ------------------------------------------------------

class NumericConstraints : public ::testing::TestWithParam<FindingCase> {};
// Same exact comparison, for fields given min, max and default constraints.
TEST_P(NumericConstraints, ReportExactly) { EXPECT_EQ(typeFindings(GetParam().source), GetParam().findings); }

// A field line "  n: <type and modifiers>" at line 3: the field's name is at
// 3:3 and a modifier word at its column in the line.
std::string numericSource(const std::string& field, const std::string& version = "1.1") {
  // Fixes the field name n and its line, 3. Only the type and the modifier text vary. The version
  // defaults to 1.1, so feature findings appear only where a case asks for 1.0.
  return "language kiv " + version + "\nshape S {\n  n: " + field + "\n}\n";
}

// The field text starts at column 6, after the five characters "  n: ". find returns the index of
// the space before the word, so the word starts at column 6 + index + 1. For "Number min 5 max 1",
// " max " is at index 12, so max is at 3:19. The word must be followed by a space in the field
// text.
std::string at(const std::string& field, const std::string& word) {
  return "3:" + std::to_string(6 + static_cast<int>(field.find(" " + word + " ")) + 1);
}

// Constraint findings are reported at the modifier word, with the field's name n as their node.
std::string finding(const std::string& field, const std::string& word, const std::string& code,
                    const std::string& message) {
  return at(field, word) + " " + code + " [n] " + message;
}

// Wraps a field text into a 1.1 case. Findings are given whole, so a case can mix findings placed
// at modifiers with findings at 3:3.
FindingCase numeric(const char* name, const std::string& field, std::vector<std::string> findings) {
  return FindingCase{name, numericSource(field), std::move(findings)};
}

// The code for a min, max or default text that cannot be read as a number.
const char* const kInvalid = "KIV_SEM_NUMERIC_CONSTRAINT_INVALID";
// The code for a minimum greater than its maximum, reported at the max word.
const char* const kRange = "KIV_SEM_NUMERIC_RANGE_INVALID";
// The code for a default outside the range, reported at the default word. Its message says "below"
// or "above".
const char* const kOut = "KIV_SEM_NUMERIC_DEFAULT_OUT_OF_RANGE";
// Shared by every range finding; equal bounds, as in min 7 max 7, are valid.
const char* const kRangeMessage = "numeric field minimum must be less than or equal to its maximum";

INSTANTIATE_TEST_SUITE_P(
    Cases, NumericConstraints,
    ::testing::Values(
        numeric("RangeAndDefaultWithin", "Number min 0 max 1 default 0.5", {}),
        numeric("EqualBoundsAreValid", "Integer min 7 max 7 default 7", {}),
        numeric("MinAboveMax", "Number min 5 max 1", {finding("Number min 5 max 1", "max", kRange, kRangeMessage)}),
        numeric("RangeAndBothDefaultFindings", "Number min 10 max 5 default 7",
                {finding("Number min 10 max 5 default 7", "max", kRange, kRangeMessage),
                 finding("Number min 10 max 5 default 7", "default", kOut, "numeric field default is below its minimum"),
                 finding("Number min 10 max 5 default 7", "default", kOut,
                         "numeric field default is above its maximum")}),
        numeric("DefaultBelow", "Number default -1 min 0", {finding("Number default -1 min 0", "default", kOut,
                                                                     "numeric field default is below its minimum")}),
        numeric("InvalidMinLeavesTheMax", "Number min abc max 2 default 3",
                {finding("Number min abc max 2 default 3", "min", kInvalid, "min must be a valid numeric value"),
                 finding("Number min abc max 2 default 3", "default", kOut,
                         "numeric field default is above its maximum")}),
        numeric("InvalidDefault", "Number min 0 default 1.2.3",
                {finding("Number min 0 default 1.2.3", "default", kInvalid, "default must be a valid numeric value")}),
        // Integer values are told by their value, whatever the base.
        numeric("IntegerWrittenManyWays", "Integer min 2.000 max 0x10 default 0x1.8p1", {}),
        numeric("IntegerWithUnderscoresAndBases", "Integer min 1_000 max 0b1_0000_0000_0000 default 0o1750", {}),
        numeric("IntegerFromAnExponent", "Integer min 15e0 max 1.5e1 default 0.9375p4", {}),
        numeric("FractionalMin", "Integer min 1.5",
                {finding("Integer min 1.5", "min", "KIV_SEM_INTEGER_CONSTRAINT_FRACTIONAL",
                         "Integer min cannot contain a fractional value")}),
        numeric("FractionalMaxInHex", "Integer max 0x1.8p0",
                {finding("Integer max 0x1.8p0", "max", "KIV_SEM_INTEGER_CONSTRAINT_FRACTIONAL",
                         "Integer max cannot contain a fractional value")}),
        // A fractional value takes no part in the range checks.
        numeric("FractionalDefault", "Integer min 3 default 2.5",
                {finding("Integer min 3 default 2.5", "default", "KIV_SEM_INTEGER_DEFAULT_FRACTIONAL",
                         "Integer default cannot contain a fractional value")}),
        numeric("MeasuredIntegerHasTheIntegerBase", "Integer<Amount> min 1.5",
                {"3:3 KIV_SEM_UNKNOWN_MEASURE [Amount] undefined measure",
                 finding("Integer<Amount> min 1.5", "min", "KIV_SEM_INTEGER_CONSTRAINT_FRACTIONAL",
                         "Integer min cannot contain a fractional value")}),
        numeric("MeasuredNumberTakesFractions", "Number<Amount> min 1.5 max 0x1.8p1",
                {"3:3 KIV_SEM_UNKNOWN_MEASURE [Amount] undefined measure"}),
        numeric("TextFieldIsNotNumeric", "Text min abc max 1.5",
                {"3:3 KIV_SEM_NUMERIC_CONSTRAINT_TYPE [Text] min, max, and default constraints are only valid on "
                 "Integer and Number fields"}),
        numeric("ListOfIntegerIsNotNumeric", "List<Integer> min 1",
                {"3:3 KIV_SEM_NUMERIC_CONSTRAINT_TYPE [List<Integer>] min, max, and default constraints are only "
                 "valid on Integer and Number fields"}),
        numeric("RequiredAloneChecksNothing", "Text required", {}),
        // Values are exact: no rounding through floating point.
        numeric("OneTenthIsOneTenth", "Number min 0.1 max 0.100 default 0.10", {}),
        // The binary double nearest to 0.1 lies above one tenth.
        numeric("NearestDoubleIsNotOneTenth", "Number min 0x0.1999999999999ap0 default 0.1",
                {finding("Number min 0x0.1999999999999ap0 default 0.1", "default", kOut,
                         "numeric field default is below its minimum")}),
        numeric("CloseValuesStayApart", "Number min 0.30000000000000001 max 0.3",
                {finding("Number min 0.30000000000000001 max 0.3", "max", kRange, kRangeMessage)}),
        numeric("SixteenthInHexAndDecimal", "Number min 0x0.1 max 0.0625 default 0.06250000000000000001",
                {finding("Number min 0x0.1 max 0.0625 default 0.06250000000000000001", "default", kOut,
                         "numeric field default is above its maximum")}),
        // Exponents up to 100000 in magnitude are read; larger ones are not,
        // and such a value takes no part in the range and default checks.
        numeric("ExponentAtTheCap", "Number min 0x1p100000 max 1e100000", {}),
        numeric("ExponentAtTheCapCompared", "Number min 1e100000 max 0x1p100000",
                {finding("Number min 1e100000 max 0x1p100000", "max", kRange, kRangeMessage)}),
        numeric("LargeExponentsInOrder", "Number min 1e99990 max 1e100000 default 1e99995", {}),
        numeric("LargeExponentsOutOfOrder", "Integer min 0.5e100000 max 1.00e99999 default 0x1.8p99999",
                {finding("Integer min 0.5e100000 max 1.00e99999 default 0x1.8p99999", "max", kRange, kRangeMessage),
                 finding("Integer min 0.5e100000 max 1.00e99999 default 0x1.8p99999", "default", kOut,
                         "numeric field default is below its minimum")}),
        numeric("ExponentAboveTheCap", "Number min 5 max 1e999999999 default 6",
                {finding("Number min 5 max 1e999999999 default 6", "max", kInvalid,
                         "max must be a valid numeric value")}),
        numeric("BinaryExponentAboveTheCap", "Number min 0x1p100001 max 1 default 0",
                {finding("Number min 0x1p100001 max 1 default 0", "min", kInvalid,
                         "min must be a valid numeric value")}),
        numeric("DefaultExponentAboveTheCap", "Integer min 0 default 1e100001",
                {finding("Integer min 0 default 1e100001", "default", kInvalid,
                         "default must be a valid numeric value")}),
        FindingCase{"FeatureUnderOneZeroAndValuesStillChecked", numericSource("Number min 5 max 1", "1.0"),
                    {unavailable("3:3", "n", "numeric field constraints"),
                     finding("Number min 5 max 1", "max", kRange, kRangeMessage)}},
        FindingCase{"FeatureUnderOneZeroWithTheTypeFinding", numericSource("Text default 1", "1.0"),
                    {"3:3 KIV_SEM_NUMERIC_CONSTRAINT_TYPE [Text] min, max, and default constraints are only valid on "
                     "Integer and Number fields",
                     unavailable("3:3", "n", "numeric field constraints")}},
        FindingCase{"TypeFeaturesBeforeTheConstraintFeature", numericSource("Integer min 1", "1.0"),
                    {unavailable("3:3", "Integer", "Integer"), unavailable("3:3", "n", "numeric field constraints")}}),
    nameOf);

// A million-digit exponent is refused (in time linear in its length); a
// mantissa of any length is read exactly.
TEST(NumericConstraints, LongTexts) {
  // An exponent of a million nines. It must be refused as invalid rather than evaluated, and the
  // type's own doc comment requires that in time linear in its length.
  const std::string exponent = "1e" + std::string(1000000, '9');
  const std::string invalid = "Number max " + exponent;
  EXPECT_EQ(typeFindings(numericSource(invalid)),
            std::vector<std::string>{finding(invalid, "max", kInvalid, "max must be a valid numeric value")});
  // A 200001-digit integer, 1 followed by 200000 zeros. Appending "1" makes it ten times larger
  // plus one, so min big max big1 is a valid range.
  const std::string big = "1" + std::string(200000, '0');
  EXPECT_EQ(typeFindings(numericSource("Integer min " + big + " max " + big + "1")), std::vector<std::string>{});
  // Swapping the two values puts the larger one first. This gives a range finding at max, which
  // shows that huge values are compared exactly, not rounded to equal.
  const std::string reversed = "Integer min " + big + "1 max " + big;
  EXPECT_EQ(typeFindings(numericSource(reversed)),
            std::vector<std::string>{finding(reversed, "max", kRange, kRangeMessage)});
}

// ----- TypeIR --------------------------------------------------------------------

std::string describe(const ir::TypeIR& t) {
  // Renders a TypeIR as its kind followed by whichever of name, numeric and measure are non-empty,
  // recursing into the element in parentheses. For example, "collection name=List
  // element=(built_in name=Money)".
  std::string s = t.Kind;
  if (!t.Name.empty()) s += " name=" + t.Name;
  if (!t.Numeric.empty()) s += " numeric=" + t.Numeric;
  if (!t.Measure.empty()) s += " measure=" + t.Measure;
  if (t.Element) s += " element=(" + describe(*t.Element) + ")";
  return s;
}

// One TypeIR case: where the type is written, its source text, and the expected describe() output.
struct TypeIRCase {
  const char* name;
  // "default" writes the type at top level; any other value wraps it in a context of that name.
  const char* context;  // where the type is written
  const char* type;
  const char* want;
};

// The model every TypeIR case is written into: the type appears as a
// field's type, an event's payload type and an enumeration case's payload
// type in the context given.
std::string typeIRSource(const std::string& context, const std::string& type) {
  // A fixed model. The default context has measure Amount, record Order and enumeration Colour.
  // Context billing has enumeration Status and record Invoice. Context shop depends on billing. A
  // case in shop can therefore reach Status unqualified, while the default context cannot.
  std::string s =
      "language kiv 1.1\n"
      "measure Amount\n"
      "shape Order {\n}\n"
      "shape Colour enum { Red }\n"
      "context billing {\n"
      "  shape Status enum { Paid }\n"
      "  shape Invoice {\n  }\n"
      "}\n"
      "context shop {\n"
      "  depends on billing\n"
      "}\n";
  // The same type text is used three times: as field f of Host, as the payload of event Sent, and
  // as the payload of case Case of Pick. This lets one case check all three paths into TypeIR.
  const std::string body = "  shape Host {\n    f: " + type + "\n  }\n  event Sent is " + type +
                           "\n  shape Pick enum {\n    Case is " + type + "\n  }\n";
  // For "default" the body follows the prelude directly; any other name opens a new context.
  // "billing" and "shop" reopen contexts already declared in the prelude.
  if (context == std::string("default")) return s + body;
  return s + "context " + context + " {\n" + body + "}\n";
}

template <class T>
const T* named(const std::optional<std::vector<T>>& list, std::string_view name) {
  // An absent list and a name with no match both give nullptr, which the callers assert against.
  if (!list) return nullptr;
  for (const T& item : *list) {
    // Returns the first item whose Name equals name; any later items with the same name are never
    // returned.
    if (item.Name == name) return &item;
  }
  return nullptr;
}

class TypeIRKinds : public ::testing::TestWithParam<TypeIRCase> {};

// Compiles the model for the case and requires Host, Pick and Sent all to be present. Each must
// keep the type text as written, and its TypeIR must render to the expected text.
TEST_P(TypeIRKinds, FieldPayloadAndCaseAlike) {
  const TypeIRCase& c = GetParam();
  const Result r = CompileSources({{"m.kiv", typeIRSource(c.context, c.type)}});
  const ir::ShapeIR* host = named(r.IR.Shapes, "Host");
  const ir::ShapeIR* pick = named(r.IR.Shapes, "Pick");
  const ir::EventIR* sent = named(r.IR.Events, "Sent");
  // Stops before any dereference if one of the three is missing from the IR.
  ASSERT_TRUE(host && pick && sent);
  ASSERT_EQ(host->Fields.size(), 1u);
  // The raw text is kept beside its TypeIR, so the field type is checked as both.
  EXPECT_EQ(host->Fields[0].Type, c.type);
  EXPECT_EQ(describe(host->Fields[0].TypeRef), c.want) << "field";
  ASSERT_EQ(pick->Alternatives.size(), 1u);
  EXPECT_EQ(pick->Alternatives[0].PayloadType, c.type);
  // Every case here writes a payload, so a missing Payload is a failure, not an expected absence.
  ASSERT_TRUE(pick->Alternatives[0].Payload.has_value());
  EXPECT_EQ(describe(*pick->Alternatives[0].Payload), c.want) << "enumeration case";
  EXPECT_EQ(sent->Payload.NamedType, c.type);
  // The event's TypeRef is optional in the IR, so its presence is asserted before it is described.
  ASSERT_TRUE(sent->Payload.TypeRef.has_value());
  EXPECT_EQ(describe(*sent->Payload.TypeRef), c.want) << "payload";
}

// Qualified and dependency-reached shapes are named with their context, as in billing.Status. A
// measure is kept as written even when undeclared, and Integer<> keeps no measure. An unsupported
// generic becomes invalid with its whole text as the name. List<> has an unresolved element with
// no name. A measure's name used as a type, an unknown name, and a qualified name without a
// dependency all become unresolved.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypeIRKinds,
    ::testing::Values(
        TypeIRCase{"BuiltIn", "default", "Text", "built_in name=Text"},
        TypeIRCase{"IntegerIsBuiltIn", "billing", "Integer", "built_in name=Integer"},
        TypeIRCase{"Collection", "default", "List<Money>", "collection name=List element=(built_in name=Money)"},
        TypeIRCase{"NestedCollection", "shop", "List<List<Text>>",
                   "collection name=List element=(collection name=List element=(built_in name=Text))"},
        TypeIRCase{"MeasuredInteger", "default", "Integer<Amount>", "measured_numeric numeric=Integer measure=Amount"},
        // The measure is written as the source wrote it, not resolved.
        TypeIRCase{"MeasuredNumberUnresolvedMeasure", "billing", "Number<Cents>",
                   "measured_numeric numeric=Number measure=Cents"},
        TypeIRCase{"MeasuredWithoutMeasure", "default", "Integer<>", "measured_numeric numeric=Integer"},
        TypeIRCase{"CollectionOfMeasured", "default", "List<Integer<Amount>>",
                   "collection name=List element=(measured_numeric numeric=Integer measure=Amount)"},
        TypeIRCase{"Invalid", "default", "Map<Text>", "invalid name=Map<Text>"},
        TypeIRCase{"InvalidInsideCollection", "default", "List<Map<List<Text>>>",
                   "collection name=List element=(invalid name=Map<List<Text>>)"},
        TypeIRCase{"EmptyCollection", "billing", "List<>", "collection name=List element=(unresolved)"},
        TypeIRCase{"RecordShape", "default", "Order", "record_shape name=Order"},
        TypeIRCase{"EnumShape", "default", "Colour", "enum_shape name=Colour"},
        TypeIRCase{"EnumShapeOfItsContext", "billing", "Status", "enum_shape name=billing.Status"},
        TypeIRCase{"EnumShapeThroughDependency", "shop", "Status", "enum_shape name=billing.Status"},
        TypeIRCase{"QualifiedThroughDependency", "shop", "billing.Invoice", "record_shape name=billing.Invoice"},
        TypeIRCase{"QualifiedWithoutDependency", "default", "billing.Invoice", "unresolved name=billing.Invoice"},
        TypeIRCase{"UnknownInDefault", "default", "Missing", "unresolved name=Missing"},
        TypeIRCase{"UnknownInNamedContext", "billing", "Missing", "unresolved name=Missing"},
        TypeIRCase{"MeasureNameIsNoShape", "default", "Amount", "unresolved name=Amount"},
        TypeIRCase{"CollectionOfShapes", "shop", "List<Status>",
                   "collection name=List element=(enum_shape name=billing.Status)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Record fields are sorted by name, repeated names kept; constraints are
// written as given, whether or not they are valid, and only when present.
TEST(FieldsIR, OrderAndConstraints) {
  // Shape S has two fields named a, a Text field with a default, a Number field with an unreadable
  // min, and a required Integer field. Empty has no fields.
  const Result r = CompileSources({{"m.kiv",
                                    "language kiv 1.1\nshape S {\n  b: Text default 3\n  a: Number min abc required\n"
                                    "  c: Integer required\n  a: Text\n}\nshape Empty {\n}\n"}});
  const ir::ShapeIR* s = named(r.IR.Shapes, "S");
  const ir::ShapeIR* empty = named(r.IR.Shapes, "Empty");
  ASSERT_TRUE(s && empty);
  std::vector<std::string> got;
  for (const auto& f : s->Fields) {
    std::string line = f.Name + ":" + f.Type + (f.Required ? " required" : "");
    // Constraints print as [min|max|default], as written, with empty texts for absent ones. Fields
    // without constraints print no brackets.
    if (f.Constraints) line += " [" + f.Constraints->Min + "|" + f.Constraints->Max + "|" + f.Constraints->Default + "]";
    got.push_back(line);
  }
  // Sorting is by name, but the order between the two fields named a is not fixed. Sorting just
  // those first two entries lets the test expect one order.
  std::sort(got.begin(), got.begin() + 2);  // the two fields named a in any order
  // The unreadable min abc is kept as written; b's default 3 stays even though b is Text; c shows
  // no brackets because it has no constraints.
  EXPECT_EQ(got, (std::vector<std::string>{"a:Number required [abc||]", "a:Text", "b:Text [||3]", "c:Integer required"}));
  EXPECT_TRUE(empty->Fields.empty());
  // With false the JSON has no space after each colon, and a record without fields still writes an
  // empty fields array rather than omitting it.
  EXPECT_NE(ir::WriteJSON(r.IR, false).find(R"("name":"Empty","kind":"record","fields":[])"), std::string::npos);
}

TEST(EnumAlternativesIR, DeclarationOrderWithRepeats) {
  // Three cases: Open with no payload, Closed with a Text payload, and Open again.
  const Result r = CompileSources({{"m.kiv", "language kiv 1.1\nshape E enum {\n  Open\n  Closed is Text\n  Open\n}\n"}});
  const ir::ShapeIR* shape = named(r.IR.Shapes, "E");
  ASSERT_NE(shape, nullptr);
  const ir::ShapeIR& e = *shape;
  EXPECT_EQ(e.Kind, "enum");
  EXPECT_TRUE(e.Fields.empty());
  // Unlike record fields, alternatives keep their declaration order, and the repeated Open is
  // still written as a third entry.
  ASSERT_EQ(e.Alternatives.size(), 3u);
  EXPECT_EQ(e.Alternatives[0].Name, "Open");
  // A case declared without "is" has no payload at all, not an empty one.
  EXPECT_FALSE(e.Alternatives[0].Payload.has_value());
  EXPECT_EQ(e.Alternatives[1].Name, "Closed");
  EXPECT_EQ(describe(*e.Alternatives[1].Payload), "built_in name=Text");
  EXPECT_EQ(e.Alternatives[2].Name, "Open");
}

// ----- depth ----------------------------------------------------------------------

std::string nested(int lists, const std::string& inner) {
  // Wraps inner in the given number of List< ... > pairs; for example, nested(2, "Text") gives
  // "List<List<Text>>".
  std::string s;
  for (int i = 0; i < lists; ++i) s += "List<";
  s += inner;
  for (int i = 0; i < lists; ++i) s += ">";
  return s;
}

// The parser takes 256 levels of "<"; every walk over such a type, and the
// IR writer, handles them.
TEST(TypeDepth, TwoHundredFiftySixLevels) {
  // 255 Lists around Integer<Amount> give 256 levels of "<", exactly the parser's limit.
  const std::string type = nested(255, "Integer<Amount>");
  // Under 1.0, the field puts a constraint on a list type with an undeclared measure at the
  // bottom. The enumeration case hides Map<Missing> under 255 Lists. The event payload nests 256
  // Lists around Missing in the default context, so it yields no finding.
  const std::string source = "language kiv 1.0\nshape S {\n  f: " + type + " min 1.5\n}\nshape E enum {\n  Open is " +
                             nested(255, "Map<Missing>") + "\n}\nevent Sent is " + nested(256, "Missing") + "\n";
  const std::vector<std::string> findings = typeFindings(source);
  // The field's findings come first, in the order: constraint type, measure, the two type
  // features, and the constraint feature. Then the enumeration's generic finding comes before its
  // typed-case feature. Every one comes from a check that has to walk the full depth.
  EXPECT_EQ(findings, (std::vector<std::string>{
                          "3:3 KIV_SEM_NUMERIC_CONSTRAINT_TYPE [" + type +
                              "] min, max, and default constraints are only valid on Integer and Number fields",
                          "3:3 KIV_SEM_UNKNOWN_MEASURE [Amount] undefined measure",
                          unavailable("3:3", "Integer<Amount>", "Integer"),
                          unavailable("3:3", "Integer<Amount>", "measured numeric types"),
                          unavailable("3:3", "f", "numeric field constraints"),
                          std::string("6:3 KIV_SEM_TYPE_GENERIC_UNSUPPORTED [Map<Missing>] ") + kGeneric,
                          unavailable("6:3", "Open", "typed enum cases"),
                      }));
  const Result r = CompileSources({{"m.kiv", source}});
  const ir::ShapeIR* s = named(r.IR.Shapes, "S");
  ASSERT_NE(s, nullptr);
  // Follows Element from the field's TypeIR down to the innermost type, counting one collection
  // per step.
  const ir::TypeIR* t = &s->Fields[0].TypeRef;
  int lists = 0;
  for (; t->Element; t = &*t->Element) {
    EXPECT_EQ(t->Kind, "collection");
    ++lists;
  }
  // Exactly 255 collections, then the measured numeric type at the bottom: no level is lost or
  // merged.
  EXPECT_EQ(lists, 255);
  EXPECT_EQ(describe(*t), "measured_numeric numeric=Integer measure=Amount");
  // With true the JSON is indented, with a space after each colon. The innermost measure must
  // appear after 256 levels of nesting.
  const std::string json = ir::WriteJSON(r.IR, true);
  EXPECT_NE(json.find(R"("measure": "Amount")"), std::string::npos);
}

// One level more is the parser's finding; the compilation still completes.
TEST(TypeDepth, OneLevelMoreIsAParseError) {
  // 257 levels, one above the limit.
  const Result r = CompileSources({{"m.kiv", "language kiv 1.1\nshape S {\n  f: " + nested(257, "Text") + "\n}\n"}});
  bool tooDeep = false;
  // The parser must report KIV_PARSE_NESTING_TOO_DEEP among whatever other findings come out.
  for (const auto& d : r.Diagnostics) tooDeep = tooDeep || d.Code == "KIV_PARSE_NESTING_TOO_DEEP";
  EXPECT_TRUE(tooDeep);
  // Shape S still reaches the IR, so the deep type does not stop the rest of the compilation.
  EXPECT_NE(named(r.IR.Shapes, "S"), nullptr);
}

// ----- free functions --------------------------------------------------------------

TEST(NumericBase, Table) {
  // Each row gives a type text and the base numericBase must return; "" means none.
  const struct {
    const char* type;
    const char* base;
  } cases[] = {
      {"Integer", "Integer"},          {"Number", "Number"},  {"Integer<Amount>", "Integer"},
      {"Number<Amount>", "Number"},    {"Integer<>", "Integer"}, {"List<Integer>", ""},
      {"Text", ""},                    {"", ""},             {"integer", ""},
      {"Integer<Amount", ""},          {"<Integer>", ""},    {"Numbers", ""},
  };
  // The type text is streamed after a failure, so a failing row shows which input it was.
  for (const auto& c : cases) EXPECT_EQ(numericBase(c.type), c.base) << c.type;
}

}  // namespace
}  // namespace kiv::compiler
