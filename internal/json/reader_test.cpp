/*
 * Exercises the JSON reading layer through its public calls. parse is checked against malformed
 * text, duplicate keys, byte order marks, invalid UTF-8, lone surrogates, numbers beyond a double,
 * the depth bound and memory limits; trees are compared through dump from the writer and through
 * an oracle reading of the same text. ObjectReader is driven by readRecord, which fills one Record
 * and hands back the first error, so each test checks both the filled members and the exact error
 * text. The memory tests rely on test::AllocationLimit capping heap use for as long as it is in
 * scope.
 */
#include "internal/json/reader.h"

#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/json/writer.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/json_oracle.h"

namespace kiv::json {
namespace {

TEST(JsonParseTest, ValidAndInvalid) {
  auto ok = parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(dump(ok.value()), R"({"a":2})");

  const char* bad[] = {"",   "{",  "[1,]", "{\"a\" 1}", "nul", "1 2", "\"abc",
                       "{\"a\":1}}", "01", "1e", "-", "\"\\ud83\"", "[\"\\uDZ00\"]"};
  for (const char* in : bad) {
    auto r = parse(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error().message.rfind("invalid JSON", 0), 0u) << r.error().message;
    EXPECT_EQ(r.error().message.find('\n'), std::string::npos);
  }
  // Explicit lengths put NUL bytes inside the views, which a plain C string would cut off at the
  // first NUL. Writer::raw also refuses such text and writes null in its place.
  for (std::string_view withNul : {std::string_view("[1]\0x", 5), std::string_view("\0", 1),
                                   std::string_view("\"a\0\"", 4)}) {
    auto nul = parse(withNul);
    EXPECT_FALSE(nul.ok());
    Writer w;
    w.raw(withNul);
    EXPECT_EQ(w.str(), "null");
  }
  // Offset 7 is the closing bracket: "tru" fills offsets 4 to 6, so the literal is found invalid
  // at the byte after it.
  auto r = parse("[1, tru]");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind("invalid JSON at offset 7: syntax error while parsing value - invalid literal", 0), 0u)
      << r.error().message;
}

TEST(JsonParseTest, RepeatedKeysMergeInTheFirstPlace) {
  // Small objects and objects past the size where names are hashed alike.
  std::string many = R"({"k0":0)";
  // Builds keys k0 through k39 with values 0 through 39.
  for (int i = 1; i < 40; ++i) many += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  std::string manyWant = many + "}";
  // k3 then appears twice more and k0 once more. The wanted text replaces the 6-character `"k0":0`
  // and `"k3":3` in their first places, with k0 taking [] and k3 taking the later of its two
  // values.
  many += R"(,"k3":"last","k0":[],"k3":"really last"})";
  manyWant.replace(manyWant.find(R"("k0":0)"), 6, R"("k0":[])");
  manyWant.replace(manyWant.find(R"("k3":3)"), 6, R"("k3":"really last")");
  // Duplicates are merged at every nesting level. Keys that differ only in case stay distinct
  // members.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a":{"x":1,"x":2},"a":{"y":[{"z":1,"z":{}}]}})", R"({"a":{"y":[{"z":{}}]}})"},
      {R"({"A":1,"a":2,"A":3})", R"({"A":3,"a":2})"},
      {many, manyWant},
  };
  for (const auto& [in, want] : cases) {
    auto r = parse(in);
    ASSERT_TRUE(r.ok()) << in;
    EXPECT_EQ(dump(r.value()), want);
    // The same tree as nlohmann's own reading.
    EXPECT_EQ(r.value(), test::nlohmannReading(in)) << in;
  }
}

