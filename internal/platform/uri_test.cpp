/*
 * Table-driven checks of how parseURI splits and decodes references and fails on bad input, plus a
 * check of fileURIFromPath's byte escaping and a round trip through both.
 */
#include "internal/platform/uri.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

TEST(URI, ParseCases) {
  struct Case {
    std::string text;
    bool ok;
    std::string scheme;
    std::string host;
    std::string path;
  };
  // The cases cover scheme case-folding, a host with no path, dropped query and fragment, an
  // opaque reference, a relative path, multi-byte escapes, and each kind of failure.
  const std::vector<Case> cases = {
      {"file:///a/b.kiv", true, "file", "", "/a/b.kiv"},
      {"FILE:///a/b.kiv", true, "file", "", "/a/b.kiv"},
      {"File:///a/my%20model.kiv", true, "file", "", "/a/my model.kiv"},
      {"file://host/a", true, "file", "host", "/a"},
      {"file://host", true, "file", "host", ""},
      {"file:///a/b?x=1#frag", true, "file", "", "/a/b"},
      {"untitled:Untitled-1", true, "untitled", "", ""},
      {"https://example.com/x%2Fy", true, "https", "example.com", "/x/y"},
      {"/plain/path", true, "", "", "/plain/path"},
      {"file:///%E2%82%AC", true, "file", "", "/\xE2\x82\xAC"},
      {"file:///bad%zzescape", false, "", "", ""},
      {"file:///cut%4", false, "", "", ""},
      {"file:///ctl\x01", false, "", "", ""},
      {"://nothing", false, "", "", ""},
      {"file:///a#%", false, "", "", ""},
  };
  for (const auto& c : cases) {
    auto r = parseURI(c.text);
    // This is an ASSERT, so value() is never read on a failed parse; the expected failures are
    // only checked for failing.
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.value().Scheme, c.scheme) << c.text;
    EXPECT_EQ(r.value().Host, c.host) << c.text;
    EXPECT_EQ(r.value().Path, c.path) << c.text;
  }
}

TEST(URI, FileURIEscapesEveryOtherByte) {
  EXPECT_EQ(fileURIFromPath("/a/b.kiv"), "file:///a/b.kiv");
  EXPECT_EQ(fileURIFromPath("/w/my model.kiv"), "file:///w/my%20model.kiv");
  EXPECT_EQ(fileURIFromPath("/-._~$&+,/:;=@"), "file:///-._~$&+,/:;=@");
  // Every byte here is outside the kept set, '%' itself included, which becomes %25.
  EXPECT_EQ(fileURIFromPath("/%#?[]!'()*\\\""), "file:///%25%23%3F%5B%5D%21%27%28%29%2A%5C%22");
  EXPECT_EQ(fileURIFromPath("/\xE2\x82\xAC\xff"), "file:///%E2%82%AC%FF");
  // Round trip.
  const std::string path = "/d i r/%41/\xC3\xA9?.kiv";
  auto back = parseURI(fileURIFromPath(path));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().Path, path);
}

}  // namespace
}  // namespace kiv::platform
