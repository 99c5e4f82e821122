/*
 * Tests for the fs functions: error texts, whole-file reads and their failure kinds, stat and
 * lstat, the lexical path helpers, absolute and executable paths, and the walk. Each test builds
 * its own tree in a TempDir and checks results against literal expectations built from the TempDir
 * path. The walk tests record entries through walkAll, which turns each entry's path into one
 * relative to the start so that whole visit sequences compare with one equality. The expected
 * messages depend on the C library's strerror texts, with the first letter lower-cased by
 * fileError.
 */
#include "internal/platform/fs.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kiv::platform {
namespace {

using kiv::test::TempDir;

TEST(FileErrorTest, GoLikeMessage) {
  EXPECT_EQ(fileError("open", "/x/a.kiv", ENOENT).message, "open /x/a.kiv: no such file or directory");
  EXPECT_EQ(fileError("read", "d", EISDIR).message, "read d: is a directory");
  EXPECT_EQ(fileError("stat", "p", EACCES).message, "stat p: permission denied");
  EXPECT_EQ(fileError("lstat", "p", ENOTDIR).message, "lstat p: not a directory");
}

TEST(ReadFileTest, ReadsWholeFiles) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.write("empty.kiv", "");
  // One MiB with a NUL in the middle: a read that stopped at the NUL or returned only part of the
  // data would fail the comparison below.
  std::string big(1 << 20, 'x');
  big[12345] = '\0';
  dir.write("big.kiv", big);
  // A byte order mark and CRLF must come back byte for byte; readFile does no text translation.
  dir.write("bom.kiv", "\xEF\xBB\xBF" "context a\r\n");

  auto empty = readFile(dir.at("empty.kiv"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), "");
  auto whole = readFile(dir.at("big.kiv"));
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value(), big);
  auto bom = readFile(dir.at("bom.kiv"));
  ASSERT_TRUE(bom.ok());
  EXPECT_EQ(bom.value(), "\xEF\xBB\xBF" "context a\r\n");
}

TEST(ReadFileTest, Failures) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.mkdir("sub");
  // A FIFO with no writer; if opening it blocked, this test would hang instead of failing.
  ASSERT_EQ(::mkfifo(dir.at("pipe.kiv").c_str(), 0644), 0);
  // The link target "sub" is relative to the link's directory; readFile follows it, so the error
  // names the link's path but reports a directory.
  ASSERT_EQ(::symlink("sub", dir.at("link.kiv").c_str()), 0);

  struct Case {
    std::string path;
    std::string want;
  };
  // The last case gives explicit lengths because a plain literal would end at the NUL: "open " (5)
  // + "a\0b" (3) + ": " (2) + "invalid argument" (16) = 26, so the expected message carries the
  // whole path, NUL included.
  const Case cases[] = {
      {dir.at("missing.kiv"), "open " + dir.at("missing.kiv") + ": no such file or directory"},
      {dir.at("sub"), "read " + dir.at("sub") + ": is a directory"},
      {dir.at("link.kiv"), "read " + dir.at("link.kiv") + ": is a directory"},
      // A FIFO without a writer fails at once instead of blocking.
      {dir.at("pipe.kiv"), "read " + dir.at("pipe.kiv") + ": not a regular file"},
      {"/dev/null", "read /dev/null: not a regular file"},
      {std::string("a\0b", 3), std::string("open a\0b: invalid argument", 26)},
  };
  for (const auto& c : cases) {
    auto r = readFile(c.path);
    // ASSERT stops at the first case that unexpectedly succeeds; the streamed path names it.
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().message, c.want);
  }
}