// "id" matches exactly and gives 3. "iD" matches no key exactly, so the first folded match "ID"
// gives 1. The non-const overload lets "Id" be changed in place without moving it.
TEST(JsonParseTest, FindMemberExactFirstThenFirstFolded) {
  auto r = parse(R"({"ID":1,"Id":2,"id":3,"other":4})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*findMember(r.value(), "id"), 3);
  EXPECT_EQ(*findMember(r.value(), "iD"), 1);
  EXPECT_EQ(*findMember(r.value(), "OTHER"), 4);
  EXPECT_EQ(findMember(r.value(), "none"), nullptr);
  EXPECT_EQ(findMember(Value::array(), "id"), nullptr);
  *findMember(r.value(), "Id") = "changed";
  EXPECT_EQ(dump(r.value()), R"({"ID":1,"Id":"changed","id":3,"other":4})");
}

// A byte order mark is accepted only at the very start; the same bytes after the value are an
// error.
TEST(JsonParseTest, LeadingByteOrderMark) {
  auto r = parse("\xEF\xBB\xBF[1]");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(dump(r.value()), "[1]");
  EXPECT_FALSE(parse("[1]\xEF\xBB\xBF").ok());
}

// 0xFF can never appear in UTF-8, so it becomes the three-byte encoding of U+FFFD while "a" is
// kept.
TEST(JsonParseTest, InvalidUTF8ReadsAsReplacement) {
  auto r = parse("[\"a\xff\"]");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value()[0].get<std::string>(), "a\xEF\xBF\xBD");
}

// Valid JSON that the parser underneath refuses: a surrogate escape that is
// not half of a pair reads as U+FFFD, and a number beyond the range of a
// double is held as written.
TEST(JsonParseTest, LoneSurrogatesAndNumbersBeyondADouble) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string pair = "\xF0\x9F\x98\x80";  // U+1F600, \ud83d\ude00
  // The cases cover a high half alone, a low half alone, the halves in reverse order, a high half
  // before a valid pair, and a high half before a plain or control escape. Each stray half gives
  // one replacement character and the character after it is kept. isJSONText accepts every one of
  // them.
  const std::vector<std::pair<std::string, std::string>> strings = {
      {R"("\ud83d")", fffd},
      {R"("a\uD83Db")", "a" + fffd + "b"},
      {R"("\ude00")", fffd},
      {R"("\ude00\ud83d")", fffd + fffd},
      {R"("\ud83d\ud83d\ude00")", fffd + pair},
      {R"("\ud83d\u0041")", fffd + "A"},
      {R"("\ud83d\n")", fffd + "\n"},
      {R"("\\ud83d")", "\\ud83d"},  // an escaped backslash, then letters
      {R"("\ud83d\ude00")", pair},
  };
  for (const auto& [in, want] : strings) {
    auto r = parse(in);
    ASSERT_TRUE(r.ok()) << in << ": " << r.error().message;
    EXPECT_EQ(r.value().text(), want) << in;
    EXPECT_TRUE(isJSONText(in)) << in;
  }
  // Object keys get the same replacement as string values.
  auto key = parse(R"({"\udc00":1})");
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key.value().items()[0].first, fffd);

  const std::string digits400(400, '9');
  // Every entry overflows a double. For example, 0.00000000001e320 is 1e-11 times 1e320, which is
  // 1e309, and 1.7976931348623159e308 lies past the largest double. Each must keep its text, read
  // as plus or minus HUGE_VAL, and leave the following 2 intact.
  for (const std::string& in : {std::string("1e400"), std::string("-1e400"), std::string("1E+309"), digits400,
                                "-" + digits400 + ".5", std::string("1.7976931348623159e308"),
                                std::string("0.00000000001e320")}) {
    auto r = parse("[" + in + ",2]");
    ASSERT_TRUE(r.ok()) << in << ": " << r.error().message;
    const Value& v = r.value()[0];
    EXPECT_EQ(v.kind(), Value::Kind::OutOfRange) << in;
    EXPECT_EQ(v.numberText(), in);
    EXPECT_TRUE(v.is_number());
    EXPECT_EQ(v.get<double>(), in[0] == '-' ? -HUGE_VAL : HUGE_VAL) << in;
    EXPECT_EQ(r.value()[1], 2);
    EXPECT_EQ(dump(r.value()), "[" + in + ",2]");  // written as it was read
    EXPECT_TRUE(isJSONText(in)) << in;
  }
  // What a double holds stays a double: the largest, and what rounds to it
  // or to zero.
  for (const char* in : {"1.7976931348623157e308", "1.7976931348623158e308", "1e308", "1e-400", "0e99999",
                         "0.0e400", "-0.000e1000"}) {
    // 1.7976931348623158e308 rounds down to the largest double and 1e-400 underflows to zero.
    // 0e99999 and -0.000e1000 have a zero mantissa, so their exponent does not matter. Each stays
    // a Float and equals the oracle's reading.
    auto r = parse(in);
    ASSERT_TRUE(r.ok()) << in;
    EXPECT_EQ(r.value().kind(), Value::Kind::Float) << in;
    EXPECT_EQ(r.value(), test::nlohmannReading(in)) << in;
  }
  // Numbers keep their places around one that no double holds.
  auto mixed = parse(R"({"a":[1,-2,3.5],"b":1e999,"c":{"d":18446744073709551615,"e":-1e999},"f":4})");
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(dump(mixed.value()), R"({"a":[1,-2,3.5],"b":1e999,"c":{"d":18446744073709551615,"e":-1e999},"f":4})");
  // Out-of-range values compare by their text, so 1e999 differs from 1e9999 even though both read
  // as infinity as doubles.
  EXPECT_EQ(mixed.value()["b"], Value::outOfRange("1e999"));
  EXPECT_NE(mixed.value()["b"], Value::outOfRange("1e9999"));
}

