/*
 * Exercises the version module from several directions: parsing JSON text into Metadata, writing
 * Metadata back in compact form, searching upward for version.json, loading that file, and caching
 * a load in a MetadataCell. parse checks the language, compiler and MCP sections in that order and
 * labels every error with the source name it is given. loadWith parses the built-in text when that
 * text is non-empty; when it is empty, it searches upward from the working directory, the same
 * search FindFile runs. MetadataCell runs its loader at most once and hands the stored result,
 * success or failure, to every caller on every thread. summaryOf turns either outcome into the
 * three-line summary text.
 */
#include "internal/version/version.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/json/reader.h"
#include "internal/json/writer.h"
#include "internal/platform/fs.h"
#include "tests/support/temp_dir.h"

namespace kiv::version {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The exact three-line text that Summary and summaryOf build from the built-in record. It is
// compared verbatim, so the line breaks, the ", " separator and the order of the lines all matter.
const char* const kBuiltinSummary =
    "KIV Compiler 1.1.0\nSupported language versions: 1.0, 1.1\nLatest language version: 1.1";
// What summaryOf gives for a failed load: every value reads "unknown" and the error message does
// not appear.
const char* const kUnknownSummary =
    "KIV Compiler unknown\nSupported language versions: unknown\nLatest language version: unknown";

// Serialises through json::Writer so a Metadata can be compared byte for byte with embeddedJSON,
// and so the tests can show every key that writeMetadata emits.
std::string compact(const Metadata& m) {
  json::Writer w;
  writeMetadata(w, m);
  return w.take();
}

using kiv::test::TempDir;

// Creates any missing parent directories first, so nested targets such as "prog/bin/version.json"
// can be written in one call. Binary mode keeps the text exactly as given.
void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Runs the test body in `dir` as the working directory and restores it.
class WorkingDirectory {
 public:
  // Saves the current path before switching to `dir`. The destructor switches back, so later tests
  // in the same process start from the original directory even when an ASSERT leaves the test body
  // early.
  explicit WorkingDirectory(const std::string& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~WorkingDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(VersionTest, EmbeddedMetadataIsTheCompactRecord) {
  // Pins the length of the built-in text, so any edit to it shows up here as well as in the field
  // checks below.
  EXPECT_EQ(embeddedJSON.size(), 258u);
  // The label "embedded version metadata" becomes the prefix of parse's error messages, as the
  // loadWith checks further down confirm.
  platform::ErrorOr<Metadata> m = parse(embeddedJSON, "embedded version metadata");
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(m.value().Language.Name, "kiv");
  EXPECT_EQ(m.value().Language.Version, "1.1");
  EXPECT_EQ(m.value().Compiler.Name, "kiv");
  EXPECT_EQ(m.value().Compiler.Version, "1.1.0");
  EXPECT_EQ(m.value().Compiler.Supports, (std::vector<std::string>{"1.0", "1.1"}));
  EXPECT_EQ(m.value().MCP.Name, "kiv-mcp");
  EXPECT_EQ(m.value().MCP.Version, "0.1.0");
  EXPECT_EQ(m.value().VSCode.Name, "kiv-vscode-extension");
  EXPECT_EQ(m.value().VSCode.Version, "1.1.0");
  EXPECT_EQ(m.value().VSCode.Supports, (std::vector<std::string>{"1.0", "1.1"}));
  EXPECT_EQ(m.value().VSCode.Compiler, "1.1.0");
  // Written back in compact form it is the same text, byte for byte.
  EXPECT_EQ(compact(m.value()), std::string(embeddedJSON));
}

// A default Metadata still writes every key. Empty strings are written as "", empty vectors are
// written as null rather than [], and the vscode section includes its compiler key.
TEST(VersionTest, WriteMetadataLeavesNothingOut) {
  EXPECT_EQ(compact(Metadata{}),
            R"({"language":{"name":"","version":""},"compiler":{"name":"","version":"","supports":null},)"
            R"("mcp":{"name":"","version":""},"vscode":{"name":"","version":"","supports":null,"compiler":""}})");
}

TEST(VersionTest, CurrentUsesTheBuiltInMetadataWithoutTheFileSystem) {
  // A broken version.json in the working directory must not matter.
  TempDir dir;
  writeText(dir.at("version.json"), "{ not json");
  WorkingDirectory wd(dir.path());
  // Current succeeds even though the working directory holds unreadable JSON, so it parses the
  // built-in text instead of searching for a file. Load agrees with it.
  platform::ErrorOr<Metadata> m = Current();
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(compact(m.value()), std::string(embeddedJSON));
  EXPECT_EQ(Summary(), kBuiltinSummary);
  EXPECT_EQ(LanguageName(), "kiv");
  EXPECT_EQ(LatestLanguageVersion(), "1.1");
  EXPECT_EQ(CompilerVersion(), "1.1.0");
  EXPECT_EQ(SupportedLanguageVersions(), (std::vector<std::string>{"1.0", "1.1"}));
  EXPECT_EQ(Load().ok(), true);
}

// Mutating a returned Metadata or a returned vector must not change later results: each call
// returns its own value rather than a reference into the shared record.
TEST(VersionTest, CurrentHandsOutCopies) {
  platform::ErrorOr<Metadata> a = Current();
  a.value().Compiler.Supports.clear();
  a.value().Language.Name = "changed";
  std::vector<std::string> supported = SupportedLanguageVersions();
  supported.push_back("9.9");
  EXPECT_EQ(LanguageName(), "kiv");
  EXPECT_EQ(SupportedLanguageVersions(), (std::vector<std::string>{"1.0", "1.1"}));
}

TEST(VersionTest, ParseTable) {
  const std::string language = R"("language":{"name":"kiv","version":"1.1"})";
  const std::string compiler = R"("compiler":{"name":"kiv","version":"1.1.0","supports":["1.0"]})";
  const std::string mcp = R"("mcp":{"name":"kiv-mcp","version":"0.1.0"})";
  // A case whose error is empty must be accepted. Otherwise the rejection message must equal the
  // error text exactly.
  struct Case {
    const char* name;
    std::string payload;
    std::string error;  // empty: accepted
  };
  // These cases cover the following rules. The vscode section may be absent, empty or null. Keys
  // match regardless of case. Unknown keys are ignored. The compiler section needs a name, a
  // version and a non-empty supports list. The language and MCP sections each need a name and a
  // version. "language checked before compiler" shows that with several sections missing, the
  // language error is the one reported.
  const std::vector<Case> cases = {
      {"complete without vscode", "{" + language + "," + compiler + "," + mcp + "}", ""},
      {"empty vscode", "{" + language + "," + compiler + "," + mcp + R"(,"vscode":{}})", ""},
      {"null vscode", "{" + language + "," + compiler + "," + mcp + R"(,"vscode":null})", ""},
      {"capitalised keys",
       R"({"Language":{"NAME":"kiv","Version":"1.1"},)" + compiler + "," + R"("MCP":{"name":"m","version":"1"}})", ""},
      {"unknown keys ignored", "{" + language + "," + compiler + "," + mcp + R"(,"extra":[1,2,{}]})", ""},
      {"empty supports", "{" + language + R"(,"compiler":{"name":"kiv","version":"1","supports":[]},)" + mcp + "}",
       "src is missing compiler metadata"},
      {"missing supports", "{" + language + R"(,"compiler":{"name":"kiv","version":"1"},)" + mcp + "}",
       "src is missing compiler metadata"},
      {"missing compiler name",
       "{" + language + R"(,"compiler":{"version":"1","supports":["1.0"]},)" + mcp + "}",
       "src is missing compiler metadata"},
      {"missing language", "{" + compiler + "," + mcp + "}", "src is missing language metadata"},
      {"empty language version", R"({"language":{"name":"kiv","version":""},)" + compiler + "," + mcp + "}",
       "src is missing language metadata"},
      {"language checked before compiler", R"({"mcp":{}})", "src is missing language metadata"},
      {"missing mcp", "{" + language + "," + compiler + "}", "src is missing MCP metadata"},
      {"mcp without version", "{" + language + "," + compiler + R"(,"mcp":{"name":"kiv-mcp"}})",
       "src is missing MCP metadata"},
      {"empty object", "{}", "src is missing language metadata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ErrorOr<Metadata> m = parse(c.payload, "src");
    if (c.error.empty()) {
      // gtest streams the message only when the expectation fails, so m.error() is read only on an
      // unexpected rejection.
      EXPECT_TRUE(m.ok()) << m.error().message;
    } else {
      // ASSERT stops at an unexpectedly accepted payload, so m.error() is never read from a
      // success.
      ASSERT_FALSE(m.ok());
      EXPECT_EQ(m.error().message, c.error);
    }
  }
  // Parses the capitalised case again to check that the values land in the right fields, not only
  // that parsing succeeds.
  platform::ErrorOr<Metadata> capital =
      parse(R"({"Language":{"NAME":"kiv","Version":"1.1"},)" + compiler + "," + mcp + "}", "src");
  EXPECT_EQ(capital.value().Language.Name, "kiv");
  EXPECT_EQ(capital.value().Language.Version, "1.1");
}

TEST(VersionTest, ParseFailuresCarryTheReadingError) {
  // Errors that come from reading the JSON, rather than from a missing section, start with
  // "<source> is not valid version metadata: ".
  const std::string prefix = "/p/version.json is not valid version metadata: ";
  struct Case {
    const char* name;
    std::string payload;
  };
  // Covers a top level that is not an object, members of the wrong type, truncated or empty text,
  // and extra text after a complete value.
  const std::vector<Case> cases = {
      {"not an object", "[1,2]"},
      {"a string", R"("kiv")"},
      {"number for a name", R"({"language":{"name":7,"version":"1.1"}})"},
      {"object for supports", R"({"compiler":{"supports":{"a":1}}})"},
      {"malformed", "{\"language\":"},
      {"empty text", ""},
      {"trailing garbage", "{} x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ErrorOr<Metadata> m = parse(c.payload, "/p/version.json");
    ASSERT_FALSE(m.ok());
    EXPECT_THAT(m.error().message, StartsWith(prefix));
    EXPECT_GT(m.error().message.size(), prefix.size());  // the reading error follows
  }
  // The tail of a malformed text is the JSON reader's own message.
  platform::ErrorOr<json::Value> raw = json::parse("{\"language\":");
  ASSERT_FALSE(raw.ok());
  // The full message is the prefix followed by the JSON reader's own message for the same text, so
  // parse adds the label and nothing else.
  EXPECT_EQ(parse("{\"language\":", "s").error().message, "s is not valid version metadata: " + raw.error().message);
}

TEST(VersionTest, DeepNestingIsAnErrorNotACrash) {
  // 100000 unclosed '[' characters: parse must return an error rather than exhaust the stack.
  std::string deep(100000, '[');
  platform::ErrorOr<Metadata> m = parse(deep, "deep");
  ASSERT_FALSE(m.ok());
  EXPECT_THAT(m.error().message, StartsWith("deep is not valid version metadata: "));
}

// Layout: a regular file at the root, a directory at a/b/c/version.json and a FIFO at
// a/b/version.json. A search starting in a/b/c has to pass over both non-files to reach the root's
// file.
TEST(VersionTest, FindUpWalksToTheRootAndTakesOnlyRegularFiles) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string root = dir.path();
  writeText(dir.at("version.json"), "{}");
  fs::create_directories(dir.at("a/b/c/version.json"));  // a directory of that name
  // mkfifo returns 0 on success. ASSERT stops the test if the FIFO was not made, so the checks
  // below never run against a different layout.
  ASSERT_EQ(mkfifo(dir.at("a/b/version.json").c_str(), 0600), 0);  // a FIFO of that name
  writeText(dir.at("prog/bin/version.json"), "{}");

  std::optional<std::string> found = findUp(dir.at("a/b/c"), "version.json");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, dir.at("version.json"));

  // The path is made clean first.
  found = findUp(dir.at("a/b/c/../../b/./c/"), "version.json");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, dir.at("version.json"));

  // The first root wins even though the second holds a file directly.
  platform::ErrorOr<std::string> path = findFileFrom({dir.at("a/b/c"), dir.at("prog/bin")});
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path.value(), dir.at("version.json"));

