// The compile pipeline end to end: the IR document of whole models (golden
// files), determinism over source order, the diagnostics hand-over, the
// canonical order of the IR, and compiling on two threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

std::string sourceDir() {
  // Golden files are found under KIV_SOURCE_DIR, or under the working directory when it is unset.
  const char* dir = std::getenv("KIV_SOURCE_DIR");
  return dir ? dir : ".";
}

std::string readFile(const std::string& path) {
  // Binary mode keeps bytes untranslated; a file that cannot be opened yields an empty string,
  // which expectGolden reads as missing.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Compares with a golden file; KIV_UPDATE_GOLDEN=1 rewrites it instead.
void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = sourceDir() + "/tests/golden/ir/" + name;
  const char* update = std::getenv("KIV_UPDATE_GOLDEN");
  // Only the exact value "1" rewrites; the rewrite writes without checking and returns, so the
  // test passes on that run.
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  const std::string expected = readFile(path);
  // An absent or empty golden file stops the test before the comparison.
  ASSERT_FALSE(expected.empty()) << "missing golden file " << path;
  EXPECT_EQ(actual, expected) << "golden " << name << " differs (KIV_UPDATE_GOLDEN=1 rewrites it)";
}

// The model under tests/golden/ir/model, each file under its bare name.
std::vector<SourceFile> goldenModel() {
  std::vector<SourceFile> out;
  // The three files are read in this fixed order; tests that need another order rearrange the
  // list.
  for (const char* name : {"shop.kiv", "billing.kiv", "zeta.kiv"}) {
    out.push_back({name, readFile(sourceDir() + "/tests/golden/ir/model/" + name)});
  }
  return out;
}

// The compact IR of compiling nothing: one module with null files, only the default context, null
// lists and a "portable" default analysis.
constexpr const char* kEmptyCompact =
    R"({"version":{"language":"1.1","compiler":"1.1.0"},"modules":[{"id":"module:main","files":null}],)"
    R"("contexts":[{"id":"context:default","name":"default"}],"symbols":null,"capabilities":null,)"
    R"("actors":null,"effects":null,"events":null,"policies":null,"shapes":null,"diagnostics":null,)"
    R"("analysis":{"default":{"classification":"portable"}}})";

TEST(CompileSources, EmptySourceList) {
  // Even with no sources the IR holds a module and the default context.
  const Result r = CompileSources({});
  EXPECT_EQ(ir::WriteJSON(r.IR, false), kEmptyCompact);
  EXPECT_EQ(ir::WriteJSON(r.IR, true), R"({
  "version": {
    "language": "1.1",
    "compiler": "1.1.0"
  },
  "modules": [
    {
      "id": "module:main",
      "files": null
    }
  ],
  "contexts": [
    {
      "id": "context:default",
      "name": "default"
    }
  ],
  "symbols": null,
  "capabilities": null,
  "actors": null,
  "effects": null,
  "events": null,
  "policies": null,
  "shapes": null,
  "diagnostics": null,
  "analysis": {
    "default": {
      "classification": "portable"
    }
  }
})");
  EXPECT_TRUE(r.Diagnostics.empty());
  EXPECT_TRUE(r.IR.Diagnostics.empty());
  // The streaming writer must give the same bytes as the string writer in both layouts.
  for (bool indented : {false, true}) {
    std::ostringstream out;
    ir::WriteJSON(out, r.IR, indented);
    EXPECT_EQ(out.str(), ir::WriteJSON(r.IR, indented));
  }
}

TEST(CompileSources, GoldenModel) {
  const Result r = CompileSources(goldenModel());
  // A newline is appended so the golden files can end with one.
  expectGolden("model.json", ir::WriteJSON(r.IR, true) + "\n");
  expectGolden("model.compact.json", ir::WriteJSON(r.IR, false) + "\n");
  // Streaming gives the same bytes.
  for (bool indented : {false, true}) {
    std::ostringstream out;
    ir::WriteJSON(out, r.IR, indented);
    EXPECT_EQ(out.str(), ir::WriteJSON(r.IR, indented));
  }
}