// An error names its byte offset and quotes the text as given.
TEST(JsonParseTest, ErrorsAroundRewrittenTextQuoteItAsGiven) {
  // Offsets count bytes of the input as given. In "[1e400,\n x" the x is at offset 9, and the
  // newline is quoted as <U+000A>. In "[1e400" the input ends at offset 6.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1e400 x", "invalid JSON at offset 7: syntax error while parsing array - invalid literal; last read: "
                   "'1e400 x'; expected ']'"},
      {"[1e400,\n x", "invalid JSON at offset 9: syntax error while parsing value - invalid literal; last read: "
                      "'1e400,<U+000A> x'"},
      {R"(["\ud83d\q"])", "invalid JSON at offset 9: syntax error while parsing value - invalid string: forbidden "
                         "character after backslash; last read: '\"\\ud83d\\q'"},
      {R"(["\ud83d)", "invalid JSON at offset 8: syntax error while parsing value - invalid string: missing closing "
                    "quote; last read: '\"\\ud83d'"},
      {"-1e400 x", "invalid JSON at offset 7: syntax error while parsing value - invalid literal; last read: "
                   "'-1e400 x'; expected end of input"},
      {"[1e400", "invalid JSON at offset 6: syntax error while parsing array - unexpected end of input; expected ']'"},
      {"[1e400]]", "invalid JSON at offset 7: syntax error while parsing value - unexpected ']'; expected end of input"},
  };
  // Zeros in place of a number right after another would join the two.
  for (const char* in : {"[9-1e999]", "[1.-1e999]", "[0-1e999]", "[1e5-1e999]"}) {
    // Each places a number directly before -1e999 with no separator. Both parse and isJSONText
    // must reject it.
    EXPECT_FALSE(parse(in).ok()) << in;
    EXPECT_FALSE(isJSONText(in)) << in;
  }
  for (const auto& [in, want] : cases) {
    auto r = parse(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error().message, want) << in;
    EXPECT_FALSE(isJSONText(in)) << in;
  }
}

// kMaxDepth nested arrays are accepted. One more fails at offset 1000, which is the index of the
// 1001st '['.
TEST(JsonParseTest, DepthIsBounded) {
  std::string ok(kMaxDepth, '[');
  ok.append(kMaxDepth, ']');
  EXPECT_TRUE(parse(ok).ok());

  std::string deep(kMaxDepth + 1, '[');
  deep.append(kMaxDepth + 1, ']');
  auto r = parse(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "invalid JSON at offset 1000: nesting deeper than 1000 levels");

  // Brackets inside strings do not count.
  std::string inString = "[\"" + std::string(5000, '[') + "\\\"" + "\"]";
  // 5000 brackets and an escaped quote sit inside one string, so only the final quote closes it.
  // None of the brackets count toward depth.
  EXPECT_TRUE(parse(inString).ok());

  // A huge unbalanced input fails quickly and without exhausting the stack.
  EXPECT_FALSE(parse(std::string(1000000, '{')).ok());
}

