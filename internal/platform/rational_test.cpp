/*
 * Checks readRational and the ordering of Rational: fixed texts with their lowest-terms strings or
 * errors, the inclusive exponent limit, long exponents and mantissas, comparisons, integer and
 * sign queries, and the log2(10) bounds. A last test generates several hundred texts and holds
 * each result, and the ordering of every pair, against test::readExactRational, a plain reading
 * into mpq_class, with GMP's cmp as the reference.
 */
#include "internal/platform/rational.h"

#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/exact_rational.h"

namespace kiv::platform {
namespace {

// The value in lowest terms, or "error: " and the message.
std::string show(std::string_view text) {
  // Values and errors fold into one string, so a table can name either outcome; an error message
  // gets the "error: " prefix that kSyntax and kExponent carry.
  auto r = readRational(text);
  return r.ok() ? r.value().toString() : "error: " + r.error().message;
}

// For texts that must read; a failure names the text.
Rational read(std::string_view text) {
  auto r = readRational(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.value();
}

constexpr const char* kSyntax = "error: not a number";
constexpr const char* kExponent = "error: exponent out of range";

TEST(Rational, ReadCases) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Each want is what toString prints. Hex takes e as a digit: 0x1.8e1 is 0x18e1 over 16^3, that
  // is 6369/4096, and 0x1e3 is 1·256 + 14·16 + 3 = 483.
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
      // toString writes a slash only for a value that is not an integer, so the wanted string also
      // tells whether isInteger must hold.
      EXPECT_EQ(r.value().isInteger(), c.want.find('/') == std::string::npos) << c.text;
    }
  }
  // A text that is cut by a NUL byte is not a number either.
  EXPECT_EQ(show(std::string_view("1\0" "2", 3)), kSyntax);
}

TEST(Rational, ExponentLimitIsInclusive) {
  // 10^100000 written out: an exponent at the limit itself is accepted and equals its positional
  // form. twoToThe is 2^100000 in binary, and tenthsToThe has its 1 in the 100000th place after
  // the point, so it is 10^-100000.
  const std::string tenToThe = "1" + std::string(100000, '0');
  const std::string twoToThe = "0b1" + std::string(100000, '0');
  const std::string tenthsToThe = "0." + std::string(99999, '0') + "1";
  struct Case {
    std::string text;
    std::string same;
  };
  // 0.001e100000 is 10^(100000 - 3), a 1 and 99997 zeros; 0x1p-100000 has its 1 in the 100000th
  // binary place.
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
    // Only the first 20 characters of a long positional text go into the message.
    ASSERT_TRUE(b.ok()) << c.same.substr(0, 20);
    EXPECT_EQ(a.value(), b.value()) << c.text;
  }
}

TEST(Rational, LongExponentsAreScannedNotParsed) {
  // Exponents a million digits long: only their value counts against the limit, so leading zeros
  // are free, while a long run of significant digits is out of range.
  const std::string zeros(1'000'000, '0');
  // Leading zeros do not count: this is 1e5.
  EXPECT_EQ(show("1e" + zeros + "5"), "100000");
  EXPECT_EQ(show("1e-" + zeros + "1"), "1/10");
  // A 1 followed by a million zeros is far above 100000.
  EXPECT_EQ(show("1e1" + zeros), kExponent);
  EXPECT_EQ(show("0x1p-" + std::string(1'000'000, '9')), kExponent);
  // The stray x makes this a syntax error rather than a range error, so the text is checked to its
  // end even past a huge exponent.
  EXPECT_EQ(show("1e" + std::string(1'000'000, '9') + "x"), kSyntax);
}

