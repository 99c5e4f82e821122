/*
 * Runs LoadPaths and hasKivName against real files in a fresh temporary tree. The fixture makes
 * that tree the working directory, so relative arguments resolve inside it, and abs() gives the
 * absolute paths the loader reports. The tests cover name filtering, skipped directories,
 * deduplication, bytewise ordering, links, non-regular files, unreadable directories, and how
 * failures spread.
 */
#include "internal/source/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kiv::source {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh temporary directory that is also the working
// directory, so relative arguments resolve inside it.
class SourceTest : public ::testing::Test {
 protected:
  // The previous working directory is saved so TearDown can restore it, keeping later tests out of
  // this one's tree.
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override { fs::current_path(old_); }
  void write(const std::string& rel, const std::string& content) { dir_.write(rel, content); }
  void mkdir(const std::string& rel) { dir_.mkdir(rel); }
  // The expected paths are absolute because readSource stores absolute paths.
  std::string abs(const std::string& rel) const { return dir_.at(rel); }

  std::vector<std::string> paths(const std::vector<compiler::SourceFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.Path);
    return out;
  }

  // dir_ is declared before root_, so it is built first and root_'s initializer can call
  // dir_.path().
  kiv::test::TempDir dir_{"kiv-source-test"};
  std::string root_ = dir_.path();
  fs::path old_;
};

TEST_F(SourceTest, KivNameTest) {
  struct Case {
    std::string path;
    bool want;
  };
  // The extension comes from the last path element only ("a.kiv/model" fails, "a.b/model.kiv"
  // passes). It is case-sensitive and broken by a trailing space, and ".kiv" alone counts.
  const Case cases[] = {
      {"model.kiv", true},      {".kiv", true},          {"dir/.kiv", true},     {"a.b/model.kiv", true},
      {"model.KIV", false},     {"model.kiv.bak", false}, {"model", false},      {"kiv", false},
      {"a.kiv/model", false},   {"model.kiv ", false},    {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasKivName(c.path), c.want) << c.path;
}

TEST_F(SourceTest, LoadFailures) {
  write("notes.txt", "x");
  mkdir("empty");
  write("onlytxt/readme.md", "x");
  write("a.kiv", "a");
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // Blank or missing arguments reach "no .kiv sources found". Arguments are never trimmed or read
  // as flags. An error still wins after an earlier argument loaded.
  const Case cases[] = {
      {{""}, "no .kiv sources found"},
      {{"   "}, "no .kiv sources found"},
      {{}, "no .kiv sources found"},
      {{"empty"}, "no .kiv sources found"},
      {{"onlytxt"}, "no .kiv sources found"},
      {{"notes.txt"}, "notes.txt is not a .kiv file"},
      {{"missing.txt"}, "stat missing.txt: no such file or directory"},
      {{" a.kiv"}, "stat  a.kiv: no such file or directory"},
      {{"a.kiv", "missing.kiv"}, "stat missing.kiv: no such file or directory"},
      {{"--verbose", "a.kiv"}, "stat --verbose: no such file or directory"},
  };
  for (const auto& c : cases) {
    auto got = LoadPaths(c.args);
    // PrintToString shows the argument list when a case unexpectedly succeeds.
    ASSERT_FALSE(got.ok()) << testing::PrintToString(c.args);
    EXPECT_EQ(got.error().message, c.want);
  }
}

TEST_F(SourceTest, BlankArgumentsBesideAFileAreIgnored) {
  write("a.kiv", "language kiv 1.1\n");
  auto got = LoadPaths({"", "a.kiv", "   "});
  ASSERT_TRUE(got.ok()) << got.error().message;
  ASSERT_EQ(got.value().size(), 1u);
  EXPECT_EQ(got.value()[0].Path, abs("a.kiv"));
  EXPECT_EQ(got.value()[0].Text, "language kiv 1.1\n");
}

TEST_F(SourceTest, WalkSkipsDotGitAndNodeModulesAndDeduplicates) {
  // The .git and node_modules trees are skipped. ".git.kiv" is walked since only exact names are
  // skipped. "dir/.kiv" loads with empty text, and the file named ".git" is ignored because of its
  // name.
  write("dir/.git/x.kiv", "x");
  write("dir/node_modules/y.kiv", "y");
  write("dir/src/z.kiv", "z");
  write("dir/.git.kiv/w.kiv", "w");  // a directory with a .kiv name is walked
  write("dir/notes.txt", "n");
  write("dir/.kiv", "");
  write("dir/src/.git", "a file named .git is a plain entry");
  // The two extra arguments clean to the same absolute path as the walked z.kiv, so each file
  // appears once.
  auto got = LoadPaths({"dir", "./dir/src/z.kiv", "dir/src/../src/z.kiv"});
  ASSERT_TRUE(got.ok()) << got.error().message;
  // Bytewise order: after "dir/." comes 'g' (0x67) before 'k' (0x6b), and '.' sorts before 's'.
  EXPECT_EQ(paths(got.value()),
            (std::vector<std::string>{abs("dir/.git.kiv/w.kiv"), abs("dir/.kiv"), abs("dir/src/z.kiv")}));
  EXPECT_EQ(got.value()[1].Text, "");

  // Naming a skipped directory directly yields nothing.
  auto skipped = LoadPaths({"dir/.git"});
  ASSERT_FALSE(skipped.ok());
  EXPECT_EQ(skipped.error().message, "no .kiv sources found");
  skipped = LoadPaths({"dir/node_modules"});
  ASSERT_FALSE(skipped.ok());
}

// "a.kiv2" is neither named nor a .kiv file. 'B' (0x42) sorts before 'a' (0x61), so upper case
// comes first.
TEST_F(SourceTest, BytewiseOrderOfFullPaths) {
  write("B.kiv", "");
  write("a.kiv", "");
  write("a/b.kiv", "");
  write("a-x.kiv", "");
  write("a.kiv2", "");
  auto got = LoadPaths({"a", "a.kiv", "B.kiv", "a-x.kiv"});
  ASSERT_TRUE(got.ok()) << got.error().message;
  // '-' (0x2d) < '.' (0x2e) < '/' (0x2f): the order of the bytes, not of the
  // path elements.
  EXPECT_EQ(paths(got.value()),
            (std::vector<std::string>{abs("B.kiv"), abs("a-x.kiv"), abs("a.kiv"), abs("a/b.kiv")}));
}

TEST_F(SourceTest, TextIsKeptByteForByte) {
  // The text is compared with the written bytes: no BOM removal, no newline conversion, no UTF-8
  // check.
  std::string bytes = "\xEF\xBB\xBFlanguage kiv 1.1\r\n\xff\x00tail";
  bytes.push_back('\0');
  write("m.kiv", bytes);
  auto got = LoadPaths({"m.kiv"});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value()[0].Text, bytes);
}

