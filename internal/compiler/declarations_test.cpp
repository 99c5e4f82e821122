// The checks and IR records of measures, shapes, actors, effects, events and
// policies.
#include <gtest/gtest.h>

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
#include "internal/ir/ir.h"

namespace kiv::compiler {
namespace {

// "[severity ]CODE line:column [node] message", severity only when not error.
std::vector<std::string> lines(const diagnostic::List& list) {
  // Flattens each finding into one string, so a whole case can be compared as an ordered vector.
  // For example, a warning becomes "warning KIV_SEM_EFFECT_KIND_LEGACY 2:1 [invoke] ...".
  std::vector<std::string> out;
  for (const diagnostic::View d : list) {
    std::string line = std::string(d.Code) + " " + std::to_string(d.Span.Line) + ":" + std::to_string(d.Span.Column) +
                       " [" + std::string(d.Node) + "] " + std::string(d.Message);
    if (d.Severity != "error") line = std::string(d.Severity) + " " + line;
    out.push_back(std::move(line));
  }
  return out;
}

// Each case is compiled alone as p.kiv. Its expected findings are exact, complete and in order, so
// an empty list means no finding at all.
TEST(TopLevelDeclarations, Findings) {
  struct Case {
    std::string name;
    std::string text;  // after "language kiv 1.1" unless it declares its own language
    std::vector<std::string> want;
  };
  // Only the feature word changes between these version messages; the enum case spells its own
  // message out.
  const std::string featureMeasure =
      "measure declarations requires KIV language 1.1 or later; this source declares KIV language 1.0";
  const std::vector<Case> cases = {
      {"a measure", "measure Cents\n", {}},
      {"a measure under 1.0", "language kiv 1.0\nmeasure Cents\n",
       {"KIV_VERSION_FEATURE_UNAVAILABLE 2:1 [Cents] " + featureMeasure}},
      {"a measure named Text", "measure Text\n",
       {"KIV_SEM_TYPE_BUILTIN_SHADOWED 2:1 [Text] measure cannot shadow a built-in type"}},
      {"a measure named Integer under 1.0", "language kiv 1.0\nmeasure Integer\n",
       {"KIV_SEM_TYPE_BUILTIN_SHADOWED 2:1 [Integer] measure cannot shadow a built-in type",
        "KIV_VERSION_FEATURE_UNAVAILABLE 2:1 [Integer] " + featureMeasure}},
      {"a shape named Money", "shape Money {\n  amount: Number\n}\n",
       {"KIV_SEM_TYPE_BUILTIN_SHADOWED 2:1 [Money] shape cannot shadow a built-in type"}},
      {"a shape named Integer under 1.0", "language kiv 1.0\nshape Integer {\n}\n",
       {"KIV_SEM_TYPE_BUILTIN_SHADOWED 2:1 [Integer] shape cannot shadow a built-in type"}},
      {"a shape named integer", "shape integer {\n}\n", {}},
      {"an enumeration under 1.0", "language kiv 1.0\nshape Colour enum { Red Green }\n",
       {"KIV_VERSION_FEATURE_UNAVAILABLE 2:1 [Colour] enum shapes requires KIV language 1.1 or later; this source "
        "declares KIV language 1.0"}},
      {"an enumeration named Text", "shape Text enum { A }\n",
       {"KIV_SEM_TYPE_BUILTIN_SHADOWED 2:1 [Text] shape cannot shadow a built-in type"}},
      {"actor kinds", "actor A is agent\nactor B is human\nactor C is system\nactor D is scheduled_process\n", {}},
      {"an unknown actor kind", "actor A is robot\n",
       {"KIV_SEM_ACTOR_KIND_UNKNOWN 2:1 [robot] unknown actor kind robot"}},
      {"an actor kind in capitals", "actor A is Human\n",
       {"KIV_SEM_ACTOR_KIND_UNKNOWN 2:1 [Human] unknown actor kind Human"}},
      {"a duplicate actor", "actor A is human\nactor A is robot\n",
       {"KIV_SEM_ACTOR_KIND_UNKNOWN 3:1 [robot] unknown actor kind robot",
        "KIV_SEM_DUPLICATE_SYMBOL 3:1 [A] duplicate actor A; first declared at p.kiv:2:1"}},
      {"effect kinds",
       "effect A is tool\neffect B is invocation\neffect C is persistence\neffect D is notification\n", {}},
      {"legacy effect kinds", "effect A is invoke\neffect B is notify\neffect C {\n  kind persist\n}\n",
       {"warning KIV_SEM_EFFECT_KIND_LEGACY 2:1 [invoke] legacy effect kind should use invocation",
        "warning KIV_SEM_EFFECT_KIND_LEGACY 3:1 [notify] legacy effect kind should use notification",
        "warning KIV_SEM_EFFECT_KIND_LEGACY 4:1 [persist] legacy effect kind should use persistence"}},
      {"an effect without a kind", "effect A {\n}\n",
       {"KIV_SEM_EFFECT_KIND_REQUIRED 2:1 [A] effect must declare kind"}},
      {"an unknown effect kind", "effect A is teleport\n",
       {"KIV_SEM_EFFECT_KIND_UNKNOWN 2:1 [teleport] unknown effect kind teleport"}},
      {"an unknown policy kind", "policy P {\n  kind strict\n  family security\n}\n",
       {"KIV_SEM_POLICY_KIND_UNKNOWN 2:1 [P] unknown policy kind strict"}},
      {"a confidence policy without a family", "policy P {\n  kind confidence\n  threshold 0.5\n}\n", {}},
      {"a confidence family without a kind", "policy P {\n  family confidence\n}\n",
       {"KIV_SEM_CONFIDENCE_THRESHOLD_REQUIRED 2:1 [P] confidence policy must declare threshold"}},
      {"a policy without a family", "policy P {\n}\n",
       {"KIV_SEM_POLICY_FAMILY_REQUIRED 2:1 [P] policy must declare a family"}},
      {"an unknown kind and no family", "policy P {\n  kind strict\n}\n",
       {"KIV_SEM_POLICY_FAMILY_REQUIRED 2:1 [P] policy must declare a family",
        "KIV_SEM_POLICY_KIND_UNKNOWN 2:1 [P] unknown policy kind strict"}},
      {"an unknown family named twice",
       "policy P {\n  family reliability\n  family nonsense\n  family nonsense\n}\n",
       {"KIV_SEM_POLICY_FAMILY_UNKNOWN 2:1 [P] unknown policy family nonsense",
        "KIV_SEM_POLICY_FAMILY_UNKNOWN 2:1 [P] unknown policy family nonsense"}},
      {"family words are exact", "policy P {\n  family Reliability\n}\n",
       {"KIV_SEM_POLICY_FAMILY_UNKNOWN 2:1 [P] unknown policy family Reliability"}},
  };
  for (const Case& c : cases) {
    // rfind from position 0 tests for a prefix. Sources without their own language line get 1.1
    // prepended.
    const std::string text = c.text.rfind("language", 0) == 0 ? c.text : "language kiv 1.1\n" + c.text;
    // The case name and full text are streamed so that a failing case can be told apart among the
    // others.
    EXPECT_EQ(lines(CheckSources({{"p.kiv", text}}).Diagnostics), c.want) << c.name << "\n" << text;
  }
}

// An actor without a kind cannot be written without a syntax error; it is
// built here as a syntax tree.
TEST(TopLevelDeclarations, ActorWithoutKind) {
  using namespace kiv::compiler::testing;
  tProgram t;
  t.Actors = {tDecl{"Bot", "", {"a.kiv", 3, 1}, {}}};
  diagnostic::Bag bag;
  // The program is indexed into a symbol table before the checker runs, because the checker reads
  // declarations through that table.
  const std::unique_ptr<SymbolTable> table = indexProgram(toProgram(t), bag);
  Checker(*table, bag).run();
  EXPECT_EQ(lines(bag.Take()), std::vector<std::string>{"KIV_SEM_ACTOR_KIND_REQUIRED 3:1 [Bot] actor must declare kind"});
}

// The source declares 1.0 and draws errors (unknown kinds, a duplicate actor, features unavailable
// in 1.0), yet every record is still expected.
TEST(TopLevelDeclarations, Records) {
  const Result r = CompileSources({{"p.kiv",
                                    "language kiv 1.0\n"
                                    "measure Cents\n"
                                    "actor A is human\n"
                                    "actor A is robot\n"
                                    "actor Clerk is Human\n"
                                    "effect Save is persist\n"
                                    "effect Load {\n}\n"
                                    "effect Zap is teleport\n"
                                    "shape Colour enum { Red Green }\n"
                                    "shape Empty {\n}\n"
                                    "policy P {\n  kind strict\n}\n"}});
  // Every declaration is written, whatever it drew.
  ASSERT_EQ(r.IR.Measures.size(), 1u);
  // In the default context the identity is the bare name.
  EXPECT_EQ(r.IR.Measures[0].ID, "measure:Cents");
  ASSERT_TRUE(r.IR.Actors.has_value());
  ASSERT_EQ(r.IR.Actors->size(), 3u);
  // Actors keep program order and their written kinds, the duplicate included.
  EXPECT_EQ((*r.IR.Actors)[0].Classification, "human");
  EXPECT_EQ((*r.IR.Actors)[1].Classification, "robot");
  EXPECT_EQ((*r.IR.Actors)[2].Classification, "Human");
  ASSERT_TRUE(r.IR.Effects.has_value());
  std::vector<std::string> types;
  for (const auto& e : *r.IR.Effects) types.push_back(e.Name + ":" + e.Type);
  // Effects come out in name order (Load, Save, Zap), not source order. Their types show the three
  // cases of normalization: empty kept, legacy mapped, unknown kept.
  EXPECT_EQ(types, (std::vector<std::string>{"Load:", "Save:persistence", "Zap:teleport"}));
  ASSERT_TRUE(r.IR.Shapes.has_value());
  ASSERT_EQ(r.IR.Shapes->size(), 2u);
  const std::string json = ir::WriteJSON(r.IR, false);
  // The enum record holds an empty field list followed by its alternatives. The kind-less shape
  // gets "record".
  EXPECT_NE(json.find(R"({"id":"shape:Colour","name":"Colour","kind":"enum","fields":[],"alternatives":)"),
            std::string::npos);
  EXPECT_NE(json.find(R"({"id":"shape:Empty","name":"Empty","kind":"record","fields":[]})"), std::string::npos);
  ASSERT_TRUE(r.IR.Policies.has_value());
  // The unknown policy kind is kept in the record.
  EXPECT_EQ((*r.IR.Policies)[0].Kind, "strict");
  ASSERT_TRUE(r.IR.Symbols.has_value());
  size_t actorSymbols = 0;
  // Adding the bool counts the matches, and both declarations of A must have produced a symbol.
  for (const auto& s : *r.IR.Symbols) actorSymbols += s.Kind == "actor" && s.Name == "A";
  EXPECT_EQ(actorSymbols, 2u);
}

}  // namespace
}  // namespace kiv::compiler
