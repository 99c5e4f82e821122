/*
 * Tests the JSON layer through its public calls. It covers quoted and formatNumber on single
 * values, and Writer output in compact and indented form, built call by call, from trees or from
 * raw text. It also covers parse on valid and invalid text (depth, memory, repeated keys, byte
 * order marks), findMember and ObjectReader filling typed fields by case-folded lookup, and a
 * dump-then-parse round trip. Most tests are tables of input and expected text checked in a loop.
 * AllocationLimit bounds memory in two tests, and nlohmannReading gives a second reading of the
 * same text to compare trees with.
 */
#include "internal/json/json.h"

#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/allocation_limit.h"
#include "tests/support/json_oracle.h"

namespace kiv::json {
namespace {

// One table row: the input bytes and the exact quoted text, quotes included, that quoted must
// return.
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
    // The input is printed as raw bytes, so a failure message may carry control or invalid bytes.
    EXPECT_EQ(quoted(c.in), c.want) << "input: " << c.in;
  }
}

struct NumberCase {
  double in;
  std::string want;
};

// Values down to 1e-6 and below 1e21 print in plain decimal, and others use an exponent with an
// explicit '+' for large ones. NaN and both infinities print as null. The literal
// 9007199254740993.0 already rounds to 2^53 as a double, hence the text ending in 992.
TEST(JsonNumberTest, ShortestTextPlainOrExponent) {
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

// Compact form puts no spaces after colons or commas. key followed by a value call forms one
// member, the same as member. Empty containers print as {} and [], and uint64 max prints in full
// as an integer.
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
  EXPECT_EQ(w.str(), R"({"s":"x","i":-7,"n":42,"b":true,"null":null,"list":[1,2.5,{},[]],"u":18446744073709551615})");
}

// Writer(true) indents two spaces per level and writes ": " after each key. An empty object or
// array stays on one line as {} or [], even when nested.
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

// For a top-level scalar or empty container, indenting changes nothing, so both dumps must match
// the input.
TEST(JsonWriterTest, TopLevelEmptiesAndScalars) {
  const std::pair<const char*, std::string> cases[] = {
      {"{}", "{}"}, {"[]", "[]"}, {"1", "1"}, {"\"a\"", "\"a\""}, {"null", "null"}};
  for (const auto& [in, want] : cases) {
    auto v = parse(in);
    ASSERT_TRUE(v.ok()) << in;
    EXPECT_EQ(dump(v.value, false), want);
    EXPECT_EQ(dump(v.value, true), want);
  }
}