TEST(CompileSources, GoldenSmallModels) {
  struct Case {
    const char* golden;
    std::vector<SourceFile> sources;
  };
  const std::vector<Case> cases = {
      // Only a warning: the file declares no language.
      {"comments_only.json", {{"c.kiv", "# nothing here\n\n// nor here\n"}}},
      // A capability without intents or outcomes, an event without payload,
      // an effect with a legacy kind, an enumeration and an empty record.
      {"bare.json",
       {{"bare.kiv",
         "language kiv 1.1\n"
         "capability Empty {\n}\n"
         "event Ping is {\n}\n"
         "effect Save is persist\n"
         "shape Nothing {\n}\n"
         "shape Colour enum { Red Green }\n"}}},
      // A context with a dependency that nothing uses, declared twice.
      {"unused_dependency.json",
       {{"d.kiv",
         "language kiv 1.1\n"
         "context a {\n  depends on b\n  depends on b\n}\n"
         "context b {\n  actor Bot is system\n}\n"}}},
  };
  // SCOPED_TRACE names the golden file in any failure from this iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    const Result r = CompileSources(c.sources);
    expectGolden(c.golden, ir::WriteJSON(r.IR, true) + "\n");
  }
}

TEST(CompileSources, SameIRWhateverTheSourceOrder) {
  std::vector<SourceFile> sources = goldenModel();
  // next_permutation runs from the sorted order to the last one, so the list is sorted by path
  // first.
  std::sort(sources.begin(), sources.end(), [](const SourceFile& a, const SourceFile& b) { return a.Path < b.Path; });
  const std::string expected = ir::WriteJSON(CompileSources(sources).IR, false);
  int permutations = 0;
  do {
    EXPECT_EQ(ir::WriteJSON(CompileSources(sources).IR, false), expected);
    ++permutations;
  } while (std::next_permutation(sources.begin(), sources.end(),
                                 [](const SourceFile& a, const SourceFile& b) { return a.Path < b.Path; }));
  // Three distinct paths give 3! = 6 orders, each of which must produce the same compact IR.
  EXPECT_EQ(permutations, 6);
}

TEST(CompileSources, ResultDiagnosticsAreTheIRDiagnostics) {
  // The unclosed shape produces at least one error, and the IR must carry the very same
  // diagnostics as the result.
  const Result withFindings = CompileSources({{"x.kiv", "shape {\n"}});
  ASSERT_FALSE(withFindings.Diagnostics.empty());
  ASSERT_FALSE(withFindings.IR.Diagnostics.empty());
  EXPECT_EQ(withFindings.IR.Diagnostics.owned(), withFindings.Diagnostics.owned());
  EXPECT_TRUE(HasErrors(withFindings.Diagnostics));

  // A file with just a language declaration has no findings, and an empty diagnostics list is
  // written as null.
  const Result clean = CompileSources({{"ok.kiv", "language kiv 1.1\n"}});
  EXPECT_TRUE(clean.Diagnostics.empty());
  EXPECT_TRUE(clean.IR.Diagnostics.empty());
  EXPECT_NE(ir::WriteJSON(clean.IR, false).find(R"("diagnostics":null)"), std::string::npos);
}

TEST(CompileSources, BrokenInputStillYieldsACompleteIR) {
  // Non-ASCII bytes, 5000 nested braces, a long generic type, a cut-off lifecycle and an embedded
  // NUL (the length 12 keeps it); each must still give one module and non-empty JSON.
  const std::vector<std::string> texts = {
      std::string("\xff\xfe capability \x80 {"),
      std::string(5000, '{'),
      "shape S { a: " + std::string(3000, 'L') + std::string(3000, '<') + "\n}",
      "capability C { lifecycle { move a to b on x y from z step s waits for q r deadline causing\n",
      std::string("context a\0b\n", 12),
  };
  for (const auto& t : texts) {
    const Result r = CompileSources({{"bad.kiv", t}});
    EXPECT_EQ(r.IR.Modules.size(), 1u);
    EXPECT_FALSE(ir::WriteJSON(r.IR, true).empty());
  }
}

