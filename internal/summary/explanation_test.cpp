/*
 * Checks the sentence format of explainDiagnostic, the severity phrases, record order and JSON
 * layout, and the readings, results and error messages of decodeDiagnostics.
 */
#include "internal/summary/explanation.h"

#include <gtest/gtest.h>

#include "internal/json/writer.h"

namespace kiv::summary {
namespace {

TEST(ExplainDiagnostic, Sentences) {
  struct Case {
    diagnostic::Diagnostic d;
    std::string want;
  };
  const Case cases[] = {
      {{"KIV_SEM_UNDEFINED_SYMBOL", "error", "undefined shape", diagnostic::Span{"m.kiv", 3, 5}, "Order"},
       "error KIV_SEM_UNDEFINED_SYMBOL prevents the KIV model from compiling at m.kiv:3:5: undefined shape. "
       "The diagnostic is associated with \"Order\"."},
      {{"KIV_X", "warning", "unused dependency", diagnostic::Span{"", 4, 2}, ""},
       "warning KIV_X identifies a model issue that should be reviewed at the supplied KIV source: unused dependency."},
      {{"C", "warning", "m", diagnostic::Span{"m.kiv", 0, 7}, ""},
       "warning C identifies a model issue that should be reviewed at m.kiv: m."},
      {{"C", "error", "m", diagnostic::Span{"m.kiv", 4, 0}, ""}, "error C prevents the KIV model from compiling at m.kiv:4:0: m."},
      {{"C", "error", "ends in a point.", diagnostic::Span{"m.kiv", -1, 3}, ""},
       "error C prevents the KIV model from compiling at m.kiv: ends in a point.."},
      {{"C", "", "m", diagnostic::Span{}, ""}, " C provides compiler information at the supplied KIV source: m."},
      {{"C", "info", "m", diagnostic::Span{}, "a\"b\nc\\"},
       "info C provides compiler information at the supplied KIV source: m. "
       "The diagnostic is associated with \"a\\\"b\\nc\\\\\"."},
      {{"C", "error", "m", diagnostic::Span{}, "Bestellung\xC3\xA4"},
       "error C prevents the KIV model from compiling at the supplied KIV source: m. "
       "The diagnostic is associated with \"Bestellung\xC3\xA4\"."},
  };
  for (const auto& c : cases) EXPECT_EQ(explainDiagnostic(c.d), c.want);
}

TEST(SeverityAction, ExactComparison) {
  EXPECT_EQ(severityAction("error"), "prevents the KIV model from compiling");
  EXPECT_EQ(severityAction("warning"), "identifies a model issue that should be reviewed");
  // Case matters: "Error" is not "error".
  EXPECT_EQ(severityAction("Error"), "provides compiler information");
  EXPECT_EQ(severityAction(""), "provides compiler information");
}

TEST(ExplainDiagnostics, RecordsInOrderAndJSON) {
  // B is listed before A, and the records keep that order: no sorting by code or severity.
  diagnostic::List list{{"B", "warning", "second", diagnostic::Span{"b.kiv", 1, 1}, ""}, {"A", "error", "first", diagnostic::Span{}, "n"}};
  auto got = explainDiagnostics(list);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Code, "B");
  EXPECT_EQ(got[1].Code, "A");
  json::Writer w;
  writeExplanation(w, got[1]);
  // An empty Span is written as {}. Node "n" is present, and the quotes inside the explanation are
  // JSON-escaped.
  EXPECT_EQ(w.str(),
            R"({"code":"A","severity":"error","span":{},"node":"n","message":"first","explanation":)"
            R"("error A prevents the KIV model from compiling at the supplied KIV source: first. )"
            R"(The diagnostic is associated with \"n\"."})");
  // An empty list gives an empty result.
  EXPECT_TRUE(explainDiagnostics(diagnostic::List{}).empty());
}

TEST(DecodeDiagnostics, Readings) {
  const std::string list =
      R"([{"code":"B","severity":"warning","message":"w","span":{"file":"b.kiv","line":2,"column":1}},)"
      R"({"code":"A","severity":"error","message":"e","span":{},"node":"x"}])";
  auto got = decodeDiagnostics(list);
  ASSERT_TRUE(got.ok()) << got.error().message;
  ASSERT_TRUE(got.value().has_value());
  ASSERT_EQ(got.value()->size(), 2u);
  EXPECT_EQ((*got.value())[0], (diagnostic::Diagnostic{"B", "warning", "w", diagnostic::Span{"b.kiv", 2, 1}, ""}));
  EXPECT_EQ((*got.value())[1], (diagnostic::Diagnostic{"A", "error", "e", diagnostic::Span{}, "x"}));

  // The other members are ignored, and the test expects the capitalized "Diagnostics" key to be
  // read like "diagnostics", giving the same list.
  auto envelope = decodeDiagnostics(R"({"ok":false,"Diagnostics":)" + list + R"(,"diagnosticCount":2})");
  ASSERT_TRUE(envelope.ok());
  EXPECT_EQ(envelope.value(), got.value());

  // null returns from the list reading; {} and an object without the member have no member; a null
  // member counts as absent.
  for (const char* text : {"null", "{}", R"({"diagnostics":null})", R"({"version":{"language":"1.1"}})"}) {
    auto r = decodeDiagnostics(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().message;
    EXPECT_FALSE(r.value().has_value()) << text;
  }
  // [] is present but empty, unlike null.
  auto empty = decodeDiagnostics("[]");
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(empty.value().has_value());
  EXPECT_TRUE(empty.value()->empty());
}

TEST(DecodeDiagnostics, Failures) {
  // Empty, truncated and non-JSON text fail in parsing. A string or number fails both readings.
  // The other cases have a member of the wrong type, a field of the wrong type inside a record, or
  // an element that is not an object.
  for (const char* text : {"", "[", "nope", "\"text\"", "42", R"({"diagnostics":"x"})", R"({"diagnostics":{}})",
                           R"([{"code":"A"},{"code":"B","span":{"line":"2"}}])", R"([1])"}) {
    auto r = decodeDiagnostics(text);
    EXPECT_FALSE(r.ok()) << text;
    if (!r.ok()) {
      EXPECT_FALSE(r.error().message.empty());
    }
  }
}

// The message of the second reading names the member once, and the
// document when it is no object at all.
TEST(DecodeDiagnostics, FailureMessages) {
  // A member of the wrong type is named once, as field "diagnostics". A document that is not an
  // object is named "diagnostics document". A record's field error names its nested path,
  // "Span.line".
  const std::pair<const char*, const char*> cases[] = {
      {R"({"diagnostics": 5})", R"(cannot read number into field "diagnostics" of type array)"},
      {"42", "cannot read number into diagnostics document of type object"},
      {R"({"diagnostics":[{"span":{"line":"2"}}]})",
       R"(cannot read string into field "Span.line" of type integer)"},
  };
  for (const auto& [text, message] : cases) {
    auto r = decodeDiagnostics(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
}

TEST(DecodeDiagnostics, DeepNestingIsAnErrorNotACrash) {
  // 100000 open brackets with no close must fail cleanly.
  std::string deep(100000, '[');
  EXPECT_FALSE(decodeDiagnostics(deep).ok());
  // 50000 balanced pairs form valid nesting; the call must return an error, whichever step rejects
  // it, without crashing.
  std::string nested = std::string(50000, '[') + std::string(50000, ']');
  EXPECT_FALSE(decodeDiagnostics(nested).ok());
}

}  // namespace
}  // namespace kiv::summary
