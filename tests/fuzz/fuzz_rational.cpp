// Reads arbitrary bytes as an exact number and as a double. A value read
// must equal itself, print to a text that reads back to it, and be an
// integer exactly when it prints without a denominator. When both readers
// accept the text, the double must lie within one step of the exact value
// (the steps being the neighbouring doubles, themselves read exactly from
// their hexadecimal form).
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

namespace {

using kiv::platform::Rational;
using kiv::platform::readFloat64;
using kiv::platform::readRational;

Rational exactly(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", d);
  auto r = readRational(text);
  if (!r.ok()) std::abort();
  return r.value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto exact = readRational(input);
  if (exact.ok()) {
    const Rational& r = exact.value;
    if (!(r == r) || (r <=> r) != 0) std::abort();
    const std::string printed = r.toString();
    auto again = readRational(printed);
    if (!again.ok() || !(again.value == r)) std::abort();
    if (r.isInteger() != (printed.find('/') == std::string::npos)) std::abort();
    const Rational copy = r;
    if (copy != r || (copy < r) || (r < copy)) std::abort();
  } else if (exact.error->message.empty()) {
    std::abort();
  }

  auto floating = readFloat64(input);
  if (!floating.ok()) {
    if (floating.error->message.empty()) std::abort();
    return 0;
  }
  const double d = floating.value;
  if (std::isnan(d)) return 0;
  if (!(d == d)) std::abort();
  if (std::isinf(d) || !exact.ok()) return 0;
  const double inf = std::numeric_limits<double>::infinity();
  const double below = std::nextafter(d, -inf);
  const double above = std::nextafter(d, inf);
  if (!std::isinf(below) && exact.value < exactly(below)) std::abort();
  if (!std::isinf(above) && exact.value > exactly(above)) std::abort();
  if (d != 0 && (exact.value.sign() > 0) != (d > 0)) std::abort();
  return 0;
}
