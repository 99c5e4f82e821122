#include "internal/platform/rational.h"

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "internal/platform/number_syntax.h"

namespace kiv::platform {

static_assert(std::is_same_v<std::int64_t, long>, "GMP's C++ interface takes 64-bit integers as long");

namespace {

// Below this magnitude the products in signOfLog2TenSum cannot overflow; digit
// counts and exponents only reach it for texts larger than any memory.
constexpr std::int64_t kLog2TenOperandLimit = std::int64_t{1} << 35;

// Whether x·log2(10) + y is known to be at most zero.
bool atMostZero(std::int64_t x, std::int64_t y) {
  const std::optional<int> s = detail::signOfLog2TenSum(x, y);
  return s && *s <= 0;
}

int digitValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

int bitsPerDigit(int base) {
  switch (base) {
    case 2: return 1;
    case 8: return 3;
    default: return 4;
  }
}

// Bits of the number `digits` (no leading zero) in a power-of-two base.
std::int64_t bitLength(const std::string& digits, int base) {
  int lead = 0;
  for (int v = digitValue(digits.front()); v != 0; v >>= 1) ++lead;
  return bitsPerDigit(base) * (static_cast<std::int64_t>(digits.size()) - 1) + lead;
}

// n × 2^twos × 10^tens, the powers being non-negative.
void scale(mpz_class& n, std::int64_t twos, std::int64_t tens) {
  if (tens > 0) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(tens));
    n *= power;
  }
  if (twos > 0) mpz_mul_2exp(n.get_mpz_t(), n.get_mpz_t(), static_cast<mp_bitcnt_t>(twos));
}

int signOf(int c) { return (c > 0) - (c < 0); }

ErrorOr<Rational> failure(const char* message) { return makeError(message); }

bool allDecimalDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

namespace detail {

std::optional<int> signOfLog2TenSum(std::int64_t x, std::int64_t y) {
  if (x == 0) return (y > 0) - (y < 0);
  if (x > kLog2TenOperandLimit || x < -kLog2TenOperandLimit || y > kLog2TenOperandLimit ||
      y < -kLog2TenOperandLimit) {
    return std::nullopt;
  }
  // sign(x·n/d + y) = sign(x·n + y·d); the sum grows with log2(10) when x is
  // positive and shrinks when it is negative.
  const std::int64_t withBelow = x * kLog2TenBelow.num + y * kLog2TenBelow.den;
  const std::int64_t withAbove = x * kLog2TenAbove.num + y * kLog2TenAbove.den;
  const std::int64_t lower = x > 0 ? withBelow : withAbove;
  const std::int64_t upper = x > 0 ? withAbove : withBelow;
  if (lower >= 0) return 1;
  if (upper <= 0) return -1;
  return std::nullopt;
}

}  // namespace detail

// log2 |value| lies in [lowTens·log2(10) + lowTwos, highTens·log2(10) + highTwos).
struct Rational::Magnitude {
  std::int64_t lowTens = 0;
  std::int64_t lowTwos = 0;
  std::int64_t highTens = 0;
  std::int64_t highTwos = 0;
};

Rational::Rational(std::int64_t integer) {
  if (integer == 0) return;
  negative_ = integer < 0;
  // Unsigned, so the most negative value has its magnitude too.
  const auto magnitude = negative_ ? 0 - static_cast<std::uint64_t>(integer) : static_cast<std::uint64_t>(integer);
  digits_ = std::to_string(magnitude);
  const std::size_t last = digits_.find_last_not_of('0');
  tens_ = static_cast<std::int64_t>(digits_.size() - 1 - last);
  digits_.resize(last + 1);
}