  // With the roots swapped, prog/bin holds a regular file directly, so its path is returned and
  // a/b/c is never searched.
  path = findFileFrom({dir.at("prog/bin"), dir.at("a/b/c")});
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path.value(), dir.at("prog/bin/version.json"));

  // An empty list of roots fails with a message that names the file but no directory.
  path = findFileFrom({});
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().message, "version.json not found");
}

TEST(VersionTest, FindUpFollowsLinksToFiles) {
  TempDir dir;
  writeText(dir.at("real.json"), "{}");
  fs::create_directories(dir.at("x"));
  fs::create_symlink(dir.at("real.json"), dir.at("x/version.json"));
  fs::create_symlink(dir.at("missing.json"), dir.at("x/other.json"));  // dangling: passed over
  std::optional<std::string> found = findUp(dir.at("x"), "version.json");
  ASSERT_TRUE(found.has_value());
  // The result is the link's own path, not the resolved real.json, so findUp does not resolve
  // links in the path it reports.
  EXPECT_EQ(*found, dir.at("x/version.json"));
}

TEST(VersionTest, WithoutBuiltInMetadataTheWorkingDirectoryIsSearchedUpward) {
  TempDir dir;
  const std::string good = R"({"language":{"name":"kiv","version":"2.0"},)"
                           R"("compiler":{"name":"kiv","version":"2.0.1","supports":["2.0"]},)"
                           R"("mcp":{"name":"kiv-mcp","version":"0.2.0"}})";
  writeText(dir.at("version.json"), good);
  fs::create_directories(dir.at("work/deeper"));
  // The FIFO at work/version.json lies between the starting directory and the good file, so the
  // search must skip it to reach the root's version.json.
  ASSERT_EQ(mkfifo(dir.at("work/version.json").c_str(), 0600), 0);
  {
    WorkingDirectory wd(dir.at("work/deeper"));
    platform::ErrorOr<std::string> path = FindFile();
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(path.value(), dir.at("version.json"));
    // Empty built-in text means there is no built-in record, so loadWith falls back to the same
    // upward search that FindFile ran.
    platform::ErrorOr<Metadata> m = loadWith("");
    ASSERT_TRUE(m.ok()) << m.error().message;
    EXPECT_EQ(m.value().Language.Version, "2.0");
    // The summary takes its first line from the compiler version, the supports list joined with ",
    // ", and the language version. Here that gives 2.0.1, 2.0 and 2.0.
    EXPECT_EQ(summaryOf(m), "KIV Compiler 2.0.1\nSupported language versions: 2.0\nLatest language version: 2.0");
  }
  // A broken file found this way is reported under its path.
  writeText(dir.at("version.json"), R"({"language":{"name":"kiv","version":"1"}})");
  {
    WorkingDirectory wd(dir.at("work/deeper"));
    platform::ErrorOr<Metadata> m = loadWith("");
    ASSERT_FALSE(m.ok());
    // The found file's path is the error label. The language section passes, so the first failure
    // reported is the compiler section.
    EXPECT_EQ(m.error().message, dir.at("version.json") + " is missing compiler metadata");
  }
  // Built-in text, when given, is used and the file is not read.
  {
    WorkingDirectory wd(dir.at("work/deeper"));
    // Given the built-in text, loadWith ignores the 2.0 file in the tree and returns 1.1. Given
    // "{}", it reports that text's own error under the built-in label instead of falling back to
    // the file.
    platform::ErrorOr<Metadata> m = loadWith(embeddedJSON);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.value().Language.Version, "1.1");
    m = loadWith("{}");
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().message, "embedded version metadata is missing language metadata");
  }
}

