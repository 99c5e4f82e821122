// Capabilities: section dispatch, intents, actors, outcomes, rules (one-line
// and multi-line expressions), effect uses, emitted events and policy uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/parser/parser_testing.h"

namespace kiv::parser {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace kiv::parser::testing;

// The program's first capability is read with at(), so a source that produced no capability fails
// the test instead of reading past the vector.
const ast::CapabilityDecl& cap(const ast::Program& p) { return p.Capabilities.at(0); }

// Each intent is flattened to one string, "name with type from actor @line:col", so ElementsAre
// checks names, types, actors and spans together and in order.
std::vector<std::string> intents(const ast::CapabilityDecl& c) {
  std::vector<std::string> out;
  for (const auto& i : c.Intents) {
    out.push_back(std::string(i.Name) + " with " + std::string(i.InputType) + " from " + std::string(i.Actor) +
                  " @" + pos(i.Span));
  }
  return out;
}

// An empty expression still leaves the ": " separator, so a rule without one prints as "r:  @2:3"
// with two blanks.
std::vector<std::string> rules(const ast::CapabilityDecl& c) {
  std::vector<std::string> out;
  for (const auto& r : c.Rules) out.push_back(std::string(r.Name) + ": " + std::string(r.Expression) + " @" + pos(r.Span));
  return out;
}

// Each policy use becomes "name -> kind/target @pos". Targets without a name leave nothing after
// the slash.
std::vector<std::string> policyUses(const ast::CapabilityDecl& c) {
  std::vector<std::string> out;
  for (const auto& u : c.Policies) {
    out.push_back(std::string(u.Name) + " -> " + std::string(u.TargetKind) + "/" + std::string(u.TargetName) + " @" +
                  pos(u.Span));
  }
  return out;
}

// Each case gives a title, the source, the diagnostics expected in order as "line:col KIND message
// [token]", and a check on the program or nullptr.
TEST(CapabilitySyntaxTest, Sections) {
  runCases({
      {"intent forms accumulate",
       "capability Order {\n  intents { place with PlaceOrder from Customer }\n  intent Cancel from Clerk\n"
       "  intents {\n    amend with List<Line> from Customer\n  }\n}\n",
       {},
       [](const ast::Program& p) {
         EXPECT_EQ(cap(p).Name, "Order");
         EXPECT_EQ(pos(cap(p).Span), "1:1");
         // The spans show the rule: block items point at their name (2:13 for "place"), while the
         // single form points at its keyword (3:3). The type "List<Line>" keeps its angle brackets
         // with no blanks.
         EXPECT_THAT(intents(cap(p)),
                     ElementsAre("place with PlaceOrder from Customer @2:13", "Cancel with Cancel from Clerk @3:3",
                                 "amend with List<Line> from Customer @5:5"));
       }},
      {"second lifecycle replaces the first",
       "capability C {\n  lifecycle { begin A }\n  supervises lifecycle L { begin B }\n}\n", {},
       [](const ast::Program& p) {
         // The capability holds a plain lifecycle followed by a supervised one. Only the second
         // survives, with its Supervised flag set.
         ASSERT_TRUE(cap(p).Lifecycle.has_value());
         EXPECT_EQ(cap(p).Lifecycle->Begin, "B");
         EXPECT_TRUE(cap(p).Lifecycle->Supervised);
       }},
      {"unknown sections cost one token each", "capability C {\n  foo bar baz\n  Intent X\n}\n",
       {"2:3 KIV_PARSE_UNKNOWN_CAPABILITY_SECTION unknown capability section [foo]",
        "2:7 KIV_PARSE_UNKNOWN_CAPABILITY_SECTION unknown capability section [bar]",
        "2:11 KIV_PARSE_UNKNOWN_CAPABILITY_SECTION unknown capability section [baz]",
        "3:3 KIV_PARSE_UNKNOWN_CAPABILITY_SECTION unknown capability section [Intent]",
        "3:10 KIV_PARSE_UNKNOWN_CAPABILITY_SECTION unknown capability section [X]"},
       nullptr},
      {"capability without brace", "capability C\n  intent X from A\n}\nmeasure M\n",
       {"1:13 KIV_PARSE_EXPECTED_TOKEN expected { [\\n]"},
       [](const ast::Program& p) {
         // The brace is reported at the line end (1:13), yet the intent is still read and the
         // stray "}" closes the capability. The measure after it is parsed, showing that recovery
         // does not swallow the rest of the file.
         EXPECT_THAT(intents(cap(p)), ElementsAre("X with X from A @2:3"));
         EXPECT_EQ(p.Measures.size(), 1u);
       }},
      {"intent without from", "capability C {\n  intent X by A\n}\n",
       {"2:12 KIV_PARSE_EXPECTED_TOKEN expected from [by]"},
       [](const ast::Program& p) { EXPECT_THAT(intents(cap(p)), ElementsAre("X with X from A @2:3")); }},
      {"intents item without with", "capability C { intents { place PlaceOrder from A } }\n",
       {"1:32 KIV_PARSE_EXPECTED_TOKEN expected with [PlaceOrder]",
        "1:48 KIV_PARSE_EXPECTED_TOKEN expected from [A]",
        "1:50 KIV_PARSE_EXPECTED_IDENTIFIER expected actor [}]",
        "2:1 KIV_PARSE_EXPECTED_TOKEN expected }"},
       nullptr},
      {"actors", "capability C {\n  actors {\n    buyer: Customer\n    seller Merchant\n  }\n}\n",
       {"4:12 KIV_PARSE_EXPECTED_TOKEN expected : [Merchant]",
        "4:20 KIV_PARSE_EXPECTED_IDENTIFIER expected actor [\\n]"},
       [](const ast::Program& p) {
         // "seller Merchant" has no colon. The colon check reports "Merchant" at 4:12 and takes
         // it. The actor is then found missing at the line end (4:20), so the second role keeps an
         // empty Actor.
         const auto& a = cap(p).Actors;
         ASSERT_EQ(a.size(), 2u);
         EXPECT_EQ(a[0].Role, "buyer");
         EXPECT_EQ(a[0].Actor, "Customer");
         EXPECT_EQ(pos(a[0].Span), "3:5");
         EXPECT_EQ(a[1].Role, "seller");
         EXPECT_EQ(a[1].Actor, "");
       }},
      {"outcomes",
       "capability C {\n  outcome Approved is Receipt\n  outcomes {\n    Rejected is { reason: Text required }\n"
       "    Pending Held\n  }\n}\n",
       {},
       [](const ast::Program& p) {
         // The four outcomes come from one single form and one block. "Rejected" has an inline
         // field block with a required field, and "Pending Held" on one line makes two outcomes
         // with empty payloads.
         const auto& o = cap(p).Outcomes;
         ASSERT_EQ(o.size(), 4u);
         EXPECT_EQ(o[0].Name, "Approved");
         EXPECT_EQ(o[0].Payload.NamedType, "Receipt");
         EXPECT_EQ(pos(o[0].Span), "2:3");
         EXPECT_EQ(o[1].Name, "Rejected");
         ASSERT_EQ(o[1].Payload.Fields.size(), 1u);
         EXPECT_TRUE(o[1].Payload.Fields[0].Required);
         EXPECT_EQ(pos(o[1].Span), "4:5");
         EXPECT_EQ(o[2].Name, "Pending");
         EXPECT_EQ(o[2].Payload.NamedType, "");
         EXPECT_EQ(o[3].Name, "Held");
       }},
      {"events", "capability C {\n  events {\n    emits Placed emits Paid\n    Shipped\n  }\n}\n",
       {"4:5 KIV_PARSE_EXPECTED_TOKEN expected emits [Shipped]",
        "4:12 KIV_PARSE_EXPECTED_IDENTIFIER expected emitted event [\\n]"},
       [](const ast::Program& p) {
         // "Shipped" stands where "emits" was expected and is taken in its place. The name is then
         // missing at the line end, so the third emission has an empty name and a span at 4:5.
         const auto& e = cap(p).Events;
         ASSERT_EQ(e.size(), 3u);
         EXPECT_EQ(e[0].Name, "Placed");
         EXPECT_EQ(pos(e[0].Span), "3:5");
         EXPECT_EQ(e[1].Name, "Paid");
         EXPECT_EQ(e[2].Name, "");
         EXPECT_EQ(pos(e[2].Span), "4:5");
       }},
  });
}

// The effect cases cover the single and block forms, the dependency after "after", and a
// capability-local "is kind", which is reported but not kept.
TEST(CapabilitySyntaxTest, EffectUses) {
  runCases({
      {"effect forms",
       "capability C {\n  effect Reserve\n  effect Ship after Charge\n  effects {\n    Charge after Reserve Notify\n  }\n}\n",
       {},
       [](const ast::Program& p) {
         // The block item "Charge after Reserve Notify" splits into two uses: Charge, which
         // depends on Reserve, and Notify, which has no dependency.
         const auto& e = cap(p).Effects;
         ASSERT_EQ(e.size(), 4u);
         EXPECT_EQ(e[0].Name, "Reserve");
         EXPECT_EQ(pos(e[0].Span), "2:3");
         EXPECT_EQ(e[1].After, "Charge");
         EXPECT_EQ(e[2].Name, "Charge");
         EXPECT_EQ(e[2].After, "Reserve");
         EXPECT_EQ(pos(e[2].Span), "5:5");
         EXPECT_EQ(e[3].Name, "Notify");
       }},
      {"local effect kind", "capability C {\n  effect Charge is external after Reserve\n}\n",
       {"2:20 KIV_PARSE_LOCAL_EFFECT_DECL_UNSUPPORTED capability-local effect declarations are not part of v0.2 "
        "[external]"},
       [](const ast::Program& p) {
         // The diagnostic points at the kind "external" (2:20), yet the use keeps its name and the
         // "after Reserve" that follows the kind.
         EXPECT_EQ(cap(p).Effects[0].Name, "Charge");
         EXPECT_EQ(cap(p).Effects[0].After, "Reserve");
       }},
      {"local effect kind missing", "capability C {\n  effect Charge is\n}\n",
       {"2:19 KIV_PARSE_EXPECTED_IDENTIFIER expected effect kind [\\n]",
        "2:19 KIV_PARSE_LOCAL_EFFECT_DECL_UNSUPPORTED capability-local effect declarations are not part of v0.2"},
       nullptr},
      {"is after after starts the next item", "capability C { effects { A after B is internal } }\n", {},
       [](const ast::Program& p) {
         // "is" follows "after B", and the tail never checks for "is" a second time. So "is" and
         // "internal" become effect names of their own, with no diagnostic.
         ASSERT_EQ(cap(p).Effects.size(), 3u);
         EXPECT_EQ(cap(p).Effects[0].After, "B");
         EXPECT_EQ(cap(p).Effects[1].Name, "is");
         EXPECT_EQ(cap(p).Effects[2].Name, "internal");
       }},
  });
}

// The rule cases contrast the single-line "rule" form, which stops at the line end or "}", with
// block rules that continue over lines until a "name:" line or the closing brace.
TEST(CapabilitySyntaxTest, Rules) {
  runCases({
      {"rule sections end at the line",
       "capability C {\n  rule limit: amount < 1000 }\nmeasure M\n", {},
       [](const ast::Program& p) {
         // The "}" that ends the one-line rule closes the capability. "measure M" on the next line
         // is then parsed at top level.
         EXPECT_THAT(rules(cap(p)), ElementsAre("limit: amount < 1000 @2:3"));
         EXPECT_EQ(p.Measures.size(), 1u);
       }},
      {"rule tokens of every kind", "capability C {\n  rule r: a=>b { x>=1 : y\n}\n", {},
       [](const ast::Program& p) { EXPECT_THAT(rules(cap(p)), ElementsAre("r: a => b { x > 1 : y @2:3")); }},
      {"rule without colon", "capability C {\n  rule r x\n}\n",
       {"2:10 KIV_PARSE_EXPECTED_TOKEN expected : [x]"},
       [](const ast::Program& p) { EXPECT_THAT(rules(cap(p)), ElementsAre("r:  @2:3")); }},
      {"expressions continue over lines",
       "capability C {\n  rules {\n    a: x > 1\n      and y\n\n      or w\n    b: z\n  }\n}\n", {},
       [](const ast::Program& p) {
         // Rule a continues over "and y", a blank line and "or w", and its parts are joined with
         // single blanks. It stops at "b:", which starts the second rule at 7:5.
         EXPECT_THAT(rules(cap(p)), ElementsAre("a: x > 1 and y or w @3:5", "b: z @7:5"));
       }},
      {"expression on the line after the colon",
       "capability C {\n  rules {\n    a:\n      x\n    b:\n    c: y\n    d: p q\n\n\n  }\n}\n", {},
       [](const ast::Program& p) {
         // "a:" takes its expression from the next line. "b:" is directly followed by "c:", so b's
         // expression stays empty. The blank lines before "}" add nothing to "d: p q".
         EXPECT_THAT(rules(cap(p)), ElementsAre("a: x @3:5", "b:  @5:5", "c: y @6:5", "d: p q @7:5"));
       }},
      {"rules on one line", "capability C { rules { a: x b: y } }\n", {},
       [](const ast::Program& p) { EXPECT_THAT(rules(cap(p)), ElementsAre("a: x b : y @1:24")); }},
      {"a colon alone does not start a rule",
       "capability C {\n  rules {\n    a: x\n    : y\n  }\n}\n", {},
       [](const ast::Program& p) { EXPECT_THAT(rules(cap(p)), ElementsAre("a: x : y @3:5")); }},
      {"rules block left open", "capability C {\n  rules {\n    a: x\n",
       {"4:1 KIV_PARSE_EXPECTED_TOKEN expected }", "4:1 KIV_PARSE_EXPECTED_TOKEN expected }"},
       [](const ast::Program& p) { EXPECT_THAT(rules(cap(p)), ElementsAre("a: x @3:5")); }},
  });
}

// The policy cases cover both verbs, each target kind, and the recovery when the verb, "to" or the
// target name is missing.
TEST(CapabilitySyntaxTest, PolicyUses) {
  runCases({
      {"targets",
       "capability C {\n  policies {\n    Strict applies to lifecycle\n    Strict governs Charge\n"
       "    Strict governs outcome Approved\n    Audit applies to capability\n    Audit governs transition T1\n"
       "    Audit governs event Paid\n  }\n}\n",
       {},
       [](const ast::Program& p) {
         // Lifecycle and capability targets have no name. "Charge" is not a kind word and so
         // becomes an effect target.
         EXPECT_THAT(policyUses(cap(p)),
                     ElementsAre("Strict -> lifecycle/ @3:5", "Strict -> effect/Charge @4:5",
                                 "Strict -> outcome/Approved @5:5", "Audit -> capability/ @6:5",
                                 "Audit -> transition/T1 @7:5", "Audit -> event/Paid @8:5"));
       }},
      {"missing verb", "capability C {\n  policies {\n    Strict on effect X\n  }\n}\n",
       {"3:12 KIV_PARSE_EXPECTED_TOKEN expected governs [on]"},
       [](const ast::Program& p) { EXPECT_THAT(policyUses(cap(p)), ElementsAre("Strict -> effect/X @3:5")); }},
      {"applies without to", "capability C {\n  policies {\n    Strict applies lifecycle Next governs rule R\n  }\n}\n",
       {"3:20 KIV_PARSE_EXPECTED_TOKEN expected to [lifecycle]",
        "3:43 KIV_PARSE_EXPECTED_TOKEN expected governs [rule]"},
       [](const ast::Program& p) {
         // "lifecycle" is taken in place of "to", so "Next" is read as an effect name. The rest of
         // the line, "governs rule R", then parses as a new item named "governs", where "rule" is
         // taken in place of the verb and R becomes an effect.
         EXPECT_THAT(policyUses(cap(p)), ElementsAre("Strict -> effect/Next @3:5", "governs -> effect/R @3:35"));
       }},
      {"missing target name", "capability C {\n  policies {\n    Strict governs rule\n  }\n}\n",
       {"3:24 KIV_PARSE_EXPECTED_IDENTIFIER expected policy target name [\\n]"},
       [](const ast::Program& p) { EXPECT_THAT(policyUses(cap(p)), ElementsAre("Strict -> rule/ @3:5")); }},
  });
}

}  // namespace
}  // namespace kiv::parser