TEST(StatTest, StatAndLstat) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.mkdir("sub");
  dir.write("f.kiv", "x");
  ASSERT_EQ(::symlink("sub", dir.at("link").c_str()), 0);

  auto sub = statPath(dir.at("sub"));
  ASSERT_TRUE(sub.ok());
  EXPECT_TRUE(sub.value().isDir);
  EXPECT_FALSE(sub.value().isRegular);

  auto file = statPath(dir.at("f.kiv"));
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(file.value().isRegular);

  auto followed = statPath(dir.at("link"));
  ASSERT_TRUE(followed.ok());
  EXPECT_TRUE(followed.value().isDir);
  EXPECT_FALSE(followed.value().isSymlink);

  auto link = lstatPath(dir.at("link"));
  ASSERT_TRUE(link.ok());
  EXPECT_TRUE(link.value().isSymlink);
  EXPECT_FALSE(link.value().isDir);

  auto missing = statPath(dir.at("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "stat " + dir.at("none") + ": no such file or directory");
  auto lmissing = lstatPath(dir.at("none"));
  ASSERT_FALSE(lmissing.ok());
  EXPECT_EQ(lmissing.error().message, "lstat " + dir.at("none") + ": no such file or directory");
  // A path that goes through a regular file fails with ENOTDIR, not ENOENT.
  auto notDir = statPath(dir.at("f.kiv/x"));
  ASSERT_FALSE(notDir.ok());
  EXPECT_EQ(notDir.error().message, "stat " + dir.at("f.kiv/x") + ": not a directory");
}

struct PathCase {
  std::string in;
  std::string want;
};

TEST(PathTest, CleanPath) {
  // Traces: "/../abc" drops ".." right after the root; in "a/../b:/../../c", "a/.." and "b:/.."
  // cancel and the last ".." stays at the front, giving "../c".
  const PathCase cases[] = {
      // Already clean
      {"abc", "abc"}, {"abc/def", "abc/def"}, {"a/b/c", "a/b/c"}, {".", "."}, {"..", ".."},
      {"../..", "../.."}, {"../../abc", "../../abc"}, {"/abc", "/abc"}, {"/", "/"},
      // Empty is the current directory
      {"", "."},
      // Trailing slashes go
      {"abc/", "abc"}, {"abc/def/", "abc/def"}, {"a/b/c/", "a/b/c"}, {"./", "."}, {"../", ".."},
      {"../../", "../.."}, {"/abc/", "/abc"},
      // Doubled slashes go
      {"abc//def//ghi", "abc/def/ghi"}, {"//abc", "/abc"}, {"///abc", "/abc"}, {"//abc//", "/abc"},
      {"abc//", "abc"},
      // "." elements go
      {"abc/./def", "abc/def"}, {"/./abc/def", "/abc/def"}, {"abc/.", "abc"},
      // ".." elements resolve
      {"abc/def/ghi/../jkl", "abc/def/jkl"}, {"abc/def/../ghi/../jkl", "abc/jkl"}, {"abc/def/..", "abc"},
      {"abc/def/../..", "."}, {"/abc/def/../..", "/"}, {"abc/def/../../..", ".."}, {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"}, {"/../abc", "/abc"}, {"a/../b:/../../c", "../c"},
      // Combinations
      {"abc/./../def", "def"}, {"abc//./../def", "def"}, {"abc/../../././../def", "../../def"},
      // Names that only look like dots
      {"...", "..."}, {"a/.../b", "a/.../b"}, {".a/..b", ".a/..b"}, {"a/..b/..", "a"},
  };
  // Each expected result is also fed back in, so every output must be a fixed point of cleanPath.
  for (const auto& c : cases) {
    EXPECT_EQ(cleanPath(c.in), c.want) << "clean " << c.in;
    EXPECT_EQ(cleanPath(c.want), c.want) << "clean is idempotent for " << c.want;
  }
}

TEST(PathTest, JoinPath) {
  struct JoinCase {
    std::string dir, name, want;
  };
  // Both empty gives "" rather than "."; otherwise the result is cleaned, so "/x/y" + "../z" is
  // "/x/z" and "a" + "/b" is "a/b".
  const JoinCase cases[] = {
      {"", "", ""}, {"a", "b", "a/b"}, {"a", "", "a"}, {"", "b", "b"}, {"/", "a", "/a"}, {"/", "a/b", "/a/b"},
      {"/", "", "/"}, {"/a", "b", "/a/b"}, {"a", "/b", "a/b"}, {"a/", "b", "a/b"}, {"a/", "", "a"},
      {"/x/y", "../z", "/x/z"}, {".", "a.kiv", "a.kiv"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.dir, c.name), c.want) << c.dir << " + " << c.name;
}

TEST(PathTest, DirBaseExtension) {
  // A trailing slash leaves an empty last element, so dirName("x/") is "x"; a path with no slash
  // gives ".".
  const PathCase dirs[] = {{"", "."},       {".", "."},       {"/.", "/"},       {"/", "/"},
                           {"////", "/"},   {"/foo", "/"},    {"x/", "x"},       {"abc", "."},
                           {"abc/def", "abc"}, {"a/b/.x", "a/b"}, {"a/b/c.", "a/b"}, {"a/b/c.x", "a/b"},
                           {"/a/b", "/a"}};
  for (const auto& c : dirs) EXPECT_EQ(dirName(c.in), c.want) << "dir " << c.in;

  // baseName of "////" is "/" and of "/." is "."; the trailing-slash case mirrors dirName's.
  const PathCase bases[] = {{"", "."},     {".", "."},         {"/.", "."},       {"/", "/"},
                            {"////", "/"}, {"x/", "x"},        {"abc", "abc"},    {"abc/def", "def"},
                            {"a/b/.x", ".x"}, {"a/b/c.", "c."}, {"a/b/c.x", "c.x"}};
  for (const auto& c : bases) EXPECT_EQ(baseName(c.in), c.want) << "base " << c.in;

  // Only the last element counts ("a.dir/b" has none); a name that is all extension (".kiv")
  // returns itself, and case is kept.
  const PathCase exts[] = {{"path.go", ".go"}, {"path.pb.go", ".go"}, {"a.dir/b", ""}, {"a.dir/b.go", ".go"},
                           {"a.dir/", ""},     {".kiv", ".kiv"},      {"d/.kiv", ".kiv"}, {"model.KIV", ".KIV"},
                           {"model.kiv.bak", ".bak"}, {"model", ""}, {"", ""}, {"a.", "."}};
  for (const auto& c : exts) EXPECT_EQ(extension(c.in), c.want) << "ext " << c.in;
}

TEST(PathTest, AbsPathAndWorkingDirectory) {
  auto wd = workingDirectory();
  ASSERT_TRUE(wd.has_value());
  EXPECT_EQ((*wd)[0], '/');
  auto abs = absPath("a/../b.kiv");
  ASSERT_TRUE(abs.ok());
  EXPECT_EQ(abs.value(), joinPath(*wd, "b.kiv"));
  auto already = absPath("/x//y/./z/..");
  ASSERT_TRUE(already.ok());
  EXPECT_EQ(already.value(), "/x/y");
  // The empty path cleans to ".", so its absolute form is the cleaned working directory.
  auto dot = absPath("");
  ASSERT_TRUE(dot.ok());
  EXPECT_EQ(dot.value(), cleanPath(*wd));
}

TEST(PathTest, ExecutablePath) {
  auto exe = executablePath();
  ASSERT_TRUE(exe.has_value());
  // Depends on the name the test binary is built under.
  EXPECT_EQ(baseName(*exe), "kiv_platform_test");
}

// One walk entry reduced to a path relative to the start and its flags; the defaulted == lets
// whole vectors of visits be compared.
struct Visit {
  std::string rel;
  bool isDir;
  bool isSymlink;
  bool hasError;
  bool operator==(const Visit&) const = default;
};

std::vector<Visit> walkAll(const std::string& root, const std::function<WalkAction(const WalkEntry&)>& decide = {}) {
  std::vector<Visit> visits;
  walk(root, [&](const WalkEntry& e) {
    // Cuts the root and the joining "/" off each path; the start itself, whose path is no longer
    // than root, becomes ".".
    std::string rel = e.path.size() > root.size() ? e.path.substr(root.size() + 1) : ".";
    visits.push_back(Visit{rel, e.isDir, e.isSymlink, e.error.has_value()});
    return decide ? decide(e) : WalkAction::Continue;
  });
  return visits;
}

TEST(WalkTest, DepthFirstBytewiseOrder) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.write("a.kiv", "");
  dir.write("B.kiv", "");
  dir.mkdir("a");
  dir.write("a/b.kiv", "");
  dir.write("a-x.kiv", "");
  dir.mkdir("a/c");
  dir.write("a/c/d.kiv", "");
  dir.mkdir("z");
  ASSERT_EQ(::symlink("a", dir.at("link").c_str()), 0);

  // Bytewise order puts "B" (0x42) before "a" (0x61), and "a" before "a-x.kiv" before "a.kiv"
  // since a prefix sorts first and '-' (0x2D) is below '.' (0x2E). Depth first, a's contents come
  // before a-x.kiv; the link is not descended and is not a directory.
  std::vector<Visit> want = {
      {".", true, false, false},        {"B.kiv", false, false, false},  {"a", true, false, false},
      {"a/b.kiv", false, false, false}, {"a/c", true, false, false},     {"a/c/d.kiv", false, false, false},
      {"a-x.kiv", false, false, false}, {"a.kiv", false, false, false},  {"link", false, true, false},
      {"z", true, false, false},
  };
  EXPECT_EQ(walkAll(dir.path()), want);
}

TEST(WalkTest, PathsAreJoinedAndCleaned) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.write("x.kiv", "");
  std::vector<std::string> paths;
  walk(dir.path() + "/./", [&](const WalkEntry& e) {
    paths.push_back(e.path);
    if (!e.isDir) {
      EXPECT_EQ(e.name, "x.kiv");
    }
    return WalkAction::Continue;
  });
  // The start is reported exactly as passed, "/./" and all, while the child path is joined and
  // cleaned to "<dir>/x.kiv".
  EXPECT_EQ(paths, (std::vector<std::string>{dir.path() + "/./", dir.path() + "/x.kiv"}));
}

