/*
 * Tests readFloat64 on accepted texts, compared bit for bit so the sign of zero counts, on
 * rejected texts with their exact message, and on texts whose written exponent is far from the
 * value's own magnitude.
 */
#include "internal/platform/float_text.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Exact comparison: the same bits, so -0 differs from 0; any NaN matches NaN.
void expectSame(double got, double want, const std::string& text) {
  // NaN is unequal even to itself, so it is checked by kind rather than by bits.
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << text;
    return;
  }
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
      << text << ": got " << got << ", want " << want;
}

// Covers decimal and hex forms, underscores, the words, the edges of the range, underflow to
// signed zero and rounding decided far down the text, as 9007199254740993.0000000000000000001
// going up to 9007199254740994; 0755 reads as decimal, not octal.
TEST(Float64, AcceptedTexts) {
  struct Case {
    std::string text;
    double want;
  };
  const std::vector<Case> cases = {
      {"0", 0.0}, {"-0", -0.0}, {"+0.0", 0.0}, {"+1", 1.0}, {"-1", -1.0}, {"0755", 755.0},
      {"1e-7", 1e-7}, {"1E5", 1e5}, {"1e+5", 1e5}, {"0.1", 0.1}, {".5", 0.5}, {"5.", 5.0}, {"-.25", -0.25},
      {"1_000.5", 1000.5}, {"1e1_0", 1e10}, {"0.75", 0.75},
      {"0x1p-2", 0.25}, {"0X1P0", 1.0}, {"0x1.8p1", 3.0}, {"0x.8p1", 1.0}, {"0x_1p0", 1.0},
      {"-0x1_0p0", -16.0}, {"0xAbCp0", 2748.0}, {"0x1.999999999999ap-4", 0.1},
      {"inf", kInf}, {"INF", kInf}, {"+Inf", kInf}, {"-inf", -kInf}, {"Infinity", kInf},
      {"-Infinity", -kInf}, {"iNfInItY", kInf},
      {"NaN", std::nan("")}, {"nan", std::nan("")}, {"NAN", std::nan("")},
      // At the edges of the range.
      {"1.7976931348623157e308", kMax}, {"1.7976931348623158e308", kMax}, {"0x1.fffffffffffffp1023", kMax},
      {"-1.7976931348623157e308", -kMax},
      {"4.9406564584124654e-324", kTiny}, {"2.4703282292062328e-324", kTiny}, {"0x1p-1074", kTiny},
      {"0x1.8p-1075", kTiny}, {"1e-320", 1e-320}, {"2.2250738585072014e-308", 2.2250738585072014e-308},
      // Underflow is zero of the same sign, not an error.
      {"1e-400", 0.0}, {"-1e-400", -0.0}, {"2.4703282292062327e-324", 0.0}, {"0x1p-1075", 0.0},
      {"0x1p-1200", 0.0}, {"1e-99999999999999999999", 0.0}, {"-0x1p-99999999999999999999", -0.0},
      {"0e999999999999999999999", 0.0}, {"-0x0p99999", -0.0},
      // Many digits; rounding looks at all of them.
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"9007199254740993", 9007199254740992.0}, {"9007199254740993.0000000000000000001", 9007199254740994.0},
      {"0x1.00000000000008p0", 1.0}, {"0x1.000000000000080000000001p0", 1.0000000000000002},
  };
  // ASSERT stops at the first unreadable text, so value() is never asked of a failed result.
  for (const auto& c : cases) {
    auto r = readFloat64(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
    expectSame(r.value(), c.want, c.text);
  }
}

// Each rejection must carry the exact message, separating syntax failures from values too large
// for a double.
TEST(Float64, RejectedTexts) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string syntax = "not a number";
  const std::string range = "value out of range";
  const std::vector<Case> cases = {
      {"-nan", syntax}, {"+NaN", syntax}, {"nan(1)", syntax}, {"infinit", syntax}, {"infinityy", syntax},
      {"in", syntax}, {"-", syntax}, {"+", syntax}, {"", syntax}, {".", syntax}, {"e5", syntax},
      {"1e", syntax}, {"1e+", syntax}, {"_1", syntax}, {"1_", syntax}, {"1__0", syntax}, {"1_.5", syntax},
      {"1._5", syntax}, {"1e_5", syntax}, {"0x1.8", syntax}, {"0x1", syntax}, {"0x", syntax}, {"0xp1", syntax},
      {"0x1.8e1", syntax}, {"0x1p1_", syntax}, {"0x__1p0", syntax}, {"0b1", syntax}, {"0o7", syntax},
      {"1p3", syntax}, {"3/4", syntax}, {" 1", syntax}, {"1 ", syntax}, {"1,5", syntax}, {"1.5f", syntax},
      {"1e5.5", syntax}, {"--1", syntax}, {"+-1", syntax}, {"\xd9\xa1", syntax}, {"0x1p", syntax},
      {"1e400", range}, {"-1e400", range}, {"1.7976931348623159e308", range}, {"0x1p1024", range},
      {"-0x1p1024", range}, {"0x1.fffffffffffff8p1023", range}, {"1e99999999999999999999", range},
  };
  for (const auto& c : cases) {
    auto r = readFloat64(c.text);
    // The streamed r.value() is evaluated only when the assertion fails, that is when the result
    // holds a value.
    ASSERT_FALSE(r.ok()) << c.text << " read as " << r.value();
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
  // An embedded NUL must not end the text early and let 1 be read.
  EXPECT_FALSE(readFloat64(std::string_view("1\0", 2)).ok());
}

TEST(Float64, WrittenExponentIsNotTheMagnitude) {
  // Zeros around the digits shift the written exponent far from the
  // value's own; the result depends on the value only.
  struct Case {
    std::string text;
    double want;
  };
  const std::string zeros(400000, '0');
  // In the first case the 1 sits 400001 places after the point, so e400001 brings it back to 1.0;
  // in the hex cases each zero counts four bits of exponent.
  const std::vector<Case> cases = {
      {"0." + zeros + "1e400001", 1.0},
      {"1" + zeros + "e-400000", 1.0},
      {"-0.0" + zeros + "15e400002", -1.5},
      {"0x0." + zeros + "1p1600005", 2.0},
      {"0x1" + zeros + "p-1600000", 1.0},
      {"1" + zeros + "e-399700", 1e300},
      {"0." + zeros + "1e400310", kInf},
      {"1e" + std::string(1'000'000, '0') + "7", 1e7},
  };
  for (const auto& c : cases) {
    auto r = readFloat64(c.text);
    // An infinite want marks a text too large for a double, which must fail instead of giving a
    // value.
    if (std::isinf(c.want)) {
      EXPECT_FALSE(r.ok());
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text.size();
    // Only the first 20 characters go into a failure message, since the texts run to hundreds of
    // thousands of characters.
    expectSame(r.value(), c.want, c.text.substr(0, 20));
  }
}

}  // namespace
}  // namespace kiv::platform