TEST(VersionTest, LoadFileReportsTheReadErrorUnchanged) {
  TempDir dir;
  const std::string missing = dir.at("nope/version.json");
  platform::ErrorOr<Metadata> m = LoadFile(missing);
  ASSERT_FALSE(m.ok());
  // LoadFile passes a read failure through unchanged, with no "is not valid version metadata"
  // prefix. This is checked against platform::readFile's own message, first for a missing path and
  // then for a directory.
  platform::ErrorOr<std::string> direct = platform::readFile(missing);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(m.error().message, direct.error().message);

  fs::create_directories(dir.at("d"));
  m = LoadFile(dir.at("d"));
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message, platform::readFile(dir.at("d")).error().message);

  // A file that reads fine but does not hold an object gets parse's prefix, with the file path as
  // the label.
  writeText(dir.at("bad.json"), "[]");
  m = LoadFile(dir.at("bad.json"));
  ASSERT_FALSE(m.ok());
  EXPECT_THAT(m.error().message, StartsWith(dir.at("bad.json") + " is not valid version metadata: "));
}

TEST(VersionTest, AFailedLoadIsKeptAndNeverRetried) {
  std::atomic<int> calls{0};
  // The loader counts its runs and always fails, so the test can show that a failure is stored
  // rather than retried.
  MetadataCell cell([&calls] {
    ++calls;
    return platform::ErrorOr<Metadata>(platform::makeError("version.json not found"));
  });
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Eight threads call get at once, and each must receive the same stored failure.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      platform::ErrorOr<Metadata> m = cell.get();
      if (!m.ok() && m.error().message == "version.json not found") ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 8);
  // Later calls on this thread still return the stored failure, and summaryOf maps it to the
  // unknown summary.
  for (int i = 0; i < 3; ++i) {
    platform::ErrorOr<Metadata> m = cell.get();
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().message, "version.json not found");
    EXPECT_EQ(summaryOf(m), kUnknownSummary);
  }
  // A single run of the loader across eleven calls means a failure is never retried.
  EXPECT_EQ(calls.load(), 1);
}

TEST(VersionTest, ASuccessfulLoadIsSharedByAllCallers) {
  std::atomic<int> calls{0};
  // The loader succeeds this time. The next lines check that eight concurrent callers share one
  // run of it and that each sees the built-in summary.
  MetadataCell cell([&calls] {
    ++calls;
    return parse(embeddedJSON, "embedded version metadata");
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { EXPECT_EQ(summaryOf(cell.get()), kBuiltinSummary); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace kiv::version
