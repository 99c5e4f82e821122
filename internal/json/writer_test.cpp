/*
 * Checks the writer's output against exact expected strings. The cases cover string escaping
 * including invalid UTF-8, number formatting at the plain and exponent boundaries, and compact and
 * indented layout of streamed calls. They also cover dumping parsed trees in their member order,
 * re-emitting raw JSON text, and a nesting depth that would exhaust the stack if writing recursed.
 */
#include "internal/json/writer.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "internal/json/reader.h"

namespace kiv::json {
namespace {

struct QuoteCase {
  std::string in;
  std::string want;
};

TEST(JsonQuoteTest, EscapesByTheRules) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b", R"("\u000b")"},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xE2\x80\xA8 \xE2\x80\xA9", R"("\u2028 \u2029")"},
      {"\x7f", "\"\x7f\""},
      {"/", R"("/")"},
      {"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", "\"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"a\xffz", R"("a\ufffdz")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                  // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},        // surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xE2\x82", R"("\ufffd\ufffd")"},                  // truncated
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},               // a real U+FFFD stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoted(c.in), c.want) << "input: " << c.in;
  }
}

struct NumberCase {
  double in;
  std::string want;
};

TEST(JsonNumberTest, ShortestTextPlainOrExponent) {
  // These cases sit at the boundaries. 1e-6 stays plain while 5e-7 and 1e-7 take exponents, and
  // 9.999999999999999e20 stays plain while 1e21 switches. 9007199254740993 is not a double and
  // prints as its neighbour 9007199254740992, and -0.0 keeps its sign because zero takes the plain
  // path.
  const NumberCase cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-3, "-3"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-9, "1.5e-9"},
      {1e-10, "1e-10"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e22, "1.5e+22"},
      {-1e21, "-1e+21"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
      {100, "100"},
      {123.456, "123.456"},
      {0.000123, "0.000123"},
      {1e15 + 0.5, "1000000000000000.5"},
      {9007199254740993.0, "9007199254740992"},
      {5e-7, "5e-7"},
      {2.5e-6, "0.0000025"},
      {9.999999999999999e20, "999999999999999900000"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatNumber(c.in), c.want) << "value " << c.in;
  }
}

TEST(JsonWriterTest, CompactForm) {
  Writer w;
  w.beginObject();
  w.member("s", "x");
  w.member("i", int64_t{-7});
  w.member("n", 42);
  w.member("b", true);
  w.key("null");
  w.null();
  w.key("list");
  w.beginArray();
  w.integer(1);
  w.number(2.5);
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  w.endArray();
  w.member("u", uint64_t{18446744073709551615ULL});
  w.endObject();
  // The maximum uint64 appears in full, which shows unsignedInteger does not go through int64_t.
  // Empty containers inside the list print as {} and [].
  EXPECT_EQ(w.str(), R"({"s":"x","i":-7,"n":42,"b":true,"null":null,"list":[1,2.5,{},[]],"u":18446744073709551615})");
}

TEST(JsonWriterTest, IndentedFormWithNestedEmpties) {
  Writer w(true);
  w.beginObject();
  w.member("name", "a");
  w.key("empty");
  w.beginObject();
  w.endObject();
  w.key("list");
  w.beginArray();
  w.beginArray();
  w.endArray();
  w.beginObject();
  w.key("k");
  w.beginArray();
  w.boolean(false);
  w.endArray();
  w.endObject();
  w.endArray();
  w.endObject();
  // Empty containers close on the same line even in indented form, while nonempty ones put each
  // element on its own line two spaces deeper.
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"name\": \"a\",\n"
            "  \"empty\": {},\n"
            "  \"list\": [\n"
            "    [],\n"
            "    {\n"
            "      \"k\": [\n"
            "        false\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(JsonWriterTest, TopLevelEmptiesAndScalars) {
  // Top-level scalars and empty containers give the same compact and indented text, since no
  // newline is written outside a nonempty container.
  const std::pair<const char*, std::string> cases[] = {
      {"{}", "{}"}, {"[]", "[]"}, {"1", "1"}, {"\"a\"", "\"a\""}, {"null", "null"}};
  for (const auto& [in, want] : cases) {
    auto v = parse(in);
    ASSERT_TRUE(v.ok()) << in;
    EXPECT_EQ(dump(v.value(), false), want);
    EXPECT_EQ(dump(v.value(), true), want);
  }
}

