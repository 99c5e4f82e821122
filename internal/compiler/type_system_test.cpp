// Type checks of fields, payloads and intents, and the shape/measure namespace.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/compiler/compiler.h"

namespace kiv::compiler {
namespace {

struct TypeCase {
  const char* name;
  const char* source;
  std::vector<std::string> findings;  // "CODE node line:column"
};

std::vector<std::string> findingsOf(const std::string& source) {
  const Result r = CompileSources({SourceFile{"m.kiv", source}});
  std::vector<std::string> out;
  for (const auto& d : r.Diagnostics) {
    if (d.Code == "KIV_VERSION_MISSING_DECLARATION" || d.Severity != "error") continue;
    out.push_back(std::string(d.Code) + " " + std::string(d.Node) + " " + std::to_string(d.Span.Line) + ":" +
                  std::to_string(d.Span.Column));
  }
  return out;
}

class TypeChecks : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeChecks, ReportExactly) { EXPECT_EQ(findingsOf(GetParam().source), GetParam().findings); }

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

TEST(TypeChecks, DuplicateTypeNamesTheLastMeasure) {
  const Result r = CompileSources({SourceFile{"m.kiv", "language kiv 1.1\nmeasure A\nmeasure A\nshape A {\n  x: Text\n}\n"}});
  bool found = false;
  for (const auto& d : r.Diagnostics) {
    if (d.Code != "KIV_SEM_DUPLICATE_TYPE") continue;
    found = true;
    EXPECT_EQ(d.Message, "type name is already used by measure declared at m.kiv:3:1");
  }
  EXPECT_TRUE(found);
}

TEST(TypeChecks, DeepListNestingStaysOffTheStack) {
  std::string type;
  for (int i = 0; i < 200; ++i) type += "List<";
  type += "Text";
  for (int i = 0; i < 200; ++i) type += ">";
  EXPECT_EQ(findingsOf("language kiv 1.1\nshape S {\n  a: " + type + "\n}\n"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kiv::compiler
