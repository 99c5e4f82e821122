/*
 * Table tests for parseInt64, checking each error message, and for readInt64, which only tells
 * whether a value came back.
 */
#include "internal/platform/decimal.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

TEST(ParseInt64, Cases) {
  struct Case {
    std::string text;
    int64_t value;
    std::string error;  // empty when the text reads
  };
  // Covers both limits, a sign alone, leading zeros, and texts other readers may accept (white
  // space, a fraction, hex, an exponent); a long run of digits followed by a letter must report
  // the syntax error, not the range one.
  const std::vector<Case> cases = {
      {"0", 0, ""},
      {"7", 7, ""},
      {"+7", 7, ""},
      {"-7", -7, ""},
      {"007", 7, ""},
      {"-0", 0, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"9223372036854775808", 0, "value out of range"},
      {"-9223372036854775809", 0, "value out of range"},
      {"99999999999999999999999", 0, "value out of range"},
      {"99999999999999999999999x", 0, "invalid syntax"},
      {"", 0, "invalid syntax"},
      {"+", 0, "invalid syntax"},
      {"-", 0, "invalid syntax"},
      {"--1", 0, "invalid syntax"},
      {"1.5", 0, "invalid syntax"},
      {" 1", 0, "invalid syntax"},
      {"1 ", 0, "invalid syntax"},
      {"0x10", 0, "invalid syntax"},
      {"1e3", 0, "invalid syntax"},
      {"\xd9\xa3", 0, "invalid syntax"},  // a digit of another script
  };
  for (const auto& c : cases) {
    auto r = parseInt64(c.text);
    if (c.error.empty()) {
      // ASSERT ends the case before value() is asked of a failed result; the streamed error() is
      // evaluated only when the assertion fails, when it is valid.
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
      EXPECT_EQ(r.value(), c.value) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

TEST(Int64, Table) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::string text;
    std::optional<int64_t> want;
  };
  // Runs the same kinds of text through readInt64 and adds an underscore separator, long runs of
  // leading zeros and an embedded NUL, which must not read as 1.
  const std::vector<Case> cases = {
      {"0", 0},
      {"7", 7},
      {"+3", 3},
      {"-3", -3},
      {"03", 3},
      {"-0", 0},
      {"000000000000000000000000000042", 42},
      {"9223372036854775807", kMax},
      {"+9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1_000", std::nullopt},
      {"3.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"12a", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
      {"\xd9\xa3", std::nullopt},  // a digit of another script
  };
  // The quotes keep leading and trailing spaces visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(readInt64(c.text), c.want) << "\"" << c.text << "\"";
}

}  // namespace
}  // namespace kiv::platform