bool Rational::isInteger() const {
  if (fraction_) return mpz_cmp_ui(mpq_denref(fraction_->get_mpq_t()), 1) == 0;
  if (digits_.empty()) return true;
  if (base_ == 10) {
    // The digits do not end in 0, so no power of ten divides them.
    if (twos_ == 0) return tens_ >= 0;
    if (twos_ >= 0 && tens_ >= 0) return true;
    // With p after decimal digits, tens_ only counts digits of the text:
    // the power of ten is no longer than the text, and the power of two is
    // a shift.
    return mpz_cmp_ui(mpq_denref(exact().get_mpq_t()), 1) == 0;
  }
  // digits × 2^twos × 10^tens = odd × 2^(zeros + twos + tens) × 5^tens,
  // zeros being the trailing zero bits of the last digit.
  int zeros = 0;
  for (int v = digitValue(digits_.back()); (v & 1) == 0; v >>= 1) ++zeros;
  if (zeros + twos_ + tens_ < 0) return false;
  if (tens_ >= 0) return true;
  // Left to see: whether 5^-tens divides the digits. It cannot when the
  // digits are below it: 2^bits <= 5^-tens, that is
  // -tens·log2(10) + tens - bits >= 0.
  const std::int64_t bits = bitLength(digits_, base_);
  const std::optional<int> below = detail::signOfLog2TenSum(-tens_, tens_ - bits);
  if (below && *below >= 0) return false;
  // Otherwise -tens is less than the bits of the digits: the power costs no
  // more than the text.
  const mpz_class m(digits_, base_);
  mpz_class power;
  mpz_ui_pow_ui(power.get_mpz_t(), 5, static_cast<unsigned long>(-tens_));
  return mpz_divisible_p(m.get_mpz_t(), power.get_mpz_t()) != 0;
}

int Rational::sign() const {
  if (fraction_) return sgn(*fraction_);
  if (digits_.empty()) return 0;
  return negative_ ? -1 : 1;
}

std::string Rational::toString() const { return exact().get_str(10); }

mpq_class Rational::exact() const {
  if (fraction_) return *fraction_;
  mpq_class q;
  if (digits_.empty()) return q;
  mpz_ptr num = mpq_numref(q.get_mpq_t());
  mpz_ptr den = mpq_denref(q.get_mpq_t());
  mpz_set_str(num, digits_.c_str(), base_);
  if (tens_ != 0) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(tens_ > 0 ? tens_ : -tens_));
    mpz_mul(tens_ > 0 ? num : den, tens_ > 0 ? num : den, power.get_mpz_t());
  }
  if (twos_ > 0) mpz_mul_2exp(num, num, static_cast<mp_bitcnt_t>(twos_));
  if (twos_ < 0) mpz_mul_2exp(den, den, static_cast<mp_bitcnt_t>(-twos_));
  mpq_canonicalize(q.get_mpq_t());
  if (negative_) mpq_neg(q.get_mpq_t(), q.get_mpq_t());
  return q;
}

Rational::Magnitude Rational::magnitude() const {
  if (fraction_) {
    // n in [2^(bn-1), 2^bn) and d in [2^(bd-1), 2^bd) put n/d strictly
    // between 2^(bn-bd-1) and 2^(bn-bd+1).
    const auto bn = static_cast<std::int64_t>(mpz_sizeinbase(mpq_numref(fraction_->get_mpq_t()), 2));
    const auto bd = static_cast<std::int64_t>(mpz_sizeinbase(mpq_denref(fraction_->get_mpq_t()), 2));
    return {0, bn - bd - 1, 0, bn - bd + 1};
  }
  const auto n = static_cast<std::int64_t>(digits_.size());
  if (base_ == 10) return {n - 1 + tens_, twos_, n + tens_, twos_};
  const std::int64_t bits = bitLength(digits_, base_);
  return {tens_, bits - 1 + twos_, tens_, bits + twos_};
}

