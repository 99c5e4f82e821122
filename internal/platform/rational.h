// Exact rational numbers for numeric bounds and defaults, read from the text
// written in a model. Nothing passes through floating point, so 0.1 is one
// tenth. A value read from positional text is kept as its digits, base and
// exponents, and the questions asked of it (sign, order, whether it is an
// integer) are settled from those wherever they can be, so an exponent near
// the limit costs no more than a small one; the exact value is built on GMP
// only when nothing cheaper decides.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gmpxx.h>

#include "internal/platform/error.h"

namespace kiv::platform {

class Rational {
 public:
  Rational() = default;  // zero
  explicit Rational(std::int64_t integer);

  // Whether the reduced denominator is 1: true for 2.000 and 0x10.
  bool isInteger() const;
  // -1, 0 or 1.
  int sign() const;
  // "n" for an integer, otherwise "n/d" in lowest terms, n carrying the sign.
  // Builds the exact value. Test support: the tests and the fuzzer print
  // values with it; the compiler never needs the text.
  std::string toString() const;

  friend bool operator==(const Rational& a, const Rational& b);
  friend std::strong_ordering operator<=>(const Rational& a, const Rational& b);

 private:
  friend ErrorOr<Rational> readRational(std::string_view text);

  // Bounds of log2 |value| for a value that is not zero.
  struct Magnitude;
  Magnitude magnitude() const;
  // -1, 0 or 1 as |a| is below, equal to or above |b|, neither being zero.
  static int compareMagnitudes(const Rational& a, const Rational& b);
  // The exact value in lowest terms; its cost grows with the exponents.
  mpq_class exact() const;

  // Unless `fraction_` holds the value, it is
  //   ± digits_ (in base_) × 2^twos_ × 10^tens_
  // where digits_ has neither leading nor trailing zeros (lower-case for
  // hex); zero has no digits and is never negative.
  std::string digits_;
  std::int64_t tens_ = 0;
  std::int64_t twos_ = 0;
  int base_ = 10;
  bool negative_ = false;
  // A value written as a/b, in lowest terms.
  std::optional<mpq_class> fraction_;
};

// Exponents beyond this magnitude, of ten or of two, make a text unreadable:
// the bound keeps the size of an exact value, and the time to build one when
// a comparison needs it, independent of how large an exponent is written.
inline constexpr std::int64_t kRationalExponentLimit = 100000;

// Reads the whole text as an exact number, either
//   [+|-] [0b|0B|0o|0O|0x|0X] digits [. digits] [exponent]
// in the base the prefix selects (none: decimal; a leading 0 alone is still
// decimal, so 0755 is 755), a point being allowed in every base and at least
// one mantissa digit required (.5 and 5. are numbers, . is not); single
// underscores may stand between digits and between a prefix and the first
// digit (1_000, 0x_ff; not _1, 1_, 1__0, 1_.5 or 1._5); the exponent is e/E
// (power of ten, not after hex digits, where e is a digit) or p/P (power of
// two, any base), an optional sign and decimal digits (the same underscore
// rule, leading zeros allowed), the value being
//   mantissa × 10^e or mantissa × 2^p;
// or
//   [+|-] decimal digits / decimal digits
// with a denominator that is not zero (no underscores, prefixes, points or
// exponents in either part). No white space anywhere. An exponent whose
// magnitude exceeds kRationalExponentLimit is an error, however it is
// written and whatever the mantissa (0e100001 too); the limit is on the
// written exponent only, and the mantissa may be of any length and is read
// exactly (a 1 followed by 200000 zeros is a number). Reading a positional
// text takes time in proportion to its length, whatever its exponent.
ErrorOr<Rational> readRational(std::string_view text);

namespace detail {

// log2(10) lies strictly between these two fractions, neighbouring
// convergents of its continued fraction, 2.5e-13 below and 3.5e-14 above
// it: the bounds by which values written with powers of ten and of two are
// told apart by magnitude.
struct Log2TenBound {
  std::int64_t num;
  std::int64_t den;
};
inline constexpr Log2TenBound kLog2TenBelow{6107016, 1838395};
inline constexpr Log2TenBound kLog2TenAbove{6432163, 1936274};

// The sign of x·log2(10) + y when those bounds settle it, and nothing when
// they do not (or an operand is beyond 2^35). log2(10) being irrational,
// the sum is zero only when x and y both are.
std::optional<int> signOfLog2TenSum(std::int64_t x, std::int64_t y);

}  // namespace detail

}  // namespace kiv::platform
