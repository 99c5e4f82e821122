// Policies: family blocks, family and kind statements, concerns, values and
// the threshold forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/parser/parser_testing.h"

namespace kiv::parser {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace kiv::parser::testing;

// "family/name@L:C(param@L:C=[v v];...)"
std::vector<std::string> concerns(const ast::PolicyDecl& p) {
  // Writes each concern as "family/name@L:C(param@L:C=[values];...)". An empty family leaves a
  // leading "/".
  std::vector<std::string> out;
  for (const auto& c : p.Concerns) {
    std::string s = std::string(c.Family) + "/" + std::string(c.Name) + "@" + pos(c.Span) + "(";
    for (size_t i = 0; i < c.Parameters.size(); ++i) {
      const auto& param = c.Parameters[i];
      if (i > 0) s += ";";
      s += std::string(param.Name) + "@" + pos(param.Span) + "=[";
      for (size_t j = 0; j < param.Values.size(); ++j) {
        if (j > 0) s += ' ';
        s += param.Values[j];
      }
      s += "]";
    }
    out.push_back(s + ")");
  }
  return out;
}

// at() throws when no policy was parsed, which fails the test instead of reading out of range.
const ast::PolicyDecl& only(const ast::Program& p) { return p.Policies.at(0); }

TEST(PolicySyntaxTest, FamiliesAndConcerns) {
  runCases({
      {"family block with concern block",
       "policy Resilient { reliability { retry { attempts 3 backoff exponential } } }\n", {},
       [](const ast::Program& p) {
         const auto& pol = only(p);
         EXPECT_EQ(pol.Name, "Resilient");
         EXPECT_EQ(pol.Family, "reliability");
         EXPECT_THAT(pol.Families, ElementsAre("reliability"));
         // Columns count from 1: retry starts at 34, attempts at 42 and backoff at 53.
         EXPECT_THAT(concerns(pol),
                     ElementsAre("reliability/retry@1:34(attempts@1:42=[3];backoff@1:53=[exponential])"));
         // Concern stays empty, because the concerns are kept in Concerns.
         EXPECT_EQ(pol.Concern, "");
         EXPECT_EQ(pos(pol.Span), "1:1");
       }},
      {"parameter words end values",
       "policy P {\n  reliability {\n    breaker {\n      opens after 5 failures resets after 30s\n"
       "      threshold threshold 5\n      attempts\n    }\n  }\n}\n",
       {},
       [](const ast::Program& p) {
         // The values split at parameter words. The second threshold is kept as a value, and
         // attempts ends with no values.
         EXPECT_THAT(concerns(only(p)),
                     ElementsAre("reliability/breaker@3:5(opens@4:7=[after 5 failures];resets@4:30=[after 30s];"
                                 "threshold@5:7=[threshold 5];attempts@6:7=[])"));
       }},
      {"one-line concerns",
       "policy P {\n  performance {\n    timeout 5s\n    audit\n    latency < 200ms }\n}\n", {},
       [](const ast::Program& p) {
         // A one-line concern puts its values in "value" at the concern's own span, and audit has
         // no parameters. The "}" on the last line ends both the value list and the family block.
         EXPECT_THAT(concerns(only(p)),
                     ElementsAre("performance/timeout@3:5(value@3:5=[5s])", "performance/audit@4:5()",
                                 "performance/latency@5:5(value@5:5=[< 200ms])"));
       }},
      {"every token kind is a value", "policy P { reliability {\n  guard a => { b : c\n}\n}\n", {},
       [](const ast::Program& p) {
         // The "{" inside the values does not open a block.
         EXPECT_THAT(concerns(only(p)), ElementsAre("reliability/guard@2:3(value@2:3=[a => { b : c])"));
       }},
      {"any word opens the first family", "policy P {\n  custom { x 1 }\n  custom { x 1 }\n}\n", {},
       [](const ast::Program& p) {
         // The first "custom {" opens a family because none exists yet. The second is not a family
         // word, so it becomes a concern named custom.
         const auto& pol = only(p);
         EXPECT_EQ(pol.Family, "custom");
         EXPECT_THAT(pol.Families, ElementsAre("custom"));
         EXPECT_THAT(concerns(pol), ElementsAre("custom/x@2:12(value@2:12=[1])", "custom/custom@3:3(x@3:12=[1])"));
       }},
      {"top-level concern takes the last family",
       "policy P {\n  reliability { retry 3 }\n  security { audit }\n  timeout 5s\n}\n", {},
       [](const ast::Program& p) {
         // Family stays the first one named, while the top-level timeout takes security, the last
         // one.
         const auto& pol = only(p);
         EXPECT_EQ(pol.Family, "reliability");
         EXPECT_THAT(pol.Families, ElementsAre("reliability", "security"));
         EXPECT_THAT(concerns(pol), ElementsAre("reliability/retry@2:17(value@2:17=[3])", "security/audit@3:14()",
                                                "security/timeout@4:3(value@4:3=[5s])"));
       }},
      {"family and kind statements", "policy P {\n  family security\n  kind baseline\n  family security\n  kind strict\n  family\n}\n",
       {"6:9 KIV_PARSE_EXPECTED_IDENTIFIER expected policy family [\\n]"},
       [](const ast::Program& p) {
         // The last kind wins. The bare family with no name still appends an empty entry.
         const auto& pol = only(p);
         EXPECT_EQ(pol.Kind, "strict");
         EXPECT_EQ(pol.Family, "security");
         EXPECT_THAT(pol.Families, ElementsAre("security", "security", ""));
         EXPECT_THAT(concerns(pol), IsEmpty());
       }},
      {"concern without family", "policy P {\n  audit yearly\n}\n", {},
       [](const ast::Program& p) { EXPECT_THAT(concerns(only(p)), ElementsAre("/audit@2:3(value@2:3=[yearly])")); }},
      {"policy without block", "policy Strict\nmeasure M\npolicy Loose reliability { retry 3 }\n",
       {"1:14 KIV_PARSE_EXPECTED_TOKEN expected { [\\n]", "3:14 KIV_PARSE_EXPECTED_TOKEN expected { [reliability]"},
       [](const ast::Program& p) {
         ASSERT_EQ(p.Policies.size(), 2u);
         EXPECT_TRUE(p.Policies[0].Families.empty());
         EXPECT_TRUE(p.Policies[0].Concerns.empty());
         EXPECT_TRUE(p.Policies[1].Concerns.empty());
         EXPECT_EQ(p.Measures.size(), 1u);
       }},
      {"unclosed blocks", "policy P { reliability { retry {",
       {"1:33 KIV_PARSE_EXPECTED_TOKEN expected }", "1:33 KIV_PARSE_EXPECTED_TOKEN expected }",
        "1:33 KIV_PARSE_EXPECTED_TOKEN expected }"},
       [](const ast::Program& p) { EXPECT_THAT(concerns(only(p)), ElementsAre("reliability/retry@1:26()")); }},
      {"concern name missing", "policy P { reliability {\n  : 5\n}\n}\n",
       {"2:3 KIV_PARSE_EXPECTED_IDENTIFIER expected policy concern [:]"},
       [](const ast::Program& p) { EXPECT_THAT(concerns(only(p)), ElementsAre("reliability/@2:3(value@2:3=[5])")); }},
      {"parameter name missing", "policy P { reliability { retry {\n  : 5\n} } }\n",
       {"2:3 KIV_PARSE_EXPECTED_IDENTIFIER expected concern parameter [:]"},
       [](const ast::Program& p) {
         // The missing parameter name leaves an empty name that still holds the value 5.
         EXPECT_THAT(concerns(only(p)), ElementsAre("reliability/retry@1:26(@2:3=[5])"));
       }},
  });
}

TEST(PolicySyntaxTest, Thresholds) {
  runCases({
      {"shorthand under the current family", "policy P {\n  family security\n  threshold 0.9\n}\n", {},
       [](const ast::Program& p) {
         // The shorthand's concern and span sit at the threshold keyword, under the family named
         // before it.
         const auto& pol = only(p);
         EXPECT_EQ(pol.Threshold, "0.9");
         EXPECT_EQ(pos(pol.ThresholdSpan), "3:3");
         EXPECT_THAT(concerns(pol), ElementsAre("security/confidence@3:3(threshold@3:3=[0.9])"));
       }},
      {"shorthand in a confidence block", "policy P {\n  confidence { threshold 0.8 }\n}\n", {},
       [](const ast::Program& p) {
         // Inside a confidence family block, the concern and its parameter both take the threshold
         // keyword's position, 2:16.
         const auto& pol = only(p);
         EXPECT_EQ(pol.Family, "confidence");
         EXPECT_EQ(pol.Threshold, "0.8");
         EXPECT_EQ(pos(pol.ThresholdSpan), "2:16");
         EXPECT_THAT(concerns(pol), ElementsAre("confidence/confidence@2:16(threshold@2:16=[0.8])"));
       }},
      {"confidence concern in a family block", "policy P {\n  reliability { confidence { threshold 0.7 } }\n}\n", {},
       [](const ast::Program& p) {
         // The confidence concern is at 2:17 and its threshold parameter at 2:30. ThresholdSpan
         // takes the concern's span.
         const auto& pol = only(p);
         EXPECT_EQ(pol.Threshold, "0.7");
         EXPECT_EQ(pos(pol.ThresholdSpan), "2:17");
         EXPECT_THAT(concerns(pol), ElementsAre("reliability/confidence@2:17(threshold@2:30=[0.7])"));
       }},
      {"confidence concern at the policy level sets nothing",
       "policy P {\n  family reliability\n  confidence threshold 0.7\n}\n", {},
       [](const ast::Program& p) {
         // At the policy level "confidence threshold 0.7" is a one-line concern, so threshold is
         // only a value. The span stays at its default 0:0.
         const auto& pol = only(p);
         EXPECT_EQ(pol.Threshold, "");
         EXPECT_EQ(pos(pol.ThresholdSpan), "0:0");
         EXPECT_THAT(concerns(pol), ElementsAre("reliability/confidence@3:3(value@3:3=[threshold 0.7])"));
       }},
      {"a confidence block at the policy level is a family block",
       "policy P {\n  family reliability\n  confidence { threshold 0.7 }\n}\n", {},
       [](const ast::Program& p) {
         // Confidence opens a family block even after another family was named, and it is appended
         // to Families.
         const auto& pol = only(p);
         EXPECT_THAT(pol.Families, ElementsAre("reliability", "confidence"));
         EXPECT_EQ(pol.Threshold, "0.7");
         EXPECT_EQ(pos(pol.ThresholdSpan), "3:16");
         EXPECT_THAT(concerns(pol), ElementsAre("confidence/confidence@3:16(threshold@3:16=[0.7])"));
       }},
      {"confidence concern without threshold sets nothing", "policy P { security { confidence high } }\n", {},
       [](const ast::Program& p) {
         // "confidence high" has only a "value" parameter and no threshold, so nothing is
         // recorded.
         EXPECT_EQ(pos(only(p).ThresholdSpan), "0:0");
         EXPECT_EQ(only(p).Threshold, "");
       }},
      {"the last form wins; an empty one moves only the span",
       "policy P {\n  threshold 0.9\n  confidence { threshold 0.8 }\n  threshold\n}\n", {},
       [](const ast::Program& p) {
         const auto& pol = only(p);
         EXPECT_EQ(pol.Threshold, "0.8");
         EXPECT_EQ(pos(pol.ThresholdSpan), "4:3");
         // Before any family is named the shorthand belongs to no family.
         EXPECT_THAT(concerns(pol), ElementsAre("/confidence@2:3(threshold@2:3=[0.9])",
                                                "confidence/confidence@3:16(threshold@3:16=[0.8])",
                                                "confidence/confidence@4:3(threshold@4:3=[])"));
       }},
      {"shorthand without value", "policy P {\n  threshold\n}\n", {},
       [](const ast::Program& p) {
         // An empty shorthand sets no value but still records its span.
         EXPECT_EQ(only(p).Threshold, "");
         EXPECT_EQ(pos(only(p).ThresholdSpan), "2:3");
       }},
  });
}

}  // namespace
}  // namespace kiv::parser