TEST(ParseSources, OrdersByPathAndKeepsTheCallersList) {
  const std::vector<SourceFile> sources = {
      {"b.kiv", "actor B is human\n"}, {"a.kiv", "actor A is human\n"}, {"b.kiv", "actor B2 is human\n"}};
  // Files are ordered by path, and the two "b.kiv" files keep their given order, so B comes before
  // B2.
  const ProgramResult r = ParseSources(sources);
  EXPECT_EQ(r.Program.Files, (std::vector<std::string>{"a.kiv", "b.kiv", "b.kiv"}));
  ASSERT_EQ(r.Program.Actors.size(), 3u);
  EXPECT_EQ(r.Program.Actors[0].Name, "A");
  EXPECT_EQ(r.Program.Actors[1].Name, "B");
  EXPECT_EQ(r.Program.Actors[2].Name, "B2");
  // The caller's list itself is left unsorted.
  EXPECT_EQ(sources[0].Path, "b.kiv");
  // Each file lacks a language declaration: one warning per file, in
  // diagnostic order.
  ASSERT_EQ(r.Diagnostics.size(), 3u);
  // Diagnostics follow the sorted files, so the first warning belongs to a.kiv.
  EXPECT_EQ(r.Diagnostics[0].Span.File, "a.kiv");

  const ProgramResult none = ParseSources({});
  EXPECT_TRUE(none.Program.Files.empty());
  EXPECT_TRUE(none.Diagnostics.empty());
}

TEST(ParseSources, SamePathTwiceCompilesBoth) {
  const std::string text = "language kiv 1.1\nactor A is human\n";
  // The same path twice keeps both files, both actors and both symbols.
  const Result r = CompileSources({{"same.kiv", text}, {"same.kiv", text}});
  ASSERT_TRUE(r.IR.Modules[0].Files.has_value());
  EXPECT_EQ(*r.IR.Modules[0].Files, (std::vector<std::string>{"same.kiv", "same.kiv"}));
  ASSERT_TRUE(r.IR.Actors.has_value());
  EXPECT_EQ(r.IR.Actors->size(), 2u);
  ASSERT_TRUE(r.IR.Symbols.has_value());
  EXPECT_EQ(r.IR.Symbols->size(), 2u);
}

TEST(MergeProgram, AppendsEveryListInOrder) {
  using namespace kiv::compiler::testing;
  tProgram d;
  d.Contexts = {tContext{"x.y", "x", {}}};
  d.Actors = {tDecl{"A", "human", {}, {"x.y", ""}}};
  ast::Program dst = toProgram(d);
  dst.Files = {"keep"};
  tProgram s;
  s.Actors = {tDecl{"B", "human", {}, {"c", ""}}};
  s.Languages = {tLanguage{"kiv", "1.1", {}}};
  s.Contexts = {tContext{"c", "", {}}};
  s.Dependencies = {tDependency{"c", "d", {}}};
  s.Measures = {tDecl{"M", "", {}, {}}};
  s.Shapes = {tDecl{}};
  s.Events = {tDecl{}};
  s.Effects = {tDecl{}};
  s.Policies = {tDecl{}};
  s.Capabilities = {tDecl{}};
  ast::Program src = toProgram(s);
  src.Files = {"ignored"};
  mergeProgram(dst, std::move(src));
  EXPECT_EQ(dst.Files, std::vector<std::string>{"keep"});
  ASSERT_EQ(dst.Actors.size(), 2u);
  EXPECT_EQ(dst.Actors[1].Name, "B");
  // Context names keep their text across the merge.
  EXPECT_EQ(dst.contextName(dst.Actors[0].Meta.ContextName), "x.y");
  EXPECT_EQ(dst.contextName(dst.Actors[1].Meta.ContextName), "c");
  EXPECT_EQ(dst.contextName(dst.Contexts[1].Name), "c");
  EXPECT_EQ(dst.contextName(dst.Dependencies[0].SourceContext), "c");
  // A declaration with no context name reads back as "default".
  EXPECT_EQ(dst.contextName(dst.Measures[0].Meta.ContextName), "default");
  EXPECT_EQ(dst.Languages.size(), 1u);
  EXPECT_EQ(dst.Contexts.size(), 2u);
  EXPECT_EQ(dst.Dependencies.size(), 1u);
  EXPECT_EQ(dst.Measures.size(), 1u);
  EXPECT_EQ(dst.Shapes.size(), 1u);
  EXPECT_EQ(dst.Events.size(), 1u);
  EXPECT_EQ(dst.Effects.size(), 1u);
  EXPECT_EQ(dst.Policies.size(), 1u);
  EXPECT_EQ(dst.Capabilities.size(), 1u);
}