// Freeing a tree must not need memory: a tree half built when memory ran
// out is freed while std::bad_alloc unwinds, and a freshly read one may be
// dropped for the same reason.
TEST(JsonParseTest, FreeingATreeNeverAllocates) {
  // 100000 empty arrays, an object with nested members and a 1000-byte string, and kMaxDepth-1
  // nested arrays inside the outer one. The last element therefore reaches exactly kMaxDepth.
  std::string text = "[";
  for (int i = 0; i < 100000; ++i) text += i ? ",[]" : "[]";
  text += ",{\"a\":[[1,\"x\"],{\"b\":{}}],\"s\":\"" + std::string(1000, 'y') + "\"}";
  text += "," + std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth - 1, ']') + "]";
  auto r = parse(text);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // Moving the tree into an optional lets reset destroy it while the limit below is in force.
  std::optional<Value> tree(std::move(r).value());
  // With a zero-byte limit any allocation would fail, so reset succeeding shows that destruction
  // allocates nothing.
  const test::AllocationLimit none(0);
  tree.reset();
}

// 200000 elements, each holding two containers, need far more than the 1 MiB limit (1 << 20
// bytes). parse must let std::bad_alloc escape rather than turn it into an error result.
TEST(JsonParseTest, RunningOutOfMemoryMidwayThrowsBadAlloc) {
  std::string text = "[";
  for (int i = 0; i < 200000; ++i) text += i ? ",[[],{}]" : "[[],{}]";
  text += "]";
  const test::AllocationLimit small(1 << 20);
  EXPECT_THROW((void)parse(text), std::bad_alloc);
}

// One member for each read overload: text, 64-bit integer, int, boolean, double, list of text and
// optional list of text.
struct Record {
  std::string name;
  int64_t count = 0;
  int small = 0;
  bool flag = false;
  double ratio = 0;
  std::vector<std::string> tags;
  std::optional<std::vector<std::string>> maybe;
};

// name starts as "untouched" so the tests can tell a member left alone from one that was set. The
// error out-parameter receives the reader's first error.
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
  error = reader.error();
  return r;
}

// "name" wins over "NAME" because an exact match goes first, whatever the order. "Count" and
// "SMALL" are found by folding. The integer 2 reads into the double. Unknown keys ID and other are
// ignored without error, and an empty array makes maybe present but empty.
TEST(ObjectReaderTest, FillsMembersIgnoringCaseExactFirst) {
  auto v = parse(R"({"NAME":"folded","name":"exact","Count":7,"SMALL":-3,"flag":true,"ratio":2,
                    "tags":["a","b"],"maybe":[],"ID":{"x":1.0},"other":[1,2,3]})");
  ASSERT_TRUE(v.ok());
  std::optional<platform::Error> error;
  Record r = readRecord(v.value(), error);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(r.name, "exact");
  EXPECT_EQ(r.count, 7);
  EXPECT_EQ(r.small, -3);
  EXPECT_TRUE(r.flag);
  EXPECT_EQ(r.ratio, 2.0);
  EXPECT_EQ(r.tags, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(r.maybe.has_value());
  EXPECT_TRUE(r.maybe->empty());
}

// Neither key matches exactly, so the first folded match in document order wins.
TEST(ObjectReaderTest, FirstFoldedKeyWins) {
  auto v = parse(R"({"NAME":"first","Name":"second"})");
  std::optional<platform::Error> error;
  Record r = readRecord(v.value(), error);
  EXPECT_EQ(r.name, "first");
}

TEST(ObjectReaderTest, MissingAndNullLeaveMembersEmpty) {
  // A null scalar leaves name as it was, a null optional list stays absent, and a null under an
  // unknown key records nothing.
  auto v = parse(R"({"name":null,"count":null,"maybe":null,"id":null})");
  std::optional<platform::Error> error;
  Record r = readRecord(v.value(), error);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(r.name, "untouched");
  EXPECT_EQ(r.count, 0);
  EXPECT_FALSE(r.maybe.has_value());

  auto missing = parse("{}");
  r = readRecord(missing.value(), error);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(r.name, "untouched");

  // A null document reads as an empty record.
  r = readRecord(Value(), error);
  EXPECT_FALSE(error.has_value());
}

