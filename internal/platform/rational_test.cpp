#include "internal/platform/rational.h"

#include <compare>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

// The value in lowest terms, or "error: " and the message.
std::string show(std::string_view text) {
  auto r = readRational(text);
  return r.ok() ? r.value.toString() : "error: " + r.error->message;
}

Rational read(std::string_view text) {
  auto r = readRational(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.value;
}

constexpr const char* kSyntax = "error: not a number";
constexpr const char* kExponent = "error: exponent out of range";

TEST(Rational, ReadCases) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      // Bases, prefixes in either case; a leading 0 alone stays decimal.
      {"17", "17"}, {"0755", "755"}, {"0", "0"}, {"000", "0"}, {"-0", "0"}, {"+5", "5"}, {"-5", "-5"},
      {"0b101", "5"}, {"0B101", "5"}, {"0o17", "15"}, {"0O17", "15"}, {"0x1f", "31"}, {"0X1F", "31"},
      {"0xAbC", "2748"}, {"0x10", "16"}, {"-0x10", "-16"}, {"0x1e3", "483"},
      // Points in every base.
      {"2.000", "2"}, {"0.1", "1/10"}, {".5", "1/2"}, {"5.", "5"}, {"-.5", "-1/2"},
      {"0b1.1", "3/2"}, {"0o7.4", "15/2"}, {"0x.8", "1/2"}, {"0x1.8", "3/2"}, {"0x1.8e1", "6369/4096"},
      // Exponents: e is a power of ten, p of two; hex takes only p.
      {"1e3", "1000"}, {"1E-2", "1/100"}, {"1e+3", "1000"}, {"1.5e1", "15"}, {"25e-1", "5/2"},
      {"0x1.8p1", "3"}, {"0x1P-2", "1/4"}, {"0x1p+4", "16"}, {"1p3", "8"}, {"1.5P-1", "3/4"},
      {"0b1e3", "1000"}, {"0o1p3", "8"}, {"0o1E2", "100"}, {"0.001e3", "1"}, {"0e100000", "0"},
      {"1e000005", "100000"}, {"1e-0", "1"},
      // Underscores: one at a time, between digits or after a base prefix.
      {"1_000", "1000"}, {"0_5", "5"}, {"0b1_0.1_1", "11/4"}, {"0x_ff", "255"}, {"0X_F_F", "255"},
      {"0b_1", "1"}, {"0o_7", "7"}, {"1e1_0", "10000000000"},
      // Fractions.
      {"3/4", "3/4"}, {"-3/4", "-3/4"}, {"+6/8", "3/4"}, {"0/7", "0"}, {"-0/7", "0"}, {"10/5", "2"},
      {"007/010", "7/10"},
      // Not numbers.
      {"", kSyntax}, {".", kSyntax}, {"+", kSyntax}, {"-", kSyntax}, {"0x", kSyntax}, {"0B", kSyntax},
      {"0o", kSyntax}, {"0x.", kSyntax}, {"0xp1", kSyntax}, {"0x.p1", kSyntax}, {"1e", kSyntax},
      {"1e+", kSyntax}, {"1p", kSyntax}, {"0x1p", kSyntax}, {"0.5e", kSyntax}, {"_1", kSyntax},
      {"1_", kSyntax}, {"1__0", kSyntax}, {"1_.5", kSyntax}, {"1._5", kSyntax}, {"._5", kSyntax},
      {"0x__1", kSyntax}, {"0x_", kSyntax}, {"0x_.8", kSyntax}, {"_0x1", kSyntax}, {"0_x1", kSyntax},
      {"0b2", kSyntax}, {"0o8", kSyntax}, {"0xg", kSyntax}, {"00x1", kSyntax}, {"0x-1", kSyntax},
      {"1.2.3", kSyntax}, {"1..2", kSyntax}, {"1e5.0", kSyntax}, {"1e1e1", kSyntax}, {"1e_5", kSyntax},
      {"1e5_", kSyntax}, {"1e+_5", kSyntax}, {"1e1__0", kSyntax}, {"1e1.5", kSyntax}, {" 1", kSyntax},
      {"1 ", kSyntax}, {"++1", kSyntax}, {"+-1", kSyntax}, {"--1", kSyntax}, {"1f", kSyntax},
      {"inf", kSyntax}, {"NaN", kSyntax}, {"\xd9\xa1", kSyntax},
      {"1/", kSyntax}, {"/2", kSyntax}, {"/", kSyntax}, {"1/-2", kSyntax}, {"1/+2", kSyntax},
      {"1.5/2", kSyntax}, {"0x1/2", kSyntax}, {"1_0/3", kSyntax}, {"1/2/3", kSyntax}, {"1e2/3", kSyntax},
      {"1 /2", kSyntax}, {"1/0", "error: zero denominator"}, {"-0/000", "error: zero denominator"},
      // The exponent limit, in both signs, for e and for p.
      {"1e100001", kExponent}, {"1e-100001", kExponent}, {"0x1p100001", kExponent},
      {"0x1p-100001", kExponent}, {"1p100001", kExponent}, {"1P-100001", kExponent},
      {"1e999999999", kExponent}, {"1e99999999999999999999999999999", kExponent},
      {"0e100001", kExponent}, {"1e100_001", kExponent}, {"1e0000100001", kExponent},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(c.text), c.want) << "text: " << c.text;
    auto r = readRational(c.text);
    if (r.ok()) {
      EXPECT_EQ(r.value.isInteger(), c.want.find('/') == std::string::npos) << c.text;
    }
  }
  // A text that is cut by a NUL byte is not a number either.
  EXPECT_EQ(show(std::string_view("1\0" "2", 3)), kSyntax);
}