// dump keeps members in text order (z before a) rather than sorting them. It writes 1.0 as 1
// because the tree holds the number, not its text, and it escapes < as quoted does.
TEST(JsonWriterTest, ValueKeepsTreeOrder) {
  auto v = parse(R"({"z":1,"a":[true,null,1.0,-2,"<"],"m":{"y":{},"x":[]}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(dump(v.value), R"({"z":1,"a":[true,null,1,-2,"\u003c"],"m":{"y":{},"x":[]}})");
  EXPECT_EQ(dump(v.value, true),
            "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null,\n    1,\n    -2,\n    \"\\u003c\"\n  ],\n"
            "  \"m\": {\n    \"y\": {},\n    \"x\": []\n  }\n}");
}

// value writes a whole tree as a single array element, and Value(nullptr) writes null.
TEST(JsonWriterTest, ValueInsideWriter) {
  Writer w;
  w.beginArray();
  w.value(parse(R"({"a":1})").value);
  w.value(Value(nullptr));
  w.endArray();
  EXPECT_EQ(w.str(), R"([{"a":1},null])");
}

// One row: the text given to raw and the expected output from a compact writer and from an
// indented one.
struct RawCase {
  std::string in;
  std::string compact;
  std::string indented;
};

// raw re-emits the text in the writer's layout. Numbers keep their written digits, so 1.0 and a
// 30-digit integer survive, and escapes stay as written. Characters that quoted escapes (<, &, >,
// U+2028) are still escaped. A byte order mark is skipped only at the very start. Any invalid
// text, the empty string included, writes null.
TEST(JsonWriterTest, RawReemitsTheText) {
  const RawCase cases[] = {
      {"1", "1", "1"},
      {"1.0", "1.0", "1.0"},  // numbers keep their text
      {"123456789012345678901234567890", "123456789012345678901234567890", "123456789012345678901234567890"},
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

// rawMember writes the key and then the raw value, laid out at the writer's current indentation
// depth.
TEST(JsonWriterTest, RawAsMember) {
  Writer w(true);
  w.beginObject();
  w.member("jsonrpc", "2.0");
  w.rawMember("id", "{\"x\":[1]}");
  w.key("result");
  w.null();
  w.endObject();
  EXPECT_EQ(w.str(), "{\n  \"jsonrpc\": \"2.0\",\n  \"id\": {\n    \"x\": [\n      1\n    ]\n  },\n  \"result\": null\n}");
}

// 200000 levels is far past what parse accepts, yet raw returns the text unchanged. A writer that
// recursed once per level could exhaust the stack here.
TEST(JsonWriterTest, DeepTreesDoNotRecurse) {
  const size_t depth = 200000;
  std::string text(depth, '[');
  text.append(depth, ']');
  Writer w;
  w.raw(text);
  EXPECT_EQ(w.str(), text);
}

// A repeated key is accepted and the last value wins. Each bad input must fail with a one-line
// message starting "invalid JSON" and leave a null value.
TEST(JsonParseTest, ValidAndInvalid) {
  auto ok = parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(dump(ok.value), R"({"a":2})");

  const char* bad[] = {"", "{", "[1,]", "{\"a\" 1}", "nul", "1 2", "\"abc", "{\"a\":1}}", "1e400", "01"};
  for (const char* in : bad) {
    auto r = parse(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error->message.rfind("invalid JSON", 0), 0u) << r.error->message;
    EXPECT_EQ(r.error->message.find('\n'), std::string::npos);
    EXPECT_TRUE(r.value.is_null());
  }
  // The string_view lengths keep the NUL bytes. NUL bytes fail both parse and raw, even after a
  // complete value or inside a string.
  for (std::string_view withNul : {std::string_view("[1]\0x", 5), std::string_view("\0", 1),
                                   std::string_view("\"a\0\"", 4)}) {
    auto nul = parse(withNul);
    EXPECT_FALSE(nul.ok());
    Writer w;
    w.raw(withNul);
    EXPECT_EQ(w.str(), "null");
  }
  auto r = parse("[1, tru]");
  ASSERT_FALSE(r.ok());
  // The offset is the zero-based index of the failing byte: in "[1, tru]" that is the ']' at index
  // 7.
  EXPECT_EQ(r.error->message.rfind("invalid JSON at offset 7: syntax error while parsing value - invalid literal", 0), 0u)
      << r.error->message;
}

TEST(JsonParseTest, RepeatedKeysMergeInTheFirstPlace) {
  // Small objects and objects past the size where names are hashed alike.
  std::string many = R"({"k0":0)";
  // Builds members k0 to k39 with values equal to their index.
  for (int i = 1; i < 40; ++i) many += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  std::string manyWant = many + "}";
  many += R"(,"k3":"last","k0":[],"k3":"really last"})";
  // Each replaced span is six characters, the length of "k0":0 and of "k3":3. The expected k0 and
  // k3 thus take their last values in their first places.
  manyWant.replace(manyWant.find(R"("k0":0)"), 6, R"("k0":[])");
  manyWant.replace(manyWant.find(R"("k3":3)"), 6, R"("k3":"really last")");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a":{"x":1,"x":2},"a":{"y":[{"z":1,"z":{}}]}})", R"({"a":{"y":[{"z":{}}]}})"},
      {R"({"A":1,"a":2,"A":3})", R"({"A":3,"a":2})"},
      {many, manyWant},
  };
  for (const auto& [in, want] : cases) {
    auto r = parse(in);
    ASSERT_TRUE(r.ok()) << in;
    EXPECT_EQ(dump(r.value), want);
    // The same tree as nlohmann's own reading.
    EXPECT_EQ(r.value, test::nlohmannReading(in)) << in;
  }
}

// An exact match anywhere wins, so "id" gives 3 even though "ID" comes first. Otherwise the first
// case-insensitive match in member order wins, so "iD" gives 1. A non-object gives nullptr. The
// mutable overload returns a pointer into the tree, so assigning through it changes only that
// member.
TEST(JsonParseTest, FindMemberExactFirstThenFirstFolded) {
  auto r = parse(R"({"ID":1,"Id":2,"id":3,"other":4})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*findMember(r.value, "id"), 3);
  EXPECT_EQ(*findMember(r.value, "iD"), 1);
  EXPECT_EQ(*findMember(r.value, "OTHER"), 4);
  EXPECT_EQ(findMember(r.value, "none"), nullptr);
  EXPECT_EQ(findMember(Value::array(), "id"), nullptr);
  *findMember(r.value, "Id") = "changed";
  EXPECT_EQ(dump(r.value), R"({"ID":1,"Id":"changed","id":3,"other":4})");
}

TEST(JsonParseTest, LeadingByteOrderMark) {
  auto r = parse("\xEF\xBB\xBF[1]");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(dump(r.value), "[1]");
  // A byte order mark after the value is not skipped and makes the text invalid.
  EXPECT_FALSE(parse("[1]\xEF\xBB\xBF").ok());
}

// A 0xFF byte inside a string reads as U+FFFD, encoded EF BF BD, instead of failing the parse.
TEST(JsonParseTest, InvalidUTF8ReadsAsReplacement) {
  auto r = parse("[\"a\xff\"]");
  ASSERT_TRUE(r.ok()) << r.error->message;
  EXPECT_EQ(r.value[0].get<std::string>(), "a\xEF\xBF\xBD");
}

// Exactly kMaxDepth levels parse. One more fails at offset 1000, the zero-based index of the first
// bracket past the bound.
TEST(JsonParseTest, DepthIsBounded) {
  std::string ok(kMaxDepth, '[');
  ok.append(kMaxDepth, ']');
  EXPECT_TRUE(parse(ok).ok());

  std::string deep(kMaxDepth + 1, '[');
  deep.append(kMaxDepth + 1, ']');
  auto r = parse(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "invalid JSON at offset 1000: nesting deeper than 1000 levels");

  // Brackets inside strings do not count.
  std::string inString = "[\"" + std::string(5000, '[') + "\\\"" + "\"]";
  // The string holds 5000 brackets and an escaped quote that must not end it, so the closing quote
  // and ']' still match up.
  EXPECT_TRUE(parse(inString).ok());

  // A huge unbalanced input fails quickly and without exhausting the stack.
  EXPECT_FALSE(parse(std::string(1000000, '{')).ok());
}

// Freeing a tree must not need memory: a tree half built when memory ran
// out is freed while std::bad_alloc unwinds, and a freshly read one may be
// dropped for the same reason.
TEST(JsonParseTest, FreeingATreeNeverAllocates) {
  // The text mixes 100000 empty arrays, a nested object with a 1000-byte string, and a chain of
  // kMaxDepth-1 arrays. Inside the outer array that chain reaches exactly kMaxDepth.
  std::string text = "[";
  for (int i = 0; i < 100000; ++i) text += i ? ",[]" : "[]";
  text += ",{\"a\":[[1,\"x\"],{\"b\":{}}],\"s\":\"" + std::string(1000, 'y') + "\"}";
  text += "," + std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth - 1, ']') + "]";
  auto r = parse(text);
  ASSERT_TRUE(r.ok()) << r.error->message;
  // Moving the tree into an optional lets reset destroy it at a chosen point, after the limit
  // object exists.
  std::optional<Value> tree(std::move(r.value));
  // The zero limit stays in force across reset, so destroying the whole tree must not allocate.
  const test::AllocationLimit none(0);
  tree.reset();
}

// 200000 elements of [[],{}] need more than the 1 MiB (1 << 20) allowed. parse must let
// std::bad_alloc through instead of returning an error.
TEST(JsonParseTest, RunningOutOfMemoryMidwayThrowsBadAlloc) {
  std::string text = "[";
  for (int i = 0; i < 200000; ++i) text += i ? ",[[],{}]" : "[[],{}]";
  text += "]";
  const test::AllocationLimit small(1 << 20);
  EXPECT_THROW((void)parse(text), std::bad_alloc);
}

// The fields cover each read overload: text, int64_t, int, bool, double, a text list, an optional
// text list, and raw member text for id.
struct Record {
  std::string name;
  int64_t count = 0;
  int small = 0;
  bool flag = false;
  double ratio = 0;
  std::vector<std::string> tags;
  std::optional<std::vector<std::string>> maybe;
  std::optional<std::string> id;
};

// name starts as "untouched" so tests can tell whether a read changed it. The reader's first
// error, if any, comes back through `error`.
Record readRecord(const Value& v, std::optional<platform::Error>& error) {
  Record r;
  r.name = "untouched";
  ObjectReader reader(v, "Record");
  reader.read("name", r.name);
  reader.read("count", r.count);
  reader.read("small", r.small);
  reader.read("flag", r.flag);
  reader.read("ratio", r.ratio);
  reader.read("tags", r.tags);
  reader.read("maybe", r.maybe);
  reader.readRaw("id", r.id);
  error = reader.error();
  return r;
}

// The exact "name" wins over the earlier "NAME". "Count" and "SMALL" match by folding, and integer
// 2 reads into a double. An empty array gives an engaged, empty optional list. id receives compact
// text with 1.0 written as 1, and unknown members are ignored.
TEST(ObjectReaderTest, FillsMembersIgnoringCaseExactFirst) {
  auto v = parse(R"({"NAME":"folded","name":"exact","Count":7,"SMALL":-3,"flag":true,"ratio":2,
                    "tags":["a","b"],"maybe":[],"ID":{"x":1.0},"other":[1,2,3]})");
  ASSERT_TRUE(v.ok());
  std::optional<platform::Error> error;
  Record r = readRecord(v.value, error);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(r.name, "exact");
  EXPECT_EQ(r.count, 7);
  EXPECT_EQ(r.small, -3);
  EXPECT_TRUE(r.flag);
  EXPECT_EQ(r.ratio, 2.0);
  EXPECT_EQ(r.tags, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(r.maybe.has_value());
  EXPECT_TRUE(r.maybe->empty());
  EXPECT_EQ(r.id, std::optional<std::string>("{\"x\":1}"));
}

// With only folded matches, the first in member order is used.
TEST(ObjectReaderTest, FirstFoldedKeyWins) {
  auto v = parse(R"({"NAME":"first","Name":"second"})");
  std::optional<platform::Error> error;
  Record r = readRecord(v.value, error);
  EXPECT_EQ(r.name, "first");
}

// Null or missing scalar members leave the field as it was, and null resets the optional list. For
// id, null yields the text "null", while a missing member leaves it disengaged.
TEST(ObjectReaderTest, MissingAndNullLeaveMembersEmpty) {
  auto v = parse(R"({"name":null,"count":null,"maybe":null,"id":null})");
  std::optional<platform::Error> error;
  Record r = readRecord(v.value, error);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(r.name, "untouched");
  EXPECT_EQ(r.count, 0);
  EXPECT_FALSE(r.maybe.has_value());
  EXPECT_EQ(r.id, std::optional<std::string>("null"));

  auto missing = parse("{}");
  r = readRecord(missing.value, error);
  EXPECT_FALSE(error.has_value());
  EXPECT_FALSE(r.id.has_value());

  // A null document reads as an empty record.
  r = readRecord(Value(), error);
  // A null document raises no error: the reader has no object and every read finds nothing.
  EXPECT_FALSE(error.has_value());
}

// Only the first error (name) is kept, but later reads still run. flag is set, and each non-text
// element of tags becomes an empty string in place, so the list keeps its four slots.
TEST(ObjectReaderTest, TypeErrorKeepsFillingAndKeepsTheFirst) {
  auto v = parse(R"({"name":5,"count":"x","flag":true,"tags":["a",1,null,"b"]})");
  std::optional<platform::Error> error;
  Record r = readRecord(v.value, error);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "cannot read number into field \"Record.name\" of type text");
  EXPECT_EQ(r.name, "untouched");
  EXPECT_TRUE(r.flag);
  EXPECT_EQ(r.tags, (std::vector<std::string>{"a", "", "", "b"}));
}

