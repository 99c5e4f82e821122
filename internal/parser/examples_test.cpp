// The example model under examples/ parses without a single diagnostic and
// uses every part of the syntax.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/parser/parser_test_util.h"

namespace kiv::parser {
namespace {

using ::testing::IsEmpty;
using namespace kiv::parser::testing;

std::vector<std::filesystem::path> exampleFiles() {
  const char* root = std::getenv("KIV_SOURCE_DIR");
  std::filesystem::path dir = std::filesystem::path(root ? root : ".") / "examples";
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".kiv") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ExamplesTest, ParseWithoutDiagnostics) {
  std::vector<std::filesystem::path> files = exampleFiles();
  ASSERT_GE(files.size(), 4u);
  ast::Program all;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    lexer::LexResult lexed = lexer::Lex(file.string(), readAll(file));
    EXPECT_THAT(describeAll(lexed.Diagnostics, true), IsEmpty());
    ParseResult r = Parse(lexed.Tokens);
    EXPECT_THAT(describeAll(r.Diagnostics, true), IsEmpty());
    ASSERT_EQ(r.Program.Languages.size(), 1u);
    EXPECT_EQ(r.Program.Languages[0].Version, "1.1");
    auto append = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
    append(all.Contexts, r.Program.Contexts);
    append(all.Dependencies, r.Program.Dependencies);
    append(all.Measures, r.Program.Measures);
    append(all.Shapes, r.Program.Shapes);
    append(all.Actors, r.Program.Actors);
    append(all.Events, r.Program.Events);
    append(all.Effects, r.Program.Effects);
    append(all.Policies, r.Program.Policies);
    append(all.Capabilities, r.Program.Capabilities);
  }

  // The model exercises the whole syntax.
  EXPECT_TRUE(std::any_of(all.Contexts.begin(), all.Contexts.end(),
                          [](const auto& c) { return c.Name == "Ordering.Fulfillment" && c.Parent == "Ordering"; }));
  EXPECT_FALSE(all.Dependencies.empty());
  EXPECT_FALSE(all.Measures.empty());
  EXPECT_TRUE(std::any_of(all.Shapes.begin(), all.Shapes.end(), [](const auto& s) {
    return s.Kind == "enum" && std::any_of(s.Alternatives.begin(), s.Alternatives.end(),
                                           [](const auto& a) { return !a.PayloadType.empty(); });
  }));
  EXPECT_TRUE(std::any_of(all.Shapes.begin(), all.Shapes.end(), [](const auto& s) {
    return s.Meta.Visibility == "private";
  }));
  EXPECT_FALSE(all.Actors.empty());
  EXPECT_FALSE(all.Events.empty());
  EXPECT_FALSE(all.Effects.empty());
  std::set<std::string> families;
  bool threshold = false;
  for (const auto& p : all.Policies) {
    families.insert(p.Families.begin(), p.Families.end());
    threshold = threshold || !p.Threshold.empty();
  }
  EXPECT_GE(families.size(), 6u);
  EXPECT_TRUE(threshold);

  bool local = false, supervised = false, waits = false, deadlines = false, recovery = false, contributors = false;
  bool observe = false, when = false, rules = false, policies = false, intents = false, outcomes = false;
  for (const auto& c : all.Capabilities) {
    observe = observe || !c.Observe.empty();
    when = when || !c.When.empty();
    rules = rules || !c.Rules.empty();
    policies = policies || !c.Policies.empty();
    intents = intents || !c.Intents.empty();
    outcomes = outcomes || !c.Outcomes.empty();
    if (!c.Lifecycle) continue;
    (c.Lifecycle->Supervised ? supervised : local) = true;
    contributors = contributors || !c.Lifecycle->Contributors.empty();
    for (const auto& s : c.Lifecycle->Steps) {
      waits = waits || !s.Waits.empty();
      deadlines = deadlines || !s.Deadlines.empty();
      recovery = recovery || !s.RecoveryActions.empty();
    }
  }
  EXPECT_TRUE(local && supervised && waits && deadlines && recovery && contributors);
  EXPECT_TRUE(observe && when && rules && policies && intents && outcomes);
}

}  // namespace
}  // namespace kiv::parser