TEST(Rational, LongMantissasAreExact) {
  const std::string ones(20000, '1');
  // 20000 ones times 10^-20000 against the same digits over 1 and 20000 zeros: the two must be
  // equal exactly once reduced.
  EXPECT_EQ(read(ones + "e-20000"), read(ones + "/1" + std::string(20000, '0')));
  EXPECT_EQ(read("0." + std::string(29999, '0') + "1"), read("1e-30000"));
  // Twenty thousand threes fall short of 1/3 by 1/(3·10^20000), a gap no floating type could show;
  // appending a 4 passes 1/3.
  EXPECT_LT(read("0." + std::string(20000, '3')), read("1/3"));
  EXPECT_GT(read("0." + std::string(20000, '3') + "4"), read("1/3"));
  // 20000 hex digits scaled by 2^8 with a zero fraction remain an integer.
  EXPECT_TRUE(read("0x" + std::string(20000, 'f') + ".0p8").isInteger());
}

TEST(Rational, CompareExactly) {
  struct Case {
    std::string a;
    std::string b;
    std::strong_ordering want;
  };
  // 0x1.999999999999ap-4 is the long decimal exactly, so the two are equal while 0.1 stays below
  // it; the last two cases sit at the exponent limit.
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
    // The reverse comparison must give the opposite ordering: 0 <=> less is greater, and equal
    // stays equal.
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
  // -0.0e5 is zero, with sign 0 and an integer; 10e-1 is 1 and 4/2 is 2, integers though written
  // with a negative exponent or a slash.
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
  // The most negative int64_t, whose magnitude 2^63 is above the type's maximum, must still equal
  // its text and order below its successor.
  EXPECT_EQ(Rational(minimum), read("-9223372036854775808"));
  EXPECT_LT(Rational(minimum), Rational(minimum + 1));

  // A copy keeps its own value after the source is reassigned, and a moved-to value keeps what was
  // moved.
  Rational a = read("3/4");
  Rational b = a;
  a = read("1/4");
  EXPECT_EQ(b.toString(), "3/4");
  EXPECT_EQ(a.toString(), "1/4");
  Rational c = std::move(b);
  EXPECT_EQ(c.toString(), "3/4");
}

TEST(Rational, Log2TenBoundsHold) {
  // n/d < log2(10) exactly when 2^n < 10^d.
  const auto twoToThe = [](std::int64_t n) {
    mpz_class p;
    // Exact powers with millions of bits; n is a few million, so it fits in unsigned long.
    mpz_ui_pow_ui(p.get_mpz_t(), 2, static_cast<unsigned long>(n));
    return p;
  };
  const auto tenToThe = [](std::int64_t n) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n));
    return p;
  };
  // 2^6107016 < 10^1838395 puts 6107016/1838395 below log2(10); the next line puts the other
  // fraction above it.
  EXPECT_LT(twoToThe(detail::kLog2TenBelow.num), tenToThe(detail::kLog2TenBelow.den));
  EXPECT_GT(twoToThe(detail::kLog2TenAbove.num), tenToThe(detail::kLog2TenAbove.den));

  // The sign of x·log2(10) + y, up to the sums that fall between the bounds.
  constexpr std::int64_t kLimit = std::int64_t{1} << 35;
  struct Case {
    std::int64_t x;
    std::int64_t y;
    std::optional<int> want;
  };
  // 3·log2(10) is about 9.966, so adding -9 is positive and -10 negative; 30103·log2(10) is about
  // 100000.0014, just over 100000. At each bound the exact inequality decides; the mediant lies
  // between the bounds, so neither settles it. An operand beyond 2^35 gives nothing, except when x
  // is 0 and y alone gives the sign.
  const std::vector<Case> cases = {
      {0, 0, 0}, {0, 7, 1}, {0, -7, -1}, {3, -9, 1}, {3, -10, -1}, {-3, 10, 1}, {-3, 9, -1},
      {30103, -100000, 1}, {30102, -100000, -1}, {-30103, 100000, -1},
      // Right at a bound, on either side of log2(10).
      {1838395, -6107016, 1}, {-1838395, 6107016, -1}, {1936274, -6432163, -1}, {-1936274, 6432163, 1},
      // Their mediant lies between the bounds, closer to log2(10) than they tell.
      {1838395 + 1936274, -(6107016 + 6432163), std::nullopt},
      {kLimit, 0, 1}, {kLimit + 1, 0, std::nullopt}, {1, -kLimit - 1, std::nullopt}, {0, kLimit * 4, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::signOfLog2TenSum(c.x, c.y), c.want) << c.x << " " << c.y;
}