TEST(HasErrors, Table) {
  // Severity is matched exactly: "error" counts, "Error" does not.
  const diagnostic::Diagnostic warning{"KIV_W", "warning", "w", diagnostic::Span{}, ""};
  const diagnostic::Diagnostic error{"KIV_E", "error", "e", diagnostic::Span{}, ""};
  const diagnostic::Diagnostic upper{"KIV_E", "Error", "e", diagnostic::Span{}, ""};
  EXPECT_FALSE(HasErrors({}));
  EXPECT_FALSE(HasErrors({warning, warning}));
  EXPECT_TRUE(HasErrors({warning, error}));
  EXPECT_FALSE(HasErrors({upper}));
}

TEST(CompileSources, UnusedDependencyWarnings) {
  // Collects only the unused-dependency findings of a result.
  auto unused = [](const Result& r) {
    std::vector<diagnostic::Diagnostic> out;
    for (const diagnostic::View d : r.Diagnostics) {
      if (d.Code == "KIV_SEM_UNUSED_DEPENDENCY") out.push_back(d.owned());
    }
    return out;
  };
  // Declared twice, used by nothing: one warning at the later declaration.
  const Result twice = CompileSources({{"d.kiv",
                                        "language kiv 1.1\n"
                                        "context sales {\n  shape Order {\n    id: Uuid\n  }\n}\n"
                                        "context billing {\n  depends on sales\n  depends on sales\n}\n"}});
  const std::vector<diagnostic::Diagnostic> w = unused(twice);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].Severity, "warning");
  EXPECT_EQ(w[0].Message, "unused dependency");
  EXPECT_EQ(w[0].Node, "sales");
  EXPECT_EQ(w[0].Span.Line, 9);  // the second "depends on sales"

  // References that reach through the dependency use it: a qualified type
  // reference, and a capability's effect use of another context's effect.
  const auto expectUsedBy = [&](const std::string& source, const std::string& symbol) {
    // The dependency must raise no warning, and its referenced symbols must be exactly the one
    // given.
    const Result r = CompileSources({{"d.kiv", source}});
    EXPECT_TRUE(unused(r).empty()) << source;
    ASSERT_EQ(r.IR.Dependencies.size(), 1u) << source;
    EXPECT_EQ(r.IR.Dependencies[0].ReferencedSymbols, std::vector<std::string>{symbol});
  };
  expectUsedBy("language kiv 1.1\n"
               "context sales {\n  shape Order {\n    id: Uuid\n  }\n}\n"
               "context billing {\n  depends on sales\n"
               "  event Billed is sales.Order\n}\n",
               "sales.Order");
  expectUsedBy("language kiv 1.1\n"
               "context sales {\n  effect Save is tool\n}\n"
               "context billing {\n  depends on sales\n"
               "  capability Bill {\n    outcome Done\n    effect Save\n  }\n}\n",
               "sales.Save");
  // A bare name that the default context declares too: that declaration is
  // out of reach of sales, so the dependency's declaration is the answer.
  const std::string hidden = "language kiv 1.1\n"
                             "shape Order { id: Text }\n"
                             "context billing { shape Order { total: Number } }\n"
                             "context sales {\n  depends on billing\n  shape Invoice { order: Order }\n}\n";
  expectUsedBy(hidden, "billing.Order");
  // The hidden default declaration must cause no ambiguity or other finding.
  EXPECT_TRUE(CompileSources({{"d.kiv", hidden}}).Diagnostics.empty());
}