struct ErrorCase {
  std::string json;
  std::string want;
};

// For integer and number fields the message includes the number's value. 1.0 fails for an integer
// field because it was read as a floating value. 2147483648 and -2147483649 fall just outside int.
// A non-object document names the record itself instead of a field.
TEST(ObjectReaderTest, TypeErrorMessages) {
  const ErrorCase cases[] = {
      {R"({"count":1.5})", "cannot read number 1.5 into field \"Record.count\" of type integer"},
      {R"({"count":1.0})", "cannot read number 1 into field \"Record.count\" of type integer"},
      {R"({"count":18446744073709551615})",
       "cannot read number 18446744073709551615 into field \"Record.count\" of type integer"},
      {R"({"small":2147483648})", "cannot read number 2147483648 into field \"Record.small\" of type integer"},
      {R"({"small":-2147483649})", "cannot read number -2147483649 into field \"Record.small\" of type integer"},
      {R"({"flag":"yes"})", "cannot read string into field \"Record.flag\" of type boolean"},
      {R"({"ratio":[]})", "cannot read array into field \"Record.ratio\" of type number"},
      {R"({"tags":"a"})", "cannot read string into field \"Record.tags\" of type list of text"},
      {R"({"tags":[{}]})", "cannot read object into field \"Record.tags\" of type text"},
      {R"({"maybe":{}})", "cannot read object into field \"Record.maybe\" of type list of text"},
      {R"([1])", "cannot read array into Record of type object"},
      {R"("s")", "cannot read string into Record of type object"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.json);
    ASSERT_TRUE(v.ok()) << c.json;
    std::optional<platform::Error> error;
    readRecord(v.value, error);
    ASSERT_TRUE(error.has_value()) << c.json;
    EXPECT_EQ(error->message, c.want);
  }
}