TEST(Rational, ExponentLimitIsInclusive) {
  const std::string tenToThe = "1" + std::string(100000, '0');
  const std::string twoToThe = "0b1" + std::string(100000, '0');
  const std::string tenthsToThe = "0." + std::string(99999, '0') + "1";
  struct Case {
    std::string text;
    std::string same;
  };
  const std::vector<Case> cases = {
      {"1e100000", tenToThe},        {"1E+100000", tenToThe},      {"0x1p100000", twoToThe},
      {"0o1P100000", twoToThe},      {"1e-100000", tenthsToThe},   {"1e-100000", "1/" + tenToThe},
      {"0x1p-100000", "0b0." + std::string(99999, '0') + "1"},
      {"0.001e100000", "1" + std::string(99997, '0')},
  };
  for (const auto& c : cases) {
    auto a = readRational(c.text);
    auto b = readRational(c.same);
    ASSERT_TRUE(a.ok()) << c.text;
    ASSERT_TRUE(b.ok()) << c.same.substr(0, 20);
    EXPECT_EQ(a.value, b.value) << c.text;
  }
}

TEST(Rational, LongExponentsAreScannedNotParsed) {
  const std::string zeros(1'000'000, '0');
  // Leading zeros do not count: this is 1e5.
  EXPECT_EQ(show("1e" + zeros + "5"), "100000");
  EXPECT_EQ(show("1e-" + zeros + "1"), "1/10");
  EXPECT_EQ(show("1e1" + zeros), kExponent);
  EXPECT_EQ(show("0x1p-" + std::string(1'000'000, '9')), kExponent);
  EXPECT_EQ(show("1e" + std::string(1'000'000, '9') + "x"), kSyntax);
}

TEST(Rational, LongMantissasAreExact) {
  const std::string ones(20000, '1');
  EXPECT_EQ(read(ones + "e-20000"), read(ones + "/1" + std::string(20000, '0')));
  EXPECT_EQ(read("0." + std::string(29999, '0') + "1"), read("1e-30000"));
  EXPECT_LT(read("0." + std::string(20000, '3')), read("1/3"));
  EXPECT_GT(read("0." + std::string(20000, '3') + "4"), read("1/3"));
  EXPECT_TRUE(read("0x" + std::string(20000, 'f') + ".0p8").isInteger());
}

TEST(Rational, CompareExactly) {
  struct Case {
    std::string a;
    std::string b;
    std::strong_ordering want;
  };
  const std::vector<Case> cases = {
      {"0.1", "1/3", std::strong_ordering::less},
      {"2.000", "2", std::strong_ordering::equal},
      {"0x10", "16", std::strong_ordering::equal},
      {"0b1.1", "3/2", std::strong_ordering::equal},
      {"1e-2", "0.01", std::strong_ordering::equal},
      {"0", "-0", std::strong_ordering::equal},
      {"0.3333", "1/3", std::strong_ordering::less},
      {"0.3334", "1/3", std::strong_ordering::greater},
      {"-1", "-0.5", std::strong_ordering::less},
      {"-1/3", "-0.3333", std::strong_ordering::less},
      // The double nearest to 0.1 is not 0.1.
      {"0.1", "0.1000000000000000055511151231257827021181583404541015625", std::strong_ordering::less},
      {"0x1.999999999999ap-4", "0.1000000000000000055511151231257827021181583404541015625",
       std::strong_ordering::equal},
      {"1e100000", "1e99999", std::strong_ordering::greater},
      {"-1e-100000", "0", std::strong_ordering::less},
  };
  for (const auto& c : cases) {
    const Rational a = read(c.a);
    const Rational b = read(c.b);
    EXPECT_EQ(a <=> b, c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(b <=> a, 0 <=> (a <=> b)) << c.a << " vs " << c.b;
    EXPECT_EQ(a == b, c.want == std::strong_ordering::equal) << c.a << " vs " << c.b;
  }
}

TEST(Rational, IntegersSignsAndCopies) {
  struct Case {
    std::string text;
    bool integer;
    int sign;
  };
  const std::vector<Case> cases = {
      {"2.000", true, 1}, {"0x10", true, 1},  {"2.5", false, 1},  {"4/2", true, 1},
      {"1e-1", false, 1}, {"10e-1", true, 1}, {"0", true, 0},     {"-3", true, -1},
      {"0x0.8", false, 1}, {"1p-1", false, 1}, {"-1p1", true, -1}, {"-0.0e5", true, 0},
  };
  for (const auto& c : cases) {
    const Rational r = read(c.text);
    EXPECT_EQ(r.isInteger(), c.integer) << c.text;
    EXPECT_EQ(r.sign(), c.sign) << c.text;
  }

  EXPECT_EQ(Rational(), read("0"));
  EXPECT_EQ(Rational(-7), read("-7"));
  const auto minimum = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(Rational(minimum), read("-9223372036854775808"));
  EXPECT_LT(Rational(minimum), Rational(minimum + 1));

  Rational a = read("3/4");
  Rational b = a;
  a = read("1/4");
  EXPECT_EQ(b.toString(), "3/4");
  EXPECT_EQ(a.toString(), "1/4");
  Rational c = std::move(b);
  EXPECT_EQ(c.toString(), "3/4");
}

}  // namespace
}  // namespace kiv::platform