// The name error is the one kept, although count is also of the wrong type. flag is still filled.
// In tags, both the 1 and the null become "".
TEST(ObjectReaderTest, TypeErrorKeepsFillingAndKeepsTheFirst) {
  auto v = parse(R"({"name":5,"count":"x","flag":true,"tags":["a",1,null,"b"]})");
  std::optional<platform::Error> error;
  Record r = readRecord(v.value(), error);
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

TEST(ObjectReaderTest, TypeErrorMessages) {
  // In-range numbers are named from their value, so 1.0 shows as "number 1". 2147483648 and
  // -2147483649 lie just outside int. Numbers beyond a double are named as written only for
  // integer and number members; a text member reports plain "number". A bad element of tags
  // reports the element type, text, under the list's field name.
  const ErrorCase cases[] = {
      {R"({"count":1.5})", "cannot read number 1.5 into field \"Record.count\" of type integer"},
      {R"({"count":1.0})", "cannot read number 1 into field \"Record.count\" of type integer"},
      {R"({"count":18446744073709551615})",
       "cannot read number 18446744073709551615 into field \"Record.count\" of type integer"},
      {R"({"small":2147483648})", "cannot read number 2147483648 into field \"Record.small\" of type integer"},
      {R"({"small":-2147483649})", "cannot read number -2147483649 into field \"Record.small\" of type integer"},
      {R"({"flag":"yes"})", "cannot read string into field \"Record.flag\" of type boolean"},
      {R"({"ratio":[]})", "cannot read array into field \"Record.ratio\" of type number"},
      // A number beyond a double fits no member, and is named as written.
      {R"({"count":1e400})", "cannot read number 1e400 into field \"Record.count\" of type integer"},
      {R"({"small":-1e400})", "cannot read number -1e400 into field \"Record.small\" of type integer"},
      {R"({"ratio":1E+999})", "cannot read number 1E+999 into field \"Record.ratio\" of type number"},
      {R"({"name":1e400})", "cannot read number into field \"Record.name\" of type text"},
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
    readRecord(v.value(), error);
    ASSERT_TRUE(error.has_value()) << c.json;
    EXPECT_EQ(error->message, c.want);
  }
}

TEST(ObjectReaderTest, IntegerLimits) {
  // The extremes that still fit, int64 minimum and int maximum, read without error.
  auto v = parse(R"({"count":-9223372036854775808,"small":2147483647})");
  std::optional<platform::Error> error;
  Record r = readRecord(v.value(), error);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(r.count, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(r.small, 2147483647);
}

// object folds case, so "SPAN" finds "span". "nothing" finds the null "Nothing" and yields nullptr
// without error. After the array error, fail does not replace the first error.
TEST(ObjectReaderTest, NestedObjectsAndArrays) {
  auto v = parse(R"({"span":{"line":3},"list":[1],"bad":1,"Nothing":null})");
  ObjectReader r(v.value(), "Outer");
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

// Case folding covers non-ASCII letters, not only ASCII ones.
TEST(ObjectReaderTest, UnicodeCaseFolding) {
  auto v = parse("{\"\xC3\x89TAT\":\"x\"}");  // "ÉTAT"
  ObjectReader r(v.value(), "R");
  std::string s;
  r.read("\xC3\xA9tat", s);  // "état"
  EXPECT_EQ(s, "x");
}

TEST(JsonRoundTripTest, DumpParsesBack) {
  // The inputs include NUL, line-separator and surrogate-pair escapes, 9007199254740993 (2^53 + 1,
  // which no double holds exactly), the int64 minimum and the uint64 maximum. Compact and indented
  // dumps must both parse back to the same compact text.
  const char* inputs[] = {
      R"({"a":[1,2.5,0.0,1e-7,1e21,"\u0000\u2028<>&\ud83d\ude00"],"b":{"c":null,"d":[[],{}]}})",
      R"([9007199254740993,-9223372036854775808,18446744073709551615,0.1])",
  };
  for (const char* in : inputs) {
    auto v = parse(in);
    ASSERT_TRUE(v.ok()) << in;
    for (bool indented : {false, true}) {
      auto back = parse(dump(v.value(), indented));
      ASSERT_TRUE(back.ok());
      EXPECT_EQ(dump(back.value()), dump(v.value()));
    }
  }
}


}  // namespace
}  // namespace kiv::json
