/*
 * Tests how source::Load chooses between inline source and file paths, how it reads files through
 * the loader, and how decodeSourceToolArgs turns JSON tool arguments into a request. A request is
 * {Source, Filename, Path, Paths}, and each case pins either the single file that results or the
 * exact error message, so these strings are part of the tool's visible output.
 */
#include "internal/mcp/sources.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include "internal/json/reader.h"
#include "internal/source/load.h"

namespace kiv::mcp {
namespace {

namespace fs = std::filesystem;

// A source that is blank after trimming counts as absent, and so does a blank Path. A Paths list
// with any entry, even an empty string, counts as given: it conflicts with a source, and with no
// source it finds no .kiv files.
TEST(Load, ChoiceBetweenSourceAndPaths) {
  struct Case {
    source::Request request;
    std::string error;  // empty: one inline source expected
    std::string path;
  };
  const std::vector<Case> cases = {
      {{"context A", "", "", {}}, "", "inline.kiv"},
      {{" context A ", "notes.txt", "", {}}, "", "notes.txt"},
      {{"context A", " odd name ", "", {}}, "", " odd name "},
      {{"context A", "", "", {}}, "", "inline.kiv"},
      {{"", "", "", {}}, "provide source, path, or paths", ""},
      {{" \t\n", "x.kiv", "  ", {}}, "provide source, path, or paths", ""},
      {{"context A", "", "a.kiv", {}}, "provide either source or path/paths, not both", ""},
      {{"context A", "", "", {""}}, "provide either source or path/paths, not both", ""},
      {{"", "", "", {" "}}, "no .kiv sources found", ""},
      {{"", "", " ", {""}}, "no .kiv sources found", ""},
  };
  for (const auto& c : cases) {
    auto r = source::Load(c.request);
    // With no expected error, the result is one inline file. Its path is the filename exactly as
    // given, spaces kept, or inline.kiv when the filename is empty.
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      ASSERT_EQ(r.value().size(), 1u);
      EXPECT_EQ(r.value()[0].Path, c.path);
      EXPECT_EQ(r.value()[0].Text, c.request.Source);  // unchanged, untrimmed
    } else {
      ASSERT_FALSE(r.ok()) << c.request.Source;
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

// Path names b.kiv and Paths names a.kiv then b.kiv, yet the result has two files, a.kiv first.
// The file named twice is read once.
TEST(Load, PathsThenPathThroughTheLoader) {
  kiv::test::TempDir dir("kiv-mcp-load");
  const std::string root = dir.path();
  std::ofstream(root + "/b.kiv") << "context B\n";
  std::ofstream(root + "/a.kiv") << "context A\n";
  fs::create_directory(root + "/fifo.kiv");  // a directory with a .kiv name is walked
  auto r = source::Load({"", "", root + "/b.kiv", {root + "/a.kiv", root + "/b.kiv"}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r.value().size(), 2u);
  EXPECT_EQ(r.value()[0].Path, root + "/a.kiv");
  EXPECT_EQ(r.value()[1].Path, root + "/b.kiv");
  EXPECT_EQ(r.value()[1].Text, "context B\n");

  // Only regular files are read.
  ASSERT_EQ(mkfifo((root + "/pipe.kiv").c_str(), 0600), 0);
  // A named pipe given as Path fails the whole load. The error message carries the read prefix and
  // the full path.
  r = source::Load({"", "", root + "/pipe.kiv", {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "read " + root + "/pipe.kiv: not a regular file");
}

// Null, whether parsed or passed as a null pointer, decodes as empty arguments, and unknown
// members are ignored. The second case shows that keys match regardless of case and that a null
// paths gives an empty list. A string paths, a non-string item or a non-object value fails.
TEST(SourceToolArgs, Decoding) {
  auto decode = [](const std::string& text) {
    platform::ErrorOr<json::Value> v = json::parse(text);
    EXPECT_TRUE(v.ok());
    return decodeSourceToolArgs(&v.value());
  };
  auto r = decode(R"({"source":"s","filename":"f","path":"p","paths":["x","y"],"other":1})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().Source, "s");
  EXPECT_EQ(r.value().Filename, "f");
  EXPECT_EQ(r.value().Path, "p");
  EXPECT_EQ(r.value().Paths, (std::vector<std::string>{"x", "y"}));
  r = decode(R"({"SOURCE":"s","Paths":null})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().Source, "s");
  EXPECT_TRUE(r.value().Paths.empty());
  EXPECT_TRUE(decode("null").ok());
  EXPECT_TRUE(decodeSourceToolArgs(nullptr).ok());
  EXPECT_FALSE(decode(R"({"paths":"a.kiv"})").ok());
  EXPECT_FALSE(decode(R"({"paths":[1]})").ok());
  EXPECT_FALSE(decode(R"([])").ok());
}

}  // namespace
}  // namespace kiv::mcp