TEST(CompileSources, DuplicateCapabilityStillWritten) {
  // A duplicate is reported, yet both capabilities and two symbols with the id "capability:Twice"
  // are written.
  const Result r = CompileSources({{"c.kiv",
                                    "language kiv 1.1\n"
                                    "capability Twice {\n  outcome A\n}\n"
                                    "capability Twice {\n  outcome B\n}\n"}});
  ASSERT_TRUE(r.IR.Capabilities.has_value());
  EXPECT_EQ(r.IR.Capabilities->size(), 2u);
  ASSERT_TRUE(r.IR.Symbols.has_value());
  EXPECT_EQ(std::count_if(r.IR.Symbols->begin(), r.IR.Symbols->end(),
                          [](const ir::SymbolIR& s) { return s.ID == "capability:Twice"; }),
            2);
}

// Each thread compiles five times while the other runs, and the last output of each must match a
// lone compile; a and b are each written by one thread and read only after join.
TEST(CompileSources, TwoThreadsAtOnce) {
  const std::vector<SourceFile> model = goldenModel();
  const std::string expected = ir::WriteJSON(CompileSources(model).IR, false);
  std::string a;
  std::string b;
  std::thread t1([&] {
    for (int i = 0; i < 5; ++i) a = ir::WriteJSON(CompileSources(model).IR, false);
  });
  std::thread t2([&] {
    for (int i = 0; i < 5; ++i) b = ir::WriteJSON(CompileSources(model).IR, true);
  });
  t1.join();
  t2.join();
  EXPECT_EQ(a, expected);
  EXPECT_EQ(b, ir::WriteJSON(CompileSources(model).IR, true));
}

// --- canonical order --------------------------------------------------------

TEST(CanonicalOrder, DocumentLists) {
  std::vector<ir::ContextIR> contexts = {{"context:b", "b", "", {}, {}, {}, {}}, {"context:B", "B", "", {}, {}, {}, {}}};
  // Names compare byte by byte, so "B" (0x42) comes before "b" (0x62).
  sortContexts(contexts);
  EXPECT_EQ(contexts[0].Name, "B");

  // Keys "ab", "abb" and "abc"; equal joined keys keep their order.
  std::vector<ir::DependencyIR> dependencies = {{"ab", "c", {}}, {"a", "bb", {}}, {"a", "b", {}}, {"x", "y", {}},
                                                {"a", "bc", {}}};
  sortDependencies(dependencies);
  std::vector<std::string> pairs;
  for (const auto& d : dependencies) pairs.push_back(d.SourceContext + ">" + d.TargetContext);
  // The joined keys are "ab", "abb", "abc", "abc" and "xy"; "ab>c" and "a>bc" tie on "abc" and
  // keep their input order.
  EXPECT_EQ(pairs, (std::vector<std::string>{"a>b", "a>bb", "ab>c", "a>bc", "x>y"}));

  std::vector<ir::ObservationIR> observations = {{"outcome", "outcome:X", "count", "m"},
                                                 {"event", "event:Y", "count", "m"},
                                                 {"event", "event:X", "duration", "z"},
                                                 {"event", "event:X", "count", "z"}};
  sortObservations(observations);
  // The expected order is event:X count, event:X duration, event:Y, and the outcome last.
  EXPECT_EQ(observations[0].TargetReference, "event:X");
  EXPECT_EQ(observations[0].ObservationType, "count");
  EXPECT_EQ(observations[1].ObservationType, "duration");
  EXPECT_EQ(observations[2].TargetReference, "event:Y");
  EXPECT_EQ(observations[3].TargetKind, "outcome");

  // Symbols and effective policies go by identifier, stably.
  const std::vector<std::string> ids = {"shape:A", "actor:Z", "capability:B", "actor:Z", "event:C"};
  // The indices of the ids in order: both "actor:Z" (1 then 3, as given), "capability:B" (2),
  // "event:C" (4), "shape:A" (0).
  EXPECT_EQ(identifierOrder(ids), (std::vector<uint32_t>{1, 3, 2, 4, 0}));
}

