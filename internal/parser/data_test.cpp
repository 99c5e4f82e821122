// Shapes, fields and their modifiers, types, measures, actors, events and
// effects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/parser/parser_testing.h"

namespace kiv::parser {
namespace {

using ::testing::ElementsAre;
using namespace kiv::parser::testing;

// Renders each alternative as its name, then " is " and the payload type only when one is given,
// then @line:col, so one string checks name, payload and span together.
std::vector<std::string> alternatives(const ast::ShapeDecl& s) {
  std::vector<std::string> out;
  for (const auto& a : s.Alternatives) out.push_back(std::string(a.Name) + (a.PayloadType.empty() ? "" : " is " + std::string(a.PayloadType)) + " @" +
                  pos(a.Span));
  return out;
}

// Renders each field as name:type @line:col, the form the field expectations compare against.
std::vector<std::string> fields(const std::vector<ast::Field>& fs) {
  std::vector<std::string> out;
  for (const auto& f : fs) out.push_back(std::string(f.Name) + ":" + std::string(f.Type) + " @" + pos(f.Span));
  return out;
}

// Two cases below show recovery inside an enum. In enum { A : B } the colon fails as an
// alternative name but still becomes an alternative with an empty name at 1:18, between A and B.
// An enum left open at the end of input keeps the alternatives read so far.
TEST(DataSyntaxTest, Shapes) {
  // Each case gives a name, the source, the expected diagnostics (position, code, message and the
  // token found in brackets) and a check on the program, or nullptr when only diagnostics matter.
  // In the missing-colon case the failed : check uses up Text, so the type check takes the closing
  // brace and the shape is left unclosed at 2:1.
  runCases({
      {"enum on one line", "shape Currency enum { USD EUR GBP }\n", {},
       [](const ast::Program& p) {
         ASSERT_EQ(p.Shapes.size(), 1u);
         EXPECT_EQ(p.Shapes[0].Kind, "enum");
         EXPECT_TRUE(p.Shapes[0].Fields.empty());
         // Columns count from 1: in shape Currency enum { USD EUR GBP } the U of USD is the 23rd
         // character, and each later name starts four columns on.
         EXPECT_THAT(alternatives(p.Shapes[0]), ElementsAre("USD @1:23", "EUR @1:27", "GBP @1:31"));
       }},
      {"enum payloads", "shape Payment enum {\n  Card is PaymentCard\n  Items is List<Item>\n}\n", {},
       [](const ast::Program& p) {
         EXPECT_THAT(alternatives(p.Shapes[0]),
                     ElementsAre("Card is PaymentCard @2:3", "Items is List<Item> @3:3"));
       }},
      {"empty record", "shape Empty {\n}\n", {},
       [](const ast::Program& p) {
         // Without the enum word a shape is a record, and an empty block leaves both fields and
         // alternatives empty.
         EXPECT_EQ(p.Shapes[0].Kind, "record");
         EXPECT_TRUE(p.Shapes[0].Fields.empty());
         EXPECT_TRUE(p.Shapes[0].Alternatives.empty());
         EXPECT_EQ(pos(p.Shapes[0].Span), "1:1");
       }},
      {"two fields on one line", "shape O { a: Text b: Number }\n", {},
       [](const ast::Program& p) { EXPECT_THAT(fields(p.Shapes[0].Fields), ElementsAre("a:Text @1:11", "b:Number @1:19")); }},
      {"shape without brace reads its block", "shape S\n  a: Text\n}\nmeasure M\n",
       {"1:8 KIV_PARSE_EXPECTED_TOKEN expected { [\\n]"},
       [](const ast::Program& p) {
         // The missing brace is reported at the line end (1:8), yet the next line is still read as
         // the field block and the closing brace ends it, so the measure after it parses as a
         // top-level item.
         EXPECT_THAT(fields(p.Shapes[0].Fields), ElementsAre("a:Text @2:3"));
         EXPECT_EQ(p.Measures.size(), 1u);
       }},
      {"enum left open", "shape E enum { A", {"1:17 KIV_PARSE_EXPECTED_TOKEN expected }"},
       [](const ast::Program& p) { EXPECT_THAT(alternatives(p.Shapes[0]), ElementsAre("A @1:16")); }},
      {"enum alternative must be a word", "shape E enum { A : B }\n",
       {"1:18 KIV_PARSE_EXPECTED_IDENTIFIER expected enum alternative [:]"},
       [](const ast::Program& p) { EXPECT_THAT(alternatives(p.Shapes[0]), ElementsAre("A @1:16", " @1:18", "B @1:20")); }},
      {"missing colon", "shape S { a Text }\n",
       {"1:13 KIV_PARSE_EXPECTED_TOKEN expected : [Text]", "1:18 KIV_PARSE_EXPECTED_IDENTIFIER expected type [}]",
        "2:1 KIV_PARSE_EXPECTED_TOKEN expected }"},
       nullptr},
  });
}

TEST(DataSyntaxTest, FieldModifiers) {
  // A missing modifier value takes whatever token comes next: max takes the closing brace, leaving
  // the shape unclosed at 2:1, and default takes an opening brace.
  runCases({
      {"required min max", "shape O {\n amount: Money required min 0 max 10000\n}\n", {},
       [](const ast::Program& p) {
         const ast::Field& f = p.Shapes[0].Fields[0];
         EXPECT_TRUE(f.Required);
         EXPECT_EQ(f.Constraints.Min, "0");
         EXPECT_EQ(f.Constraints.Max, "10000");
         EXPECT_EQ(f.Constraints.Default, "");
         // MinSpan and MaxSpan point at the min and max words, not their values: in " amount:
         // Money required min 0 max 10000" min starts at column 25 and max at 31.
         EXPECT_EQ(pos(f.Constraints.MinSpan), "2:25");
         EXPECT_EQ(pos(f.Constraints.MaxSpan), "2:31");
         // An absent modifier leaves its text empty and its span at 0:0.
         EXPECT_EQ(pos(f.Constraints.DefaultSpan), "0:0");
         EXPECT_EQ(pos(f.Span), "2:2");
       }},
      {"last modifier wins", "shape O { x: N min 1 min -2 required required default 3 }\n", {},
       [](const ast::Program& p) {
         const ast::Field& f = p.Shapes[0].Fields[0];
         // Repeated modifiers overwrite: the second min replaces both value and span (1:22), its
         // sign stays part of the value text, and required twice is still just true.
         EXPECT_EQ(f.Constraints.Min, "-2");
         EXPECT_EQ(pos(f.Constraints.MinSpan), "1:22");
         EXPECT_EQ(f.Constraints.Default, "3");
         EXPECT_TRUE(f.Required);
       }},
      {"unknown modifier", "shape O {\nx: Text optional\n}\n",
       {"2:9 KIV_PARSE_UNKNOWN_FIELD_MODIFIER unknown field modifier [optional]"},
       [](const ast::Program& p) { EXPECT_THAT(fields(p.Shapes[0].Fields), ElementsAre("x:Text @2:1")); }},
      {"min at the line end takes the next line as modifiers", "shape O {\nx: Number min\nmax 5 y: Text\n}\n",
       {"2:14 KIV_PARSE_EXPECTED_IDENTIFIER expected minimum value [\\n]"},
       [](const ast::Program& p) {
         // min finds the line end where its value should be (2:14), but modifiers then continue on
         // the next line: max 5 applies to x, and y at column 7 starts a new field on that same
         // line, while the failed min keeps no value.
         EXPECT_THAT(fields(p.Shapes[0].Fields), ElementsAre("x:Number @2:1", "y:Text @3:7"));
         EXPECT_EQ(p.Shapes[0].Fields[0].Constraints.Max, "5");
         EXPECT_EQ(p.Shapes[0].Fields[0].Constraints.Min, "");
       }},
      {"missing value takes the closing brace", "shape O { x: N max }\n",
       {"1:20 KIV_PARSE_EXPECTED_IDENTIFIER expected maximum value [}]", "2:1 KIV_PARSE_EXPECTED_TOKEN expected }"},
       nullptr},
      {"missing value takes a brace", "shape P { y: N default { }\n",
       {"1:24 KIV_PARSE_EXPECTED_IDENTIFIER expected default value [{]"}, nullptr},
  });
}

TEST(DataSyntaxTest, Types) {
  // Type text is kept as written, nested angle brackets included. In List<> the > is taken as the
  // missing argument type at 2:9, so the closing > is reported missing at the line end (2:10), yet
  // the text still reads List<>.
  runCases({
      {"nested type", "shape O { m: Map<List<Text>> }\n", {},
       [](const ast::Program& p) { EXPECT_EQ(p.Shapes[0].Fields[0].Type, "Map<List<Text>>"); }},
      {"empty type argument", "shape O {\nx: List<>\n}\n",
       {"2:9 KIV_PARSE_EXPECTED_IDENTIFIER expected type [>]", "2:10 KIV_PARSE_EXPECTED_TOKEN expected > [\\n]"},
       [](const ast::Program& p) { EXPECT_EQ(p.Shapes[0].Fields[0].Type, "List<>"); }},
  });
}

TEST(DataSyntaxTest, MeasuresActorsEventsEffects) {
  // In an effect block a later kind replaces an earlier one, and each other word, retries and its
  // 3 alike, is reported on its own as an unexpected effect statement.
  runCases({
      {"actor", "actor Customer is person\n", {},
       [](const ast::Program& p) {
         EXPECT_EQ(p.Actors[0].Name, "Customer");
         // In the case without is, the failed is check uses up person at 1:16, so the kind is
         // sought at the line end (1:22) and stays empty.
         EXPECT_EQ(p.Actors[0].Kind, "person");
         EXPECT_EQ(pos(p.Actors[0].Span), "1:1");
       }},
      {"actor without is", "actor Customer person\n",
       {"1:16 KIV_PARSE_EXPECTED_TOKEN expected is [person]",
        "1:22 KIV_PARSE_EXPECTED_IDENTIFIER expected actor kind [\\n]"},
       [](const ast::Program& p) { EXPECT_EQ(p.Actors[0].Kind, ""); }},
      {"event with inline payload", "event Paid is { amount: Money }\n", {},
       [](const ast::Program& p) {
         // An inline block leaves NamedType empty and fills Fields; amount starts at column 17 of
         // the event line.
         EXPECT_EQ(p.Events[0].Payload.NamedType, "");
         EXPECT_THAT(fields(p.Events[0].Payload.Fields), ElementsAre("amount:Money @1:17"));
       }},
      {"event with type payload", "event Paid is Receipt\nevent Listed is List<Item>\n", {},
       [](const ast::Program& p) {
         // A named payload, generic or not, leaves Fields empty, and empty braces give neither
         // part.
         EXPECT_EQ(p.Events[0].Payload.NamedType, "Receipt");
         EXPECT_TRUE(p.Events[0].Payload.Fields.empty());
         EXPECT_EQ(p.Events[1].Payload.NamedType, "List<Item>");
       }},
      {"event with empty block", "event Ping is {}\n", {},
       [](const ast::Program& p) {
         EXPECT_EQ(p.Events[0].Payload.NamedType, "");
         EXPECT_TRUE(p.Events[0].Payload.Fields.empty());
       }},
      {"effect is", "effect Charge is external\n", {},
       [](const ast::Program& p) { EXPECT_EQ(p.Effects[0].Kind, "external"); }},
      {"effect block", "effect Charge {\n  kind external\n  kind internal\n}\n", {},
       [](const ast::Program& p) { EXPECT_EQ(p.Effects[0].Kind, "internal"); }},
      {"effect block with other words", "effect Charge { kind external retries 3 }\n",
       {"1:31 KIV_PARSE_UNEXPECTED_TOKEN expected effect statement [retries]",
        "1:39 KIV_PARSE_UNEXPECTED_TOKEN expected effect statement [3]"},
       [](const ast::Program& p) { EXPECT_EQ(p.Effects[0].Kind, "external"); }},
      {"effect alone", "effect Charge\nmeasure M\n", {"1:14 KIV_PARSE_EXPECTED_TOKEN expected is [\\n]"},
       [](const ast::Program& p) {
         // Without is or a block the kind stays empty, the error sits at the line end after the
         // name, and parsing resumes with the measure on the next line.
         EXPECT_EQ(p.Effects[0].Kind, "");
         EXPECT_EQ(p.Measures.size(), 1u);
       }},
      {"measure without name", "measure\n", {"1:8 KIV_PARSE_EXPECTED_IDENTIFIER expected measure name [\\n]"},
       [](const ast::Program& p) { EXPECT_EQ(p.Measures[0].Name, ""); }},
  });
}

}  // namespace
}  // namespace kiv::parser
