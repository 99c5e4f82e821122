#include "internal/mcp/encoding.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/json/writer.h"

namespace kiv::mcp {
namespace {

TEST(Encoding, AsReadBack) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {R"("a\ufffdb")", "\"a\xEF\xBF\xBD" "b\""},
      {R"({"k\ufffd": ["\ufffd\ufffd"]})", "{\"k\xEF\xBF\xBD\": [\"\xEF\xBF\xBD\xEF\xBF\xBD\"]}"},
      // An escaped backslash followed by the letters, and other escapes.
      {R"("\\ufffd \u003c \" \n")", R"("\\ufffd \u003c \" \n")"},
      {R"("\u2028 \uFFFD")", R"("\u2028 \uFFFD")"},
      {"-0", "0"},
      {"[-0,-0.5,0,-1,\n  -0\n]", "[0,-0.5,0,-1,\n  0\n]"},
      {R"({"a": -0, "b": "-0", "c\"-0": 1})", R"({"a": 0, "b": "-0", "c\"-0": 1})"},
      {"\"\xEF\xBF\xBD \xE2\x80\xA8\"", "\"\xEF\xBF\xBD \xE2\x80\xA8\""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    asReadBack(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(Encoding, CompactOfIndented) {
  // A value written indented and compact: stripping the one gives the other.
  auto write = [](json::Writer& w) {
    w.beginObject();
    w.member("text", " a  b\t\n \" \\ ");
    w.key("empty");
    w.beginArray();
    w.endArray();
    w.key("nested");
    w.beginArray();
    w.integer(-3);
    w.number(0.5);
    w.beginObject();
    w.endObject();
    w.beginObject();
    w.member("k y", true);
    w.key("n");
    w.null();
    w.endObject();
    w.endArray();
    w.endObject();
  };
  json::Writer indented(true);
  json::Writer compact(false);
  write(indented);
  write(compact);
  std::string out = "x";
  appendCompact(out, indented.str());
  EXPECT_EQ(out, "x" + compact.str());
  EXPECT_EQ(compactSize(indented.str()), compact.str().size());
  EXPECT_EQ(compactSize(" \n"), 0u);
}

TEST(Encoding, QuotedSizeIsThatOfTheWriter) {
  std::vector<std::string> texts = {"", "plain", "\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA7\xE2\x80\xAA",
                                    "\xEF\xBF\xBD\xC3\xA9\xF0\x9F\x98\x80", "{\n  \"a\": \"\\u003c\"\n}"};
  for (int c = 0; c < 0x80; ++c) texts.emplace_back(1, static_cast<char>(c));
  for (const std::string& t : texts) EXPECT_EQ(quotedSize(t), json::quoted(t).size()) << json::quoted(t);
}

}  // namespace
}  // namespace kiv::mcp