// Texts of every form: bases and prefixes in both cases, signs, points,
// leading and trailing zeros, underscores, exponents of both kinds and
// signs (near the limit too), fractions. Digits are mostly 0 and 1 and the
// exponents few, so that many values meet at the same magnitude or are
// equal.
std::vector<std::string> generatedTexts(std::size_t count) {
  // A fixed seed keeps the texts, and so any failure, the same from run to run.
  std::mt19937 random(20240611);
  // pick(n) is uniform over 0 to n-1; chance(p) holds about p times in a hundred.
  const auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const auto chance = [&](int percent) { return static_cast<int>(pick(100)) < percent; };
  // 2^100000 lies between 10^30102 and 10^30103.
  const std::vector<std::int64_t> exponents = {0, 1, 2, 3, 4, 7, 10, 20, 33, 30102, 30103, 99990, 99995, 100000};
  std::vector<std::string> out;
  while (out.size() < count) {
    std::string text = chance(15) ? "-" : chance(10) ? "+" : "";
    if (chance(8)) {
      // Numbers are below 1000 one time in three and below 20 otherwise, so equal fractions recur.
      const auto number = [&] { return std::to_string(pick(3) == 0 ? pick(1000) : pick(20)); };
      std::string denominator = number();
      // A zero denominator becomes 1 so every generated fraction reads; the optional 00 only adds
      // leading zeros.
      if (denominator == "0") denominator = "1";
      out.push_back(text + number() + "/" + (chance(20) ? "00" : "") + denominator);
      continue;
    }
    // Decimal is drawn three times in six.
    static const int kBases[] = {10, 10, 10, 2, 8, 16};
    const int base = kBases[pick(6)];
    if (base == 2) text += chance(50) ? "0b" : "0B";
    if (base == 8) text += chance(50) ? "0o" : "0O";
    if (base == 16) text += chance(50) ? "0x" : "0X";
    const auto digit = [&] {
      // The first base characters are that base's digits; for hex all 22, in both cases, may be
      // drawn.
      static const char kHex[] = "0123456789abcdefABCDEF";
      if (chance(45)) return '0';
      if (chance(50)) return '1';
      const std::size_t n = base == 16 ? 22 : static_cast<std::size_t>(base);
      return kHex[pick(n)];
    };
    // Underscores go only between digits (and after a prefix).
    const auto digits = [&](std::size_t n, bool afterPrefix) {
      std::string d;
      for (std::size_t i = 0; i < n; ++i) {
        // An underscore comes only before a digit that has one before it, or right after a prefix,
        // so none is doubled, leading or trailing.
        if ((i > 0 || afterPrefix) && chance(10)) d.push_back('_');
        d.push_back(digit());
      }
      return d;
    };
    const std::size_t whole = pick(5);
    const std::size_t fraction = chance(40) ? pick(5) : 0;
    // At least one digit when both parts are empty; an underscore follows a prefix only when whole
    // digits do, so 0x_.8 is never made.
    text += digits(whole == 0 && fraction == 0 ? 1 : whole, base != 10 && whole > 0);
    // Now and then a point with no fraction digits, as in 5.
    if (fraction > 0 || chance(5)) text += "." + digits(fraction, false);
    if (chance(60)) {
      // Hex never takes e, where it is a digit; decimal leans to e, binary and octal to p.
      const bool ten = base != 16 && chance(base == 10 ? 75 : 40);
      text += ten ? (chance(50) ? "e" : "E") : (chance(50) ? "p" : "P");
      text += chance(40) ? "-" : chance(10) ? "+" : "";
      // Leading zeros in the exponent must not change its value.
      if (chance(10)) text += "00";
      text += std::to_string(exponents[pick(exponents.size())]);
    }
    out.push_back(text);
  }
  return out;
}