// The exact bounds, int64_t min and INT_MAX, are accepted without error.
TEST(ObjectReaderTest, IntegerLimits) {
  auto v = parse(R"({"count":-9223372036854775808,"small":2147483647})");
  std::optional<platform::Error> error;
  Record r = readRecord(v.value, error);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(r.count, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(r.small, 2147483647);
}

// object and array find members by the same folded lookup. Null or missing gives nullptr with no
// error, and the wrong kind gives nullptr and records an error. fail after an error keeps the
// first message.
TEST(ObjectReaderTest, NestedObjectsAndArrays) {
  auto v = parse(R"({"span":{"line":3},"list":[1],"bad":1,"Nothing":null})");
  ObjectReader r(v.value, "Outer");
  const Value* span = r.object("SPAN");
  ASSERT_NE(span, nullptr);
  ObjectReader inner(*span, "Span");
  int line = 0;
  inner.read("line", line);
  EXPECT_EQ(line, 3);
  EXPECT_NE(r.array("list"), nullptr);
  EXPECT_EQ(r.object("nothing"), nullptr);
  EXPECT_EQ(r.object("missing"), nullptr);
  EXPECT_FALSE(r.error().has_value());
  EXPECT_EQ(r.array("bad"), nullptr);
  ASSERT_TRUE(r.error().has_value());
  EXPECT_EQ(r.error()->message, "cannot read number into field \"Outer.bad\" of type array");
  r.fail(platform::makeError("later"));
  EXPECT_EQ(r.error()->message, "cannot read number into field \"Outer.bad\" of type array");
}

// Case folding also covers non-ASCII letters: É in the key matches é in the lookup.
TEST(ObjectReaderTest, UnicodeCaseFolding) {
  auto v = parse("{\"\xC3\x89TAT\":\"x\"}");  // "ÉTAT"
  ObjectReader r(v.value, "R");
  std::string s;
  r.read("\xC3\xA9tat", s);  // "état"
  EXPECT_EQ(s, "x");
}

// The inputs include integers beyond a double's precision, int64_t min, uint64_t max, a NUL escape
// and a surrogate pair. Dumping them in either layout must parse back to the same compact dump.
TEST(JsonRoundTripTest, DumpParsesBack) {
  const char* inputs[] = {
      R"({"a":[1,2.5,0.0,1e-7,1e21,"\u0000\u2028<>&\ud83d\ude00"],"b":{"c":null,"d":[[],{}]}})",
      R"([9007199254740993,-9223372036854775808,18446744073709551615,0.1])",
  };
  for (const char* in : inputs) {
    auto v = parse(in);
    ASSERT_TRUE(v.ok()) << in;
    for (bool indented : {false, true}) {
      auto back = parse(dump(v.value, indented));
      ASSERT_TRUE(back.ok());
      EXPECT_EQ(dump(back.value), dump(v.value));
    }
  }
}

}  // namespace
}  // namespace kiv::json