TEST(WalkTest, SkipDirAndStop) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.mkdir(".git");
  dir.write(".git/x.kiv", "");
  dir.mkdir("node_modules");
  dir.write("node_modules/y.kiv", "");
  dir.mkdir("src");
  dir.write("src/z.kiv", "");
  dir.write("src/zz.kiv", "");

  auto skipped = walkAll(dir.path(), [](const WalkEntry& e) {
    if (e.isDir && (e.name == ".git" || e.name == "node_modules")) return WalkAction::SkipDir;
    if (e.name == "z.kiv") return WalkAction::SkipDir;  // on a file: just goes on
    return WalkAction::Continue;
  });
  // Skipped directories are still visited themselves, only their contents are not; SkipDir on the
  // file z.kiv acts as Continue, so zz.kiv follows.
  std::vector<Visit> want = {{".", true, false, false},          {".git", true, false, false},
                             {"node_modules", true, false, false}, {"src", true, false, false},
                             {"src/z.kiv", false, false, false},   {"src/zz.kiv", false, false, false}};
  EXPECT_EQ(skipped, want);

  auto stopped = walkAll(dir.path(), [](const WalkEntry& e) {
    return e.name == "node_modules" ? WalkAction::Stop : WalkAction::Continue;
  });
  // node_modules is recorded before its Stop answer is returned, so it counts; src is never
  // reached.
  EXPECT_EQ(stopped.size(), 4u);  // ., .git, .git/x.kiv, node_modules

  // SkipDir on the start leaves only the start's own visit.
  auto rootSkipped = walkAll(dir.path(), [](const WalkEntry&) { return WalkAction::SkipDir; });
  EXPECT_EQ(rootSkipped.size(), 1u);
}