TEST(Rational, AgreesWithThePlainReading) {
  // Hand-picked values meet at equal magnitudes or near ties: 10^100000 is about 2^332192.8, so
  // 0x1p332192 lies just below 1e100000 and 0x1p332193 just above; 1000 is written in several
  // bases with e and p.
  std::vector<std::string> texts = {
      "0", "-0", "0.000e5", "0/3", "1", "1.0", "10e-1", "0x1", "0b1.0p0", "1/1", "-1", "-00001.000",
      "0.1", "1/10", "0.10", "1e-1", "100e-3", "0x0.1999999999999ap0", "1/3", "0.3333", "-1/3",
      "2.5", "5/2", "0x2.8", "0b10.1", "0o2.4", "25e-1", "1.25p1", "0.625P2",
      "1e99990", "1e99995", "1e100000", "10e99999", "1.0e100000", "-1e100000", "1e-100000", "1e-99990",
      "100e99998", "0.01e100000", "9.99e99999", "1.000000001e100000", "0x1p332192", "0x1p332193",
      "0x1p-332193", "0x1p100000", "0b1e100000", "0b1e-100000", "0o1e99999", "0b1111101000e-3",
      "0x3e8", "1e3", "0b1e3", "1000.0p0", "0o1750", "0x1p10", "1.024e3", "1e1", "0b1010", "0b1e-3", "0o144000e-3", "0o764000e-3", "0b1000e-3", "0o10e-1", "0o1750e-3", "0x1p-100000", "1p-100000", "1.5p-99999", "0.001e100000",
      "1" + std::string(30, '0'), "1e30", "0x" + std::string(30, 'f') + "p-120", "18446744073709551615",
      "0b" + std::string(64, '1'), "1_000_000e-6", "0x_F_F.8p-1", "0B_1_0", "123456789012345678901234567890e-29",
  };
  const std::vector<std::string> generated = generatedTexts(300);
  texts.insert(texts.end(), generated.begin(), generated.end());

  std::vector<std::pair<Rational, mpq_class>> values;
  for (const auto& t : texts) {
    const auto fast = readRational(t);
    const auto plain = test::readExactRational(t);
    // Both readers must accept and reject the same texts, with the same message.
    ASSERT_EQ(fast.ok(), plain.ok()) << t;
    if (!fast.ok()) {
      EXPECT_EQ(fast.error().message, plain.error().message) << t;
      continue;
    }
    const mpq_class& q = plain.value();
    // get_str(10) prints a canonical mpq as n or n/d, the form toString promises.
    EXPECT_EQ(fast.value().toString(), q.get_str(10)) << t;
    EXPECT_EQ(fast.value().isInteger(), mpz_cmp_ui(q.get_den_mpz_t(), 1) == 0) << t;
    EXPECT_EQ(fast.value().sign(), sgn(q)) << t;
    values.emplace_back(fast.value(), q);
  }
  // Nearly every text must read, so the pairwise check covers several hundred values.
  ASSERT_GT(values.size(), 300u);
  // Every ordered pair, each value with itself included, is checked against cmp on the exact
  // values.
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < values.size(); ++j) {
      const int c = cmp(values[i].second, values[j].second);
      const std::strong_ordering want = c < 0 ? std::strong_ordering::less
                                        : c > 0 ? std::strong_ordering::greater
                                                : std::strong_ordering::equal;
      // ASSERT stops at the first disagreement rather than reporting it across all pairs.
      ASSERT_EQ(values[i].first <=> values[j].first, want) << texts[i] << " vs " << texts[j];
    }
  }
  // Integers from the 64-bit constructor, against the same values read.
  for (const std::int64_t n : {std::int64_t{0}, std::int64_t{10}, std::int64_t{-1200}, std::int64_t{7},
                               std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    // The constructor must agree with reading std::to_string of the same number, both ends of
    // int64_t included.
    const Rational r(n);
    EXPECT_EQ(r, read(std::to_string(n))) << n;
    EXPECT_TRUE(r.isInteger()) << n;
    EXPECT_EQ(r.toString(), std::to_string(n));
  }
}

}  // namespace
}  // namespace kiv::platform
