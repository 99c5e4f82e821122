// The registry of diagnostics: its shape, the filling of messages, and that
// every code in it is produced by some test or fixture of the tree.
#include "internal/diagnostic/kinds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::diagnostic {
namespace {

TEST(Kinds, EveryCodeIsListedOnceAndSharedOnlyByItsOtherMessages) {
  // Groups the kinds by code. Besides the checks on each kind, every kind that shares a code must
  // have the same severity as the first kind with that code.
  std::map<std::string_view, std::vector<const KindInfo*>> byCode;
  std::set<std::string_view> names;
  for (const KindInfo& k : kinds()) {
    EXPECT_TRUE(names.insert(k.Name).second) << k.Name;
    EXPECT_EQ(k.Code.substr(0, 4), "KIV_") << k.Name;
    EXPECT_FALSE(k.Message.empty()) << k.Name;
    byCode[k.Code].push_back(&k);
  }
  for (const auto& [code, shared] : byCode) {
    for (const KindInfo* k : shared) EXPECT_EQ(k->Severity, shared.front()->Severity) << code;
  }
  // `infoOf` must return a reference into the same table that `kinds()` exposes, at the index
  // equal to the kind's value.
  EXPECT_EQ(&infoOf(Kind::SemLifecycleNonContributor), &kinds()[static_cast<size_t>(Kind::SemLifecycleNonContributor)]);
}

TEST(Kinds, MessagesAreFilledInOrder) {
  EXPECT_EQ(messageOf(Kind::SemLifecycleUnknownState, {"source"}), "transition references unknown source state");
  EXPECT_EQ(messageOf(Kind::SemDuplicateSymbol, {"shape", "Order", "a.kiv:3:1"}),
            "duplicate shape Order; first declared at a.kiv:3:1");
  EXPECT_EQ(messageOf(Kind::ParseUnexpectedToken, {}), "unexpected }");
  EXPECT_EQ(messageOf(Kind::ParseExpectedToken, {"{"}), "expected {");
  // A text that itself holds "{}" is not filled again.
  EXPECT_EQ(messageOf(Kind::SemPolicyConcernValueInvalid, {"{}", "x"}), "{}x");
  // With fewer texts than holes, the holes that are not filled stay as `"{}"`.
  EXPECT_EQ(messageOf(Kind::SemDuplicateSymbol, {"shape"}), "duplicate shape {}; first declared at {}");
  EXPECT_EQ(levelWord(infoOf(Kind::SemUnusedDependency).Severity), "warning");
  EXPECT_EQ(levelWord(infoOf(Kind::SemWhenPolicyUnknown).Severity), "error");
  EXPECT_EQ(infoOf(Kind::SemWhenPolicyUnknown).Code, "KIV_SEM_UNKNOWN_POLICY");
}

// The files whose text tells what the tests expect: the tests, the test
// support, and the fixtures and golden outputs under tests/.
bool isTestText(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  const std::string path = p.generic_string();
  // Paths under `build` or `node_modules` are rejected before the `tests` check, so a `tests`
  // directory inside a build tree does not count.
  if (path.find("/build/") != std::string::npos || path.find("/node_modules/") != std::string::npos) return false;
  if (path.find("/tests/") != std::string::npos) return true;
  return name.find("_test.") != std::string::npos || name.find("_testing.") != std::string::npos;
}

TEST(Kinds, EveryCodeIsProducedByATestOrFixture) {
  const char* root = std::getenv("KIV_SOURCE_DIR");
  // The test is skipped, not failed, when the source root is not given.
  if (root == nullptr) GTEST_SKIP() << "KIV_SOURCE_DIR is not set";
  std::string corpus;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file() || !isTestText(entry.path())) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Each file's text is followed by a newline, so a code at the end of one file cannot run on
    // into the first character of the next.
    corpus += text.str();
    corpus += '\n';
  }
  ASSERT_FALSE(corpus.empty());
  std::set<std::string_view> missing;
  for (const KindInfo& k : kinds()) {
    // A code followed by a letter, digit or "_" is another code.
    bool found = false;
    // Every occurrence is tried until one is followed by the end of the corpus or by a character
    // that cannot continue a code. For example, a code seen only as the start of a longer code
    // `X_Y` counts as missing.
    for (size_t at = corpus.find(k.Code); at != std::string::npos && !found; at = corpus.find(k.Code, at + 1)) {
      const size_t end = at + k.Code.size();
      found = end == corpus.size() || !(std::isalnum(static_cast<unsigned char>(corpus[end])) || corpus[end] == '_');
    }
    if (!found) missing.insert(k.Code);
  }
  std::string list;
  for (const std::string_view code : missing) list += std::string(code) + "\n";
  EXPECT_TRUE(missing.empty()) << "codes that no test or fixture produces:\n" << list;
}

// Production code names kinds; only the registry spells codes.
TEST(Kinds, NoProductionSourceSpellsACode) {
  // Scans only `.cpp` and `.h` files under `internal` and `cmd`, skipping test texts and
  // `kinds.def` itself. A file is recorded for each of the four code prefixes it contains.
  const char* root = std::getenv("KIV_SOURCE_DIR");
  if (root == nullptr) GTEST_SKIP() << "KIV_SOURCE_DIR is not set";
  std::vector<std::string> spelled;
  for (const char* dir : {"internal", "cmd"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(root) / dir)) {
      const std::filesystem::path& p = entry.path();
      if (!entry.is_regular_file() || isTestText(p) || p.filename() == "kinds.def") continue;
      if (p.extension() != ".cpp" && p.extension() != ".h") continue;
      std::ifstream in(p, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      const std::string body = text.str();
      for (const std::string_view family : {"KIV_SEM_", "KIV_PARSE_", "KIV_LEX_", "KIV_VERSION_"}) {
        if (body.find(family) != std::string::npos) spelled.push_back(p.generic_string());
      }
    }
  }
  EXPECT_TRUE(spelled.empty()) << spelled.front();
}

}  // namespace
}  // namespace kiv::diagnostic
