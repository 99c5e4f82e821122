// The example model under examples/ parses without a single diagnostic and
// uses every part of the syntax.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "internal/parser/parser_testing.h"

namespace kiv::parser {
namespace {

using ::testing::IsEmpty;
using namespace kiv::parser::testing;

// Collects the .kiv files under examples/, rooted at KIV_SOURCE_DIR when that variable is set and
// at the working directory otherwise; sorting fixes their order, which directory_iterator leaves
// unspecified.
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

// Reads the whole file as bytes; binary mode hands the lexer the line endings exactly as stored.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ExamplesTest, ParseWithoutDiagnostics) {
  std::vector<std::filesystem::path> files = exampleFiles();
  ASSERT_GE(files.size(), 4u);
  // Each file alone, and all of them merged into one program as a
  // compilation does: appended file by file, reporting into one bag.
  std::deque<std::string> texts;  // the merged program views into them
  ast::Program all;
  diagnostic::Bag bag;
  lexer::Tokens tokens;  // reused file after file
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    // A deque keeps earlier strings in place when a new one is appended, so views already taken
    // into them by the merged program stay valid.
    const std::string& text = texts.emplace_back(readAll(file));
    lexer::LexResult lexed = lexer::Lex(file.string(), text);
    EXPECT_THAT(describeAll(lexed.Diagnostics, true), IsEmpty());
    ParseResult r = Parse(lexed.Tokens);
    EXPECT_THAT(describeAll(r.Diagnostics, true), IsEmpty());
    // Each example declares exactly one language at version 1.1, which the merged check relies on
    // when it expects one language per file.
    ASSERT_EQ(r.Program.Languages.size(), 1u);
    EXPECT_EQ(r.Program.Languages[0].Version, "1.1");

    all.Files.push_back(file.string());
    // File ids count from 1: the first file gets id 1 while Files then holds one entry, so each id
    // matches its file's place in Files counted from 1.
    const uint32_t id = bag.addFile(file.string());
    ASSERT_EQ(id, all.Files.size());
    // The shared token buffer is refilled for each file, and its Path comes from the name
    // registered in the bag under this id.
    lexer::LexInto(tokens, bag, id, text);
    EXPECT_EQ(tokens.Path, file.string());
    // Appends this file's items to the merged program; any diagnostic would land in the shared
    // bag, which must stay empty.
    ParseInto(all, bag, tokens);
  }
  EXPECT_EQ(bag.size(), 0u);
  EXPECT_EQ(all.Languages.size(), files.size());
  // The last language's span carries the last file's id, so items keep their own file after
  // merging.
  EXPECT_EQ(all.fileName(all.Languages.back().Span.File), files.back().string());

  // The model exercises the whole syntax.
  EXPECT_TRUE(std::any_of(all.Contexts.begin(), all.Contexts.end(), [&](const auto& c) {
    // Names and parents are looked up through contextName; the model must nest
    // Ordering.Fulfillment under Ordering.
    return all.contextName(c.Name) == "Ordering.Fulfillment" && all.contextName(c.Parent) == "Ordering";
  }));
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
  // The set holds views into the texts deque; at least six distinct families must appear across
  // all policies, and at least one policy needs a threshold.
  std::set<std::string_view> families;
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
    // Capabilities without a lifecycle still count toward the six flags above; the lifecycle flags
    // come only from those with one, and the next line picks local or supervised by the Supervised
    // flag.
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
