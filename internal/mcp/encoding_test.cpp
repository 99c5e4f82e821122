/*
 * Checks the encoding passes against json::Writer itself. Compacting the indented output must give
 * exactly the compact output, and compactSize must equal its length. quotedSize must match the
 * length of json::quoted for each sample text, including every single byte below 0x80.
 */
#include "internal/mcp/encoding.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/json/writer.h"

namespace kiv::mcp {
namespace {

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
  // Starting out with "x" shows that appendCompact appends after the text already there instead of
  // replacing it.
  std::string out = "x";
  appendCompact(out, indented.str());
  EXPECT_EQ(out, "x" + compact.str());
  EXPECT_EQ(compactSize(indented.str()), compact.str().size());
  EXPECT_EQ(compactSize(" \n"), 0u);
}

TEST(Encoding, QuotedSizeIsThatOfTheWriter) {
  std::vector<std::string> texts = {"", "plain", "\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA7\xE2\x80\xAA",
                                    "\xEF\xBF\xBD\xC3\xA9\xF0\x9F\x98\x80", "{\n  \"a\": \"\\u003c\"\n}"};
  // Every one-byte character, control characters included, so each escape the writer chooses is
  // measured against quotedSize.
  for (int c = 0; c < 0x80; ++c) texts.emplace_back(1, static_cast<char>(c));
  for (const std::string& t : texts) EXPECT_EQ(quotedSize(t), json::quoted(t).size()) << json::quoted(t);
}

}  // namespace
}  // namespace kiv::mcp