TEST(JsonWriterTest, ValueKeepsTreeOrder) {
  auto v = parse(R"({"z":1,"a":[true,null,1.0,-2,"<"],"m":{"y":{},"x":[]}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(dump(v.value()), R"({"z":1,"a":[true,null,1,-2,"\u003c"],"m":{"y":{},"x":[]}})");
  EXPECT_EQ(dump(v.value(), true),
            "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null,\n    1,\n    -2,\n    \"\\u003c\"\n  ],\n"
            "  \"m\": {\n    \"y\": {},\n    \"x\": []\n  }\n}");
}

TEST(JsonWriterTest, ValueInsideWriter) {
  Writer w;
  w.beginArray();
  w.value(parse(R"({"a":1})").value());
  // The second value gets its comma from the writer's own level state, which shows that value()
  // shares the container stack with streamed calls.
  w.value(Value(nullptr));
  w.endArray();
  EXPECT_EQ(w.str(), R"([{"a":1},null])");
}

struct RawCase {
  std::string in;
  std::string compact;
  std::string indented;
};

TEST(JsonWriterTest, RawReemitsTheText) {
  // Raw keeps number text and string escapes as given, unlike value(). A byte order mark is
  // skipped only at position zero, so one after a space makes the text invalid and it becomes
  // null. Empty, unfinished, trailing-comma, two-value and misspelled inputs also become null.
  const RawCase cases[] = {
      {"1", "1", "1"},
      {"1.0", "1.0", "1.0"},  // numbers keep their text
      {"123456789012345678901234567890", "123456789012345678901234567890", "123456789012345678901234567890"},
      {"-1e400", "-1e400", "-1e400"},                                   // beyond a double
      {"\"\\ud83d x\"", R"("\ud83d x")", R"("\ud83d x")"},  // a lone surrogate escape
      {" \"id-\\u0041\" ", "\"id-\\u0041\"", "\"id-\\u0041\""},
      {"null", "null", "null"},
      {"\"<&>\"", R"("\u003c\u0026\u003e")", R"("\u003c\u0026\u003e")"},
      {"\"\\\\<\"", R"("\\\u003c")", R"("\\\u003c")"},
      {"\"\xE2\x80\xA8\"", R"("\u2028")", R"("\u2028")"},
      {" { \"a\" : [ 1 , {} , [ ] ] , \"b<\":true } ", R"({"a":[1,{},[]],"b\u003c":true})",
       "{\n  \"a\": [\n    1,\n    {},\n    []\n  ],\n  \"b\\u003c\": true\n}"},
      {"\xEF\xBB\xBF{\"a\":1}", R"({"a":1})", "{\n  \"a\": 1\n}"},  // a leading byte order mark is skipped
      {" \xEF\xBB\xBF" "1", "null", "null"},
      {"", "null", "null"},
      {"{", "null", "null"},
      {"[1,]", "null", "null"},
      {"1 2", "null", "null"},
      {"tru", "null", "null"},
  };
  for (const auto& c : cases) {
    Writer compact;
    compact.raw(c.in);
    EXPECT_EQ(compact.str(), c.compact) << "raw: " << c.in;
    Writer indented(true);
    indented.raw(c.in);
    EXPECT_EQ(indented.str(), c.indented) << "raw: " << c.in;
  }
}

TEST(JsonWriterTest, RawAsMember) {
  Writer w(true);
  w.beginObject();
  w.member("jsonrpc", "2.0");
  w.key("id");
  // The raw object nests under the key at the writer's current depth, so its lines are indented
  // four and six spaces.
  w.raw("{\"x\":[1]}");
  w.key("result");
  w.null();
  w.endObject();
  EXPECT_EQ(w.str(), "{\n  \"jsonrpc\": \"2.0\",\n  \"id\": {\n    \"x\": [\n      1\n    ]\n  },\n  \"result\": null\n}");
}

TEST(JsonWriterTest, DeepTreesDoNotRecurse) {
  // 200000 levels would exhaust the call stack if either the validity check or the re-emission
  // recursed. The compact output must match the input byte for byte.
  const size_t depth = 200000;
  std::string text(depth, '[');
  text.append(depth, ']');
  Writer w;
  w.raw(text);
  EXPECT_EQ(w.str(), text);
}

}  // namespace
}  // namespace kiv::json
