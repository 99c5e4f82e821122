/*
 * Checks how event records are encoded and written: key order, escaping, the fallback line and the
 * health members.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "internal/json/reader.h"
#include "internal/lsp/logger.h"
#include "internal/lsp/server_testing.h"

namespace kiv::lsp {
namespace {

TEST(Logger, KeysAscendingOneLinePerEvent) {
  // The field keys and the added "ts" and "event" come out in one ascending order. Nested map keys
  // are sorted too, and an empty list is written as [].
  auto line = encodeEvent("2006-01-02T15:04:05Z", "file opened",
                          {{"uri", std::string("file:///a.kiv")},
                           {"version", int64_t{3}},
                           {"openDocumentCount", int64_t{1}},
                           {"flag", true},
                           {"matchedSymbols", std::vector<std::string>{}},
                           {"perFileSymbols", std::map<std::string, int64_t>{{"b", 2}, {"a", 1}}}});
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line.value(),
            R"({"event":"file opened","flag":true,"matchedSymbols":[],"openDocumentCount":1,)"
            R"("perFileSymbols":{"a":1,"b":2},"ts":"2006-01-02T15:04:05Z","uri":"file:///a.kiv","version":3})");
}

TEST(Logger, EventWritesTimestampedLines) {
  std::ostringstream out;
  Logger logger(&out);
  logger.Event("startup");
  // The line feed in the value is escaped, so two events give exactly two lines.
  logger.Event("server error", {{"error", std::string("bad\nthing")}});
  auto ls = testing::lines(out.str());
  ASSERT_EQ(ls.size(), 2u);
  auto first = json::parse(ls[0]);
  ASSERT_TRUE(first.ok());
  // An event without fields has only its "ts" and "event" members.
  EXPECT_EQ(first.value().size(), 2u);
  EXPECT_EQ(first.value()["event"], "startup");
  const std::string ts = first.value()["ts"].get<std::string>();
  EXPECT_EQ(ts.back(), 'Z');
  auto second = json::parse(ls[1]);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value()["error"], "bad\nthing");
  Logger silent(nullptr);
  silent.Event("startup");  // no stream: nothing happens
}

TEST(Logger, EncodingFailureLine) {
  // The quotes and the line feed in the error are escaped by text::quote.
  EXPECT_EQ(eventEncodingFailureLine("file opened", "bad \"value\"\n"),
            R"({"event":"file opened","logError":"bad \"value\"\n"})");
}

TEST(Logger, HealthFields) {
  // A fresh host reports zero counts, "created" and an empty last validation. After MarkShutdown,
  // running turns false and lifecycle becomes "shutdown".
  WorkspaceHost host;
  auto f = healthFields(host.Health());
  auto line = encodeEvent("t", "initialized", f);
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line.value(),
            R"({"diagnosticsCount":0,"event":"initialized","lastValidation":"","lifecycle":"created",)"
            R"("openDocumentCount":0,"running":true,"ts":"t","workspaceCount":0})");
  host.MarkShutdown();
  auto shut = healthFields(host.Health());
  EXPECT_EQ(std::get<bool>(shut.at("running")), false);
  EXPECT_EQ(std::get<std::string>(shut.at("lifecycle")), "shutdown");
}

}  // namespace
}  // namespace kiv::lsp