// The isDir check comes before the name check, so a directory with a .kiv name is walked, not
// refused.
TEST_F(SourceTest, DirectoryNamedLikeASourceIsWalked) {
  write("models.kiv/a.kiv", "a");
  auto got = LoadPaths({"models.kiv"});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(paths(got.value()), (std::vector<std::string>{abs("models.kiv/a.kiv")}));
}

TEST_F(SourceTest, LinksInsideAWalkAreNotFollowed) {
  write("target/t.kiv", "t");
  write("real.kiv", "r");
  mkdir("dir");
  // The directory link is not entered, so t.kiv never appears. The file link is read with its
  // target's text but reported under the link's own path.
  fs::create_directory_symlink(abs("target"), abs("dir/linked"));
  fs::create_symlink(abs("real.kiv"), abs("dir/x.kiv"));
  auto got = LoadPaths({"dir"});
  ASSERT_TRUE(got.ok()) << got.error().message;
  ASSERT_EQ(paths(got.value()), (std::vector<std::string>{abs("dir/x.kiv")}));
  EXPECT_EQ(got.value()[0].Text, "r");
}

TEST_F(SourceTest, StartingLinkToDirectoryIsWalked) {
  write("target/t.kiv", "t");
  write("target/inner/i.kiv", "i");
  write("other.kiv", "o");
  write("elsewhere/e.kiv", "e");
  fs::create_directory_symlink(abs("elsewhere"), abs("target/inner/link"));
  // The start link is walked through "<link>/.", and the reported paths keep the link's name
  // without the "/.". The link inside it, to elsewhere, is not followed, so e.kiv is absent.
  fs::create_directory_symlink(abs("target"), abs("linkdir"));
  auto got = LoadPaths({"linkdir", "other.kiv"});
  ASSERT_TRUE(got.ok()) << got.error().message;
  // 'i' sorts before 't', so inner/i.kiv comes first.
  EXPECT_EQ(paths(got.value()),
            (std::vector<std::string>{abs("linkdir/inner/i.kiv"), abs("linkdir/t.kiv"), abs("other.kiv")}));

  // A link to a directory whose own name ends in .kiv is walked too.
  fs::create_directory_symlink(abs("target"), abs("dirlink.kiv"));
  got = LoadPaths({"dirlink.kiv"});
  ASSERT_TRUE(got.ok()) << got.error().message;
  // t.kiv and inner/i.kiv.
  EXPECT_EQ(got.value().size(), 2u);

  // A link named .git is still skipped.
  fs::create_directory_symlink(abs("target"), abs(".git"));
  // A link named .git hits the early return in loadPath.
  got = LoadPaths({".git"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "no .kiv sources found");
}

TEST_F(SourceTest, OnlyRegularFilesAreRead) {
  // A FIFO with a .kiv name passes the name and stat checks and must fail in the read. The message
  // carries the absolute path because readSource reads the absolute form.
  ASSERT_EQ(mkfifo(abs("pipe.kiv").c_str(), 0600), 0);
  auto got = LoadPaths({"pipe.kiv"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "read " + abs("pipe.kiv") + ": not a regular file");

  mkdir("tree");
  ASSERT_EQ(mkfifo(abs("tree/fifo.kiv").c_str(), 0600), 0);
  got = LoadPaths({"tree"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "read " + abs("tree/fifo.kiv") + ": not a regular file");

  // statPath follows the link to a character device, so the file branch is taken and the read
  // refuses it.
  fs::create_symlink("/dev/null", abs("null.kiv"));
  got = LoadPaths({"null.kiv"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "read " + abs("null.kiv") + ": not a regular file");
}

TEST_F(SourceTest, UnreadableDirectoryStopsTheLoad) {
  // Root is not bound by directory permissions, so the walk would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  write("locked/a.kiv", "a");
  fs::permissions(abs("locked"), fs::perms::none);
  // The walk reports the unreadable directory as an error entry, which stops the load.
  auto got = LoadPaths({"locked"});
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().message.find("permission denied"), std::string::npos) << got.error().message;
}

TEST_F(SourceTest, SecondArgumentFailureDropsEverything) {
  write("a.kiv", "a");
  write("b.txt", "b");
  // a.kiv loaded first but is discarded; only the second argument's error comes back.
  auto got = LoadPaths({"a.kiv", "b.txt"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "b.txt is not a .kiv file");
}

}  // namespace
}  // namespace kiv::source