TEST(WalkTest, StartCases) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.mkdir("real");
  dir.write("real/a.kiv", "");
  ASSERT_EQ(::symlink("real", dir.at("link").c_str()), 0);
  dir.write("file.kiv", "");

  // A start that is a link is one entry, not descended.
  std::vector<WalkEntry> seen;
  walk(dir.at("link"), [&](const WalkEntry& e) {
    seen.push_back(e);
    return WalkAction::Continue;
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].isSymlink);
  EXPECT_FALSE(seen[0].isDir);
  EXPECT_EQ(seen[0].name, "link");

  // A file start is one entry.
  seen.clear();
  walk(dir.at("file.kiv"), [&](const WalkEntry& e) {
    seen.push_back(e);
    return WalkAction::Continue;
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].isDir);
  EXPECT_FALSE(seen[0].error.has_value());

  // A missing start is reported once with its error.
  seen.clear();
  walk(dir.at("missing"), [&](const WalkEntry& e) {
    seen.push_back(e);
    return WalkAction::Continue;
  });
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_TRUE(seen[0].error.has_value());
  EXPECT_EQ(seen[0].error->message, "lstat " + dir.at("missing") + ": no such file or directory");
  EXPECT_EQ(seen[0].name, "missing");
}

// Walks a tree holding an unreadable directory and tells whether the walk
// reported it as expected.
bool unlistableDirectoryReported(const TempDir& dir, std::string& detail) {
  std::vector<WalkEntry> seen;
  walk(dir.path(), [&](const WalkEntry& e) {
    seen.push_back(e);
    return WalkAction::Continue;
  });
  // Lists every entry, with its error if any, so a failed expectation shows what the walk did.
  for (const auto& e : seen) detail += e.path + (e.error ? " [" + e.error->message + "]" : "") + "\n";
  // Expected order: the start, "closed" without error, "closed" again with the open error, then
  // "open.kiv" ('c' sorts before 'o'); closed/a.kiv must never appear since nothing could be
  // listed.
  return seen.size() == 4 && seen[1].path == dir.at("closed") && !seen[1].error &&
         seen[2].path == dir.at("closed") && seen[2].error &&
         seen[2].error->message == "open " + dir.at("closed") + ": permission denied" && seen[3].name == "open.kiv";
}

TEST(WalkTest, UnlistableDirectoryIsVisitedAgainWithError) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.mkdir("closed");
  dir.write("closed/a.kiv", "");
  dir.write("open.kiv", "");
  // Mode 0 makes "closed" unlistable, while 0755 on the start keeps the start itself listable by
  // another user.
  ASSERT_EQ(::chmod(dir.at("closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);

  if (::geteuid() != 0) {
    std::string detail;
    EXPECT_TRUE(unlistableDirectoryReported(dir, detail)) << detail;
    return;
  }
  // Permissions do not hold for root: walk as an unprivileged user in a child.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is set before the user, since after setuid the process can no longer change its
    // group; exit code 2 tells the parent that dropping privileges failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::string detail;
    ::_exit(unlistableDirectoryReported(dir, detail) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 2 means the child could not become unprivileged, so the check cannot run here and the
  // test is skipped rather than failed.
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kiv::platform