TEST(CanonicalOrder, CapabilityLists) {
  ir::CapabilityIR c;
  c.Intents = std::vector<ir::IntentIR>(2);
  (*c.Intents)[0].ID = "intent:C.b";
  (*c.Intents)[1].ID = "intent:C.a";
  c.Actors = {{"z", "A"}, {"a", "B"}};
  c.Outcomes = std::vector<ir::OutcomeIR>(2);
  (*c.Outcomes)[0].Name = "Paid";
  (*c.Outcomes)[1].Name = "Failed";
  c.Invariants = {{"", "r2", "", ""}, {"", "r1", "", ""}};
  c.Effects = {{"Zed", "", "", ""}, {"Alpha", "", "", ""}};
  c.EmittedEvents = {{"b", "S"}, {"a", "S"}};
  c.Policies = {{"Q", "", ""}, {"P", "", ""}};
  c.Relations = {{"causes", "x", "b", ""}, {"causes", "x", "a", ""}};
  c.Analysis.ReachableOutcomes = {"b", "a", "b"};
  c.Analysis.OutcomeCauses = {{"c", "", "", 2}, {"a", "", "", 0}, {"b", "", "", 1}, {"d", "", "", 10}};
  ir::LifecycleIR l;
  l.States = {"z", "a"};
  c.Lifecycle = l;
  // Each list is sorted by its own field; reachable outcomes keep their duplicate, and lifecycle
  // states stay as built.
  sortCapability(c);
  EXPECT_EQ((*c.Intents)[0].ID, "intent:C.a");
  EXPECT_EQ(c.Actors[0].Role, "a");
  EXPECT_EQ((*c.Outcomes)[0].Name, "Failed");
  EXPECT_EQ(c.Invariants[0].Name, "r1");
  EXPECT_EQ(c.Effects[0].Effect, "Alpha");
  EXPECT_EQ(c.EmittedEvents[0].Event, "a");
  EXPECT_EQ(c.Policies[0].Policy, "P");
  EXPECT_EQ(c.Relations[0].To, "a");
  EXPECT_EQ(c.Analysis.ReachableOutcomes, (std::vector<std::string>{"a", "b", "b"}));
  std::vector<int64_t> precedences;
  for (const auto& cause : c.Analysis.OutcomeCauses) precedences.push_back(cause.Precedence);
  EXPECT_EQ(precedences, (std::vector<int64_t>{0, 1, 2, 10}));  // numerically, not as texts
  EXPECT_EQ(c.Lifecycle->States, (std::vector<std::string>{"z", "a"}));  // left as built
}

TEST(SplitGenericType, Table) {
  struct Case {
    const char* in;
    const char* outer;
    const char* inner;
    bool generic;
  };
  // A type is generic only when a non-empty outer part is followed by "<" and the text ends with
  // ">": "<Text>" has no outer part, "List<Text" never closes, and "List<>" is generic with an
  // empty inner part that may itself be generic.
  for (const Case& c : std::vector<Case>{{"List<List<Text>>", "List", "List<Text>", true},
                                         {"<Text>", "<Text>", "", false},
                                         {"List<Text", "List<Text", "", false},
                                         {"Text", "Text", "", false},
                                         {"List<>", "List", "", true},
                                         {"", "", "", false}}) {
    const genericType g = splitGenericType(c.in);
    EXPECT_EQ(g.Outer, c.outer) << c.in;
    EXPECT_EQ(g.Inner, c.inner) << c.in;
    EXPECT_EQ(g.Generic, c.generic) << c.in;
  }
}

}  // namespace
}  // namespace kiv::compiler
