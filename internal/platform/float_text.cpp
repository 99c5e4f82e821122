/*
 * Reads a double from text. The words for infinity and NaN are matched first; anything else goes
 * through detail::scanNumber, whose significant digits are rewritten as a short normalized text
 * for std::from_chars to round. Very large and very small magnitudes are settled before that call,
 * so the rewritten exponent stays small, and the sign is applied last to the unsigned result.
 */
#include "internal/platform/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "internal/platform/number_syntax.h"

namespace kiv::platform {

namespace {

ErrorOr<double> failure(const char* message) { return makeError(message); }

ErrorOr<double> success(double value) { return value; }

bool equalsIgnoringCase(std::string_view s, std::string_view lowerWord) {
  if (s.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only ASCII letters are folded, so the match does not depend on the locale; lowerWord must be
    // lowercase.
    const char c = (s[i] >= 'A' && s[i] <= 'Z') ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != lowerWord[i]) return false;
  }
  return true;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Counts bits up to the highest set one: 1 gives 1, 5 gives 3, 0 gives 0.
int bitLength(int v) {
  int n = 0;
  for (; v != 0; v >>= 1) ++n;
  return n;
}

// Beyond these magnitudes (the power of the base of the leading significant
// digit) the outcome is known without rounding: above, the value exceeds
// the largest double; below, it is under half the smallest subnormal.
constexpr std::int64_t kDecimalTooLarge = 310;
constexpr std::int64_t kDecimalZero = -330;
constexpr std::int64_t kBinaryTooLarge = 1100;
constexpr std::int64_t kBinaryZero = -1200;

}  // namespace

ErrorOr<double> readFloat64(std::string_view text) {
  std::string_view word = text;
  bool signedWord = false;
  bool negative = false;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    signedWord = true;
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  if (equalsIgnoringCase(word, "inf") || equalsIgnoringCase(word, "infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    return success(negative ? -inf : inf);
  }
  if (equalsIgnoringCase(word, "nan")) {
    // A sign before nan is refused, while a sign before inf sets the infinity's sign.
    if (signedWord) return failure("not a number");
    return success(std::numeric_limits<double>::quiet_NaN());
  }

  const auto scanned = detail::scanNumber(
      text, detail::NumberSyntax{.binaryAndOctal = false, .powerOfTwoAnyBase = false, .hexNeedsExponent = true});
  if (!scanned) return failure("not a number");
  const double zero = negative ? -0.0 : 0.0;
  const std::string& digits = scanned->digits;
  const std::size_t first = digits.find_first_not_of('0');
  // All-zero digits are zero whatever the exponent, so 0e999999999999999999999 never meets the
  // range checks.
  if (first == std::string::npos) return success(zero);
  const std::size_t last = digits.find_last_not_of('0');

  // The significant digits are handed to the library as d.ddd with the
  // exponent of the leading digit, which keeps that exponent small whatever
  // the written one and however many zeros surround the digits.
  const auto integerDigits = static_cast<std::int64_t>(digits.size() - scanned->fractionDigits);
  // Power of the base of the first nonzero digit, before the written exponent; for 0.075, with
  // digits 0075 and three fraction digits, integerDigits is 1, first is 2 and place is -2.
  const std::int64_t place = integerDigits - 1 - static_cast<std::int64_t>(first);
  const bool hex = scanned->base == 16;
  std::int64_t leadExponent = 0;
  std::int64_t magnitude = 0;
  if (hex) {
    leadExponent = 4 * place + scanned->exponent;
    // Each hex digit is four bits, and the leading digit's bit length completes the binary
    // magnitude: 0x1.8p1 gives leadExponent 1 and magnitude 1, rewritten as 1.8p1.
    magnitude = leadExponent + bitLength(hexDigitValue(digits[first])) - 1;
    if (magnitude > kBinaryTooLarge) return failure("value out of range");
    if (magnitude < kBinaryZero) return success(zero);
  } else {
    leadExponent = place + scanned->exponent;
    magnitude = leadExponent;
    if (magnitude > kDecimalTooLarge) return failure("value out of range");
    if (magnitude < kDecimalZero) return success(zero);
  }

  std::string normal;
  normal.reserve(last - first + 24);
  normal.push_back(digits[first]);
  if (last > first) {
    normal.push_back('.');
    normal.append(digits, first + 1, last - first);
  }
  normal.push_back(hex ? 'p' : 'e');
  char exponentText[24];
  const auto written = std::to_chars(exponentText, exponentText + sizeof exponentText, leadExponent);
  normal.append(exponentText, written.ptr);

  double value = 0;
  const char* end = normal.data() + normal.size();
  const auto [ptr, ec] =
      std::from_chars(normal.data(), end, value, hex ? std::chars_format::hex : std::chars_format::general);
  // from_chars reports both overflow and underflow this way; the sign of the magnitude tells them
  // apart.
  if (ec == std::errc::result_out_of_range) {
    if (magnitude >= 0) return failure("value out of range");
    return success(zero);
  }
  // The rewritten text must be consumed entirely; anything left is a syntax failure.
  if (ec != std::errc() || ptr != end) return failure("not a number");
  if (std::isinf(value)) return failure("value out of range");
  // The rewritten text carries no sign, so the sign read at the start is applied here.
  return success(negative ? -value : value);
}

}  // namespace kiv::platform
