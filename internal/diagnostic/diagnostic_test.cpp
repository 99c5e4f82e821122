/*
 * Tests for the diagnostic collector, its lists, the human-readable line and the JSON form. Most
 * tests fill a `Bag` through `Add`, `Error` or `Warning`, either with owned spans or with compact
 * positions whose file ids come from `addFile`. They then read the sorted result through `Items`
 * or `Take` and compare it either as key strings or as owned `Diagnostic` values. The human and
 * JSON tests are tables of single findings checked against exact output text. Reading back goes
 * through `json::parse` first and then `readDiagnostic`.
 */
#include "internal/diagnostic/diagnostic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "internal/diagnostic/read.h"
#include "internal/json/reader.h"
#include "internal/json/writer.h"

namespace kiv::diagnostic {
namespace {

// file:line:column code, for comparing orders.
std::vector<std::string> keys(const List& list) {
  // Severity and message are appended after the code so that two findings with equal sort keys
  // still give different strings, which lets the order among them be checked.
  std::vector<std::string> out;
  for (const auto& d : list) {
    out.push_back(std::string(d.Span.File) + ":" + std::to_string(d.Span.Line) + ":" +
                  std::to_string(d.Span.Column) + " " + std::string(d.Code) + " " + std::string(d.Severity) + " " +
                  std::string(d.Message));
  }
  return out;
}

// Writes through `writeList`, so an absent list comes out as `null`. The `indented` flag goes to
// the writer, which lets a test check both the compact and the indented form.
std::string listJSON(const List& list, bool indented = false) {
  json::Writer w(indented);
  writeList(w, list);
  return w.take();
}

// A bag with nothing added gives a default, absent `List`: `empty()` is true and JSON gives `null`
// rather than `[]`, whether or not the output is indented.
TEST(BagTest, EmptyBagYieldsAnAbsentList) {
  Bag bag;
  EXPECT_TRUE(bag.Items().empty());
  EXPECT_EQ(bag.size(), 0u);
  EXPECT_EQ(listJSON(bag.Items()), "null");
  EXPECT_EQ(listJSON(bag.Items(), true), "null");
}

// The order of the expected items comes from sorting, not from insertion: the empty file name of
// the `Error` sorts before `"f.kiv"`, which sorts before `"g.kiv"`. All five values of each
// finding come back unchanged.
TEST(BagTest, AddKeepsTheFiveValues) {
  Bag bag;
  bag.Add("warning", "KIV_X", "message text", Span{"f.kiv", 3, 4}, "node");
  bag.Error("KIV_E", "e", Span{});
  bag.Warning("KIV_W", "w", Span{"g.kiv", 0, 0}, "n");
  List items = bag.Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (Diagnostic{"KIV_E", "error", "e", Span{}, ""}));
  EXPECT_EQ(items[1], (Diagnostic{"KIV_X", "warning", "message text", Span{"f.kiv", 3, 4}, "node"}));
  EXPECT_EQ(items[2], (Diagnostic{"KIV_W", "warning", "w", Span{"g.kiv", 0, 0}, "n"}));
}

TEST(BagTest, ItemsSortsWithoutChangingTheBag) {
  struct Case {
    const char* name;
    std::vector<Diagnostic> added;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"files, lines and codes",
       {{"KIV_C", "error", "1", Span{"b.kiv", 1, 1}, ""},
        {"KIV_C", "error", "2", Span{"a.kiv", 9, 1}, ""},
        {"KIV_C", "error", "3", Span{"", 5, 1}, ""},
        {"KIV_X_B", "error", "4", Span{"a.kiv", 2, 1}, ""},
        {"KIV_X_A", "error", "5", Span{"a.kiv", 2, 1}, ""}},
       {":5:1 KIV_C error 3", "a.kiv:2:1 KIV_X_A error 5", "a.kiv:2:1 KIV_X_B error 4", "a.kiv:9:1 KIV_C error 2",
        "b.kiv:1:1 KIV_C error 1"}},
      {"files compare bytewise",
       {{"K", "error", "1", Span{"a.kiv2", 1, 1}, ""},
        {"K", "error", "2", Span{"a.kiv", 1, 1}, ""},
        {"K", "error", "3", Span{"B.kiv", 1, 1}, ""}},
       {"B.kiv:1:1 K error 3", "a.kiv:1:1 K error 2", "a.kiv2:1:1 K error 1"}},
      {"lines and columns compare as numbers",
       {{"K", "error", "1", Span{"f", 10, 1}, ""},
        {"K", "error", "2", Span{"f", 9, 20}, ""},
        {"K", "error", "3", Span{"f", 9, 3}, ""},
        {"K", "error", "4", Span{"f", 0, 0}, ""}},
       {"f:0:0 K error 4", "f:9:3 K error 3", "f:9:20 K error 2", "f:10:1 K error 1"}},
      {"equal keys keep insertion order; severity plays no part",
       {{"K", "warning", "first", Span{"f", 2, 2}, ""},
        {"K", "error", "second", Span{"f", 2, 2}, ""},
        {"K", "warning", "third", Span{"f", 2, 2}, "x"}},
       {"f:2:2 K warning first", "f:2:2 K error second", "f:2:2 K warning third"}},
      {"duplicates are kept",
       {{"K", "error", "same", Span{"f", 1, 1}, ""}, {"K", "error", "same", Span{"f", 1, 1}, ""}},
       {"f:1:1 K error same", "f:1:1 K error same"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bag bag;
    for (const auto& d : c.added) bag.Add(d.Severity, d.Code, d.Message, d.Span, d.Node);
    EXPECT_EQ(keys(bag.Items()), c.want);
    // A second call must give the same order, so `Items` sorts a copy and leaves the bag's
    // insertion order as it was.
    EXPECT_EQ(keys(bag.Items()), c.want);  // may be called again
    EXPECT_EQ(bag.size(), c.added.size());
  }
}

TEST(BagTest, AddingAfterItemsKeepsInsertionOrderUnderneath) {
  Bag bag;
  bag.Error("K", "late", Span{"f", 5, 1});
  List first = bag.Items();
  bag.Error("K", "early", Span{"f", 1, 1});
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(keys(bag.Items()), (std::vector<std::string>{"f:1:1 K error early", "f:5:1 K error late"}));
}

TEST(BagTest, ManyDiagnosticsSortStably) {
  Bag bag;
  for (int i = 0; i < 5000; ++i) bag.Error(i % 2 ? "B" : "A", std::to_string(i), Span{"f", 1000 - i % 1000, 1});
  List items = bag.Items();
  ASSERT_EQ(items.size(), 5000u);
  for (size_t i = 1; i < items.size(); ++i) {
    // No item may sort before its predecessor. Where two neighbours compare equal, their message
    // numbers, which are their insertion indices, must rise; this is what shows the sort is
    // stable.
    ASSERT_FALSE(lessInOrder(items[i], items[i - 1])) << i;
    if (!lessInOrder(items[i - 1], items[i])) {
      EXPECT_LT(std::stoi(std::string(items[i - 1].Message)), std::stoi(std::string(items[i].Message)));  // stable
    }
  }
}

TEST(BagTest, ListsOutliveTheirBagAndShareOneCopy) {
  List items, taken;
  {
    // The bag is destroyed at the end of this block, before the lists are read, so both lists must
    // hold their own data.
    Bag bag;
    const uint32_t f = bag.addFile("b.kiv");
    bag.Error("KIV_B", "second", Pos{f, 2, 1}, "node two");
    bag.Warning("KIV_A", "first", Pos{f, 1, 1});
    items = bag.Items();
    // `Take` empties the bag, and it is called after `Items` so that both lists can be compared
    // with the same expected result.
    taken = bag.Take();
    EXPECT_EQ(bag.size(), 0u);
    EXPECT_EQ(bag.fileName(f), "b.kiv");  // ids stay named after Take
  }
  const std::vector<Diagnostic> want = {{"KIV_A", "warning", "first", Span{"b.kiv", 1, 1}, ""},
                                        {"KIV_B", "error", "second", Span{"b.kiv", 2, 1}, "node two"}};
  EXPECT_EQ(items.owned(), want);
  EXPECT_EQ(taken.owned(), want);
  const List copy = taken;  // shares the records
  // Copying a `List` shares its records: the first byte of the code has the same address in both.
  // `errorCount` counts only the one finding with severity `"error"`.
  EXPECT_EQ(&copy[0].Code[0], &taken[0].Code[0]);
  EXPECT_EQ(copy.errorCount(), 1u);
}

TEST(HumanTest, Lines) {
  struct Case {
    const char* name;
    Diagnostic d;
    std::string want;
  };
  // The location rules these cases show are as follows. The column is printed only together with a
  // line greater than 0, even when the column is 0 (`m.kiv:3:0`). A column without a line is
  // dropped. A line without a file gives a leading `:`. No file and no line give `-`. A node is
  // appended in parentheses.
  const std::vector<Case> cases = {
      {"full location",
       {"KIV_LEX_UNEXPECTED_CHAR", "error", "unexpected character ;", Span{"model.kiv", 2, 5}, ""},
       "model.kiv:2:5 error KIV_LEX_UNEXPECTED_CHAR: unexpected character ;\n"},
      {"with node",
       {"KIV_SEM_UNDEFINED_SYMBOL", "error", "undefined", Span{"m.kiv", 1, 1}, "Order"},
       "m.kiv:1:1 error KIV_SEM_UNDEFINED_SYMBOL: undefined (Order)\n"},
      {"line without column", {"K", "warning", "m", Span{"m.kiv", 3, 0}, ""}, "m.kiv:3:0 warning K: m\n"},
      {"column without line", {"K", "error", "m", Span{"m.kiv", 0, 7}, ""}, "m.kiv error K: m\n"},
      {"line without file", {"K", "error", "m", Span{"", 4, 2}, ""}, ":4:2 error K: m\n"},
      {"nothing", {"K", "error", "m", Span{"", 0, 0}, ""}, "- error K: m\n"},
      {"nothing but a column", {"K", "error", "m", Span{"", 0, 9}, "n"}, "- error K: m (n)\n"},
      {"control characters stay on one line",
       {"K", "error", "a\nb\tc\rd\x01", Span{"f", 1, 1}, "x\ny"},
       "f:1:1 error K: a\\nb\\tc\\rd\\x01 (x\\ny)\n"},
      {"non-ASCII as is", {"K", "error", "Größe", Span{"ü.kiv", 1, 2}, "Ωmega"}, "ü.kiv:1:2 error K: Größe (Ωmega)\n"},
  };
  // Newline, tab and carriage return become `\n`, `\t` and `\r`; other control bytes become `\x`
  // with two hex digits. Bytes of non-ASCII UTF-8 text pass through unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(humanLine(c.d), c.want);
  }
}

TEST(HumanTest, WriteHumanKeepsTheGivenOrder) {
  List list = {{"K", "error", "second", Span{"b", 1, 1}, ""}, {"K", "error", "first", Span{"a", 1, 1}, ""}};
  std::ostringstream out;
  // `WriteHuman` does not sort: `b` stays before `a`. The empty braces below give a default,
  // absent `List`, which writes nothing.
  WriteHuman(out, list);
  EXPECT_EQ(out.str(), "b:1:1 error K: second\na:1:1 error K: first\n");
  std::ostringstream none;
  WriteHuman(none, {});
  EXPECT_EQ(none.str(), "");
}

TEST(JSONTest, DiagnosticRecords) {
  struct Case {
    const char* name;
    Diagnostic d;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"empty span and node", {"K", "error", "m", Span{}, ""}, R"({"code":"K","severity":"error","message":"m","span":{}})"},
      {"full",
       {"K", "warning", "m", Span{"f.kiv", 2, 3}, "n"},
       R"({"code":"K","severity":"warning","message":"m","span":{"file":"f.kiv","line":2,"column":3},"node":"n"})"},
      {"only a line", {"K", "error", "m", Span{"", 2, 0}, ""}, R"({"code":"K","severity":"error","message":"m","span":{"line":2}})"},
      {"empty texts still written", {"", "", "", Span{}, ""}, R"({"code":"","severity":"","message":"","span":{}})"},
      {"escaping",
       {"K", "error", "a<b>&\"\n", Span{"f", 1, 1}, ""},
       R"({"code":"K","severity":"error","message":"a\u003cb\u003e\u0026\"\n","span":{"file":"f","line":1,"column":1}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Writer w;
    writeDiagnostic(w, c.d);
    EXPECT_EQ(w.str(), c.want);
  }
  // A list built from an initializer list is written as a JSON array of the same records.
  EXPECT_EQ(listJSON({{"K", "error", "m", Span{}, ""}}), R"([{"code":"K","severity":"error","message":"m","span":{}}])");
}

TEST(JSONTest, ReadingBack) {
  struct Case {
    const char* name;
    std::string text;
    Diagnostic want;
    bool ok;
  };
  // Keys match regardless of case, and unknown keys are ignored; the top-level `"line"` in the
  // last case is such a key. Null or missing members leave defaults. A member of the wrong type,
  // here `"line":"two"` inside the span, makes the read fail.
  const std::vector<Case> cases = {
      {"round trip",
       R"({"code":"K","severity":"warning","message":"m","span":{"file":"f.kiv","line":2,"column":3},"node":"n"})",
       {"K", "warning", "m", Span{"f.kiv", 2, 3}, "n"},
       true},
      {"keys ignoring case, unknown keys ignored",
       R"({"Code":"K","SEVERITY":"error","Message":"m","Span":{"File":"f","LINE":4},"extra":1})",
       {"K", "error", "m", Span{"f", 4, 0}, ""},
       true},
      {"null and missing members stay empty", R"({"code":null,"span":null})", {}, true},
      {"wrong type is an error",
       R"({"code":"K","line":1,"span":{"line":"two","column":3},"node":"n"})",
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ErrorOr<json::Value> v = json::parse(c.text);
    // Every case is valid JSON, so only `readDiagnostic` decides whether a case is accepted.
    ASSERT_TRUE(v.ok());
    platform::ErrorOr<Diagnostic> d = readDiagnostic(v.value());
    ASSERT_EQ(d.ok(), c.ok);
    if (d.ok()) {
      EXPECT_EQ(d.value(), c.want);
    }
  }
}

}  // namespace
}  // namespace kiv::diagnostic