int Rational::compareMagnitudes(const Rational& a, const Rational& b) {
  // |a| < 2^high(a) <= 2^low(b) <= |b|, or the other way round.
  const Magnitude ma = a.magnitude();
  const Magnitude mb = b.magnitude();
  if (atMostZero(ma.highTens - mb.lowTens, ma.highTwos - mb.lowTwos)) return -1;
  if (atMostZero(mb.highTens - ma.lowTens, mb.highTwos - ma.lowTwos)) return 1;
  if (a.fraction_ || b.fraction_) {
    // The signs being the same, the order of the values tells the order of
    // their magnitudes; a fraction is compared as it is held.
    mpq_class builtA;
    mpq_class builtB;
    const mpq_class& x = a.fraction_ ? *a.fraction_ : (builtA = a.exact());
    const mpq_class& y = b.fraction_ ? *b.fraction_ : (builtB = b.exact());
    return a.sign() * signOf(cmp(x, y));
  }
  if (a.base_ == 10 && b.base_ == 10 && a.twos_ == b.twos_) {
    // The leading digits stand at the same place, or the bounds would have
    // told them apart; neither string ends in 0, so their order is the
    // order of the values.
    return signOf(a.digits_.compare(b.digits_));
  }
  // Both sides as integers, the powers they share divided out. What is left
  // to build is a power of the difference of their exponents: no longer than
  // the digits when one kind of power is in play, as large as the exponents
  // when a power of ten meets a power of two at nearly the same magnitude.
  mpz_class x(a.digits_, a.base_);
  mpz_class y(b.digits_, b.base_);
  const std::int64_t twos = std::min(a.twos_, b.twos_);
  const std::int64_t tens = std::min(a.tens_, b.tens_);
  scale(x, a.twos_ - twos, a.tens_ - tens);
  scale(y, b.twos_ - twos, b.tens_ - tens);
  return signOf(cmp(x, y));
}

bool operator==(const Rational& a, const Rational& b) { return (a <=> b) == 0; }

std::strong_ordering operator<=>(const Rational& a, const Rational& b) {
  const int sa = a.sign();
  const int sb = b.sign();
  if (sa != sb || sa == 0) return sa <=> sb;
  const int c = Rational::compareMagnitudes(a, b);
  return (sa > 0 ? c : -c) <=> 0;
}

ErrorOr<Rational> readRational(std::string_view text) {
  Rational r;

  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    std::string_view numerator = text.substr(0, slash);
    const std::string_view denominator = text.substr(slash + 1);
    bool negative = false;
    if (!numerator.empty() && (numerator.front() == '+' || numerator.front() == '-')) {
      negative = numerator.front() == '-';
      numerator.remove_prefix(1);
    }
    if (!allDecimalDigits(numerator) || !allDecimalDigits(denominator)) {
      return failure("not a number");
    }
    // The checks above leave only digits, which GMP reads without fail.
    mpq_class& q = r.fraction_.emplace();
    mpz_set_str(mpq_numref(q.get_mpq_t()), std::string(numerator).c_str(), 10);
    mpz_set_str(mpq_denref(q.get_mpq_t()), std::string(denominator).c_str(), 10);
    if (mpz_sgn(mpq_denref(q.get_mpq_t())) == 0) return failure("zero denominator");
    q.canonicalize();
    if (negative) mpq_neg(q.get_mpq_t(), q.get_mpq_t());
    return r;
  }

  auto scanned = detail::scanNumber(
      text, detail::NumberSyntax{.binaryAndOctal = true, .powerOfTwoAnyBase = true, .hexNeedsExponent = false});
  if (!scanned) return failure("not a number");
  if (scanned->exponentSaturated || scanned->exponent > kRationalExponentLimit ||
      scanned->exponent < -kRationalExponentLimit) {
    return failure("exponent out of range");
  }

  std::string& digits = scanned->digits;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return r;  // zero
  const std::size_t last = digits.find_last_not_of('0');
  // value = digits × base^-fractionDigits × 10^e or 2^p; the trailing
  // zeros move into the power of the base.
  const auto shift = static_cast<std::int64_t>(digits.size() - 1 - last) -
                     static_cast<std::int64_t>(scanned->fractionDigits);
  digits.resize(last + 1);
  digits.erase(0, first);
  if (scanned->base == 16) {
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
  }
  r.digits_ = std::move(digits);
  r.base_ = scanned->base;
  r.negative_ = scanned->negative;
  r.tens_ = scanned->exponentKind == 'e' ? scanned->exponent : 0;
  r.twos_ = scanned->exponentKind == 'p' ? scanned->exponent : 0;
  if (r.base_ == 10) {
    r.tens_ += shift;
  } else {
    r.twos_ += bitsPerDigit(r.base_) * shift;
  }
  return r;
}

}  // namespace kiv::platform
