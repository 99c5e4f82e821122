// Reads arbitrary bytes as an exact number and as a double. A value read
// must equal itself, print to a text that reads back to it, and be an
// integer exactly when it prints without a denominator. When both readers
// accept the text, the double must lie within one step of the exact value
// (the steps being the neighbouring doubles, themselves read exactly from
// their hexadecimal form). Every answer of the exact number (whether it
// reads, its text, sign and integer test) must be the plain exact reading's;
// an input with a space is also read as two texts either side of the first
// space, whose order must be the plain readings' order.
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "internal/platform/float_text.h"
#include "internal/platform/rational.h"
#include "tests/support/exact_rational.h"

namespace {

using kiv::platform::Rational;
using kiv::platform::readFloat64;
using kiv::platform::readRational;

Rational exactly(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", d);
  auto r = readRational(text);
  if (!r.ok()) std::abort();
  return r.value();
}

// Reads the text both ways; aborts when the answers differ.
kiv::platform::ErrorOr<Rational> readAgreeing(std::string_view text, mpq_class& plain) {
  auto fast = readRational(text);
  const auto exact = kiv::test::readExactRational(text);
  if (fast.ok() != exact.ok()) std::abort();
  if (!fast.ok()) {
    if (fast.error().message != exact.error().message) std::abort();
    return fast;
  }
  plain = exact.value();
  if (fast.value().toString() != plain.get_str(10)) std::abort();
  if (fast.value().sign() != sgn(plain)) std::abort();
  if (fast.value().isInteger() != (mpz_cmp_ui(plain.get_den_mpz_t(), 1) == 0)) std::abort();
  return fast;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto space = input.find(' '); space != std::string_view::npos) {
    mpq_class pa;
    mpq_class pb;
    const auto a = readAgreeing(input.substr(0, space), pa);
    const auto b = readAgreeing(input.substr(space + 1), pb);
    if (a.ok() && b.ok()) {
      const int c = cmp(pa, pb);
      const std::strong_ordering fast = a.value() <=> b.value();
      if ((fast < 0) != (c < 0) || (fast > 0) != (c > 0)) std::abort();
      if ((a.value() == b.value()) != (c == 0)) std::abort();
    }
  }
  mpq_class plain;
  // Only the agreement of the two readers is checked here; the reading
  // itself is taken again below.
  (void)readAgreeing(input, plain);

  auto exact = readRational(input);
  if (exact.ok()) {
    const Rational& r = exact.value();
    if (!(r == r) || (r <=> r) != 0) std::abort();
    const std::string printed = r.toString();
    auto again = readRational(printed);
    if (!again.ok() || !(again.value() == r)) std::abort();
    if (r.isInteger() != (printed.find('/') == std::string::npos)) std::abort();
    const Rational copy = r;
    if (copy != r || (copy < r) || (r < copy)) std::abort();
  } else if (exact.error().message.empty()) {
    std::abort();
  }

  auto floating = readFloat64(input);
  if (!floating.ok()) {
    if (floating.error().message.empty()) std::abort();
    return 0;
  }
  const double d = floating.value();
  if (std::isnan(d)) return 0;
  if (!(d == d)) std::abort();
  if (std::isinf(d) || !exact.ok()) return 0;
  const double inf = std::numeric_limits<double>::infinity();
  const double below = std::nextafter(d, -inf);
  const double above = std::nextafter(d, inf);
  if (!std::isinf(below) && exact.value() < exactly(below)) std::abort();
  if (!std::isinf(above) && exact.value() > exactly(above)) std::abort();
  if (d != 0 && (exact.value().sign() > 0) != (d > 0)) std::abort();
  return 0;
}
