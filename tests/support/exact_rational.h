// The plain reading of an exact number: the whole value is built on GMP at
// once, whatever the exponent, and every question is answered from it. Slow
// for large exponents, and simple enough to trust: the tests and the fuzzer
// hold platform::Rational's answers against it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gmpxx.h>

#include "internal/platform/error.h"
#include "internal/platform/number_syntax.h"
#include "internal/platform/rational.h"

namespace kiv::test {

inline platform::ErrorOr<mpq_class> readExactRational(std::string_view text) {
  const auto fail = [](const char* message) { return platform::ErrorOr<mpq_class>(platform::makeError(message)); };
  const auto decimalDigits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  mpq_class out;
  mpz_ptr num = mpq_numref(out.get_mpq_t());
  mpz_ptr den = mpq_denref(out.get_mpq_t());

  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    std::string_view numerator = text.substr(0, slash);
    const std::string_view denominator = text.substr(slash + 1);
    bool negative = false;
    if (!numerator.empty() && (numerator.front() == '+' || numerator.front() == '-')) {
      negative = numerator.front() == '-';
      numerator.remove_prefix(1);
    }
    if (!decimalDigits(numerator) || !decimalDigits(denominator)) return fail("not a number");
    mpz_set_str(num, std::string(numerator).c_str(), 10);
    mpz_set_str(den, std::string(denominator).c_str(), 10);
    if (mpz_sgn(den) == 0) return fail("zero denominator");
    out.canonicalize();
    if (negative) out = -out;
    return out;
  }

  const auto scanned = platform::detail::scanNumber(
      text, platform::detail::NumberSyntax{.binaryAndOctal = true, .powerOfTwoAnyBase = true});
  if (!scanned) return fail("not a number");
  if (scanned->exponentSaturated || scanned->exponent > platform::kRationalExponentLimit ||
      scanned->exponent < -platform::kRationalExponentLimit) {
    return fail("exponent out of range");
  }
  // digits × base^-fractionDigits × 10^e or 2^p, one power at a time.
  mpz_set_str(num, scanned->digits.c_str(), scanned->base);
  mpq_class power(1);
  mpz_ui_pow_ui(mpq_denref(power.get_mpq_t()), static_cast<unsigned long>(scanned->base),
                static_cast<unsigned long>(scanned->fractionDigits));
  out *= power;
  if (scanned->exponentKind != 0) {
    const unsigned long base = scanned->exponentKind == 'e' ? 10 : 2;
    const std::int64_t e = scanned->exponent;
    mpz_class magnitude;
    mpz_ui_pow_ui(magnitude.get_mpz_t(), base, static_cast<unsigned long>(e < 0 ? -e : e));
    out = e < 0 ? mpq_class(out / magnitude) : mpq_class(out * magnitude);
  }
  out.canonicalize();
  if (scanned->negative) out = -out;
  return out;
}

}  // namespace kiv::test
