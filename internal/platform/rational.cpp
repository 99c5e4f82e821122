#include "internal/platform/rational.h"

#include <string>
#include <type_traits>

#include "internal/platform/number_syntax.h"

namespace kiv::platform {

static_assert(std::is_same_v<std::int64_t, long>, "GMP's C++ interface takes 64-bit integers as long");

Rational::Rational(std::int64_t integer) : value_(static_cast<long>(integer)) {}

bool Rational::isInteger() const { return mpz_cmp_ui(mpq_denref(value_.get_mpq_t()), 1) == 0; }

int Rational::sign() const { return sgn(value_); }

std::string Rational::toString() const { return value_.get_str(10); }

bool operator==(const Rational& a, const Rational& b) {
  return mpq_equal(a.value_.get_mpq_t(), b.value_.get_mpq_t()) != 0;
}

std::strong_ordering operator<=>(const Rational& a, const Rational& b) {
  const int c = cmp(a.value_, b.value_);
  if (c < 0) return std::strong_ordering::less;
  if (c > 0) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

namespace {

ErrorOr<Rational> failure(const char* message) {
  ErrorOr<Rational> out;
  out.error = makeError(message);
  return out;
}

bool allDecimalDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int bitsPerDigit(int base) {
  switch (base) {
    case 2: return 1;
    case 8: return 3;
    default: return 4;
  }
}

}  // namespace

ErrorOr<Rational> readRational(std::string_view text) {
  ErrorOr<Rational> out;
  mpq_ptr q = out.value.value_.get_mpq_t();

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
    mpz_set_str(mpq_numref(q), std::string(numerator).c_str(), 10);
    mpz_set_str(mpq_denref(q), std::string(denominator).c_str(), 10);
    if (mpz_sgn(mpq_denref(q)) == 0) return failure("zero denominator");
    mpq_canonicalize(q);
    if (negative) mpq_neg(q, q);
    return out;
  }

  const auto scanned = detail::scanNumber(
      text, detail::NumberSyntax{.binaryAndOctal = true, .powerOfTwoAnyBase = true, .hexNeedsExponent = false});
  if (!scanned) return failure("not a number");
  if (scanned->exponentSaturated || scanned->exponent > kRationalExponentLimit ||
      scanned->exponent < -kRationalExponentLimit) {
    return failure("exponent out of range");
  }

  mpz_ptr num = mpq_numref(q);
  mpz_ptr den = mpq_denref(q);
  mpz_set_str(num, scanned->digits.c_str(), scanned->base);
  if (mpz_sgn(num) == 0) return out;  // the denominator is still 1

  // value = digits × base^-fractionDigits × 10^e or 2^p, with the powers of
  // ten and of two gathered first so each side takes one multiplication.
  const auto fraction = static_cast<std::int64_t>(scanned->fractionDigits);
  std::int64_t tens = scanned->exponentKind == 'e' ? scanned->exponent : 0;
  std::int64_t twos = scanned->exponentKind == 'p' ? scanned->exponent : 0;
  if (scanned->base == 10) {
    tens -= fraction;
  } else {
    twos -= bitsPerDigit(scanned->base) * fraction;
  }
  if (tens != 0) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(tens > 0 ? tens : -tens));
    mpz_mul(tens > 0 ? num : den, tens > 0 ? num : den, power.get_mpz_t());
  }
  if (twos > 0) mpz_mul_2exp(num, num, static_cast<mp_bitcnt_t>(twos));
  if (twos < 0) mpz_mul_2exp(den, den, static_cast<mp_bitcnt_t>(-twos));
  mpq_canonicalize(q);
  if (scanned->negative) mpq_neg(q, q);
  return out;
}

}  // namespace kiv::platform
