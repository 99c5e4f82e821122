// The scanner shared by the exact and the floating-point number readers: a
// sign, an optional base prefix, digits with an optional point, and an
// optional exponent. It checks the syntax and hands back the digits without
// separators; turning them into a value is up to each reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::platform::detail {

// Exponent digits stop accumulating above this magnitude; any larger
// exponent is reported as this value with `exponentSaturated` set, so no
// exponent text, however long, costs more than one pass over its digits.
inline constexpr std::int64_t kExponentSaturation = 1'000'000'000'000'000;

struct NumberSyntax {
  bool binaryAndOctal = false;    // accept the prefixes 0b/0B and 0o/0O
  bool powerOfTwoAnyBase = false; // p/P also after decimal, binary and octal digits
  bool hexNeedsExponent = false;  // a 0x number must end in p/P and an exponent
};

struct ScannedNumber {
  bool negative = false;
  int base = 10;                  // 2, 8, 10 or 16
  std::string digits;             // integer then fraction digits, no '_' or '.'
  std::size_t fractionDigits = 0; // how many of `digits` follow the point
  char exponentKind = 0;          // 0 (none), 'e' (power of ten), 'p' (power of two)
  std::int64_t exponent = 0;      // signed; magnitude at most kExponentSaturation
  bool exponentSaturated = false;
};

// Scans the whole text as one number:
//   [+|-] [0b|0o|0x] mantissa [exponent]
// The mantissa holds digits of the base with at most one point and at least
// one digit; a single underscore may stand between two digits, and also
// between a base prefix and the first digit (0x_ff), which counts as a digit
// for this purpose; it may not touch the point or end the mantissa. A leading
// 0 alone selects no base: 0755 is decimal. The exponent is e/E (not for hex,
// where e is a digit) or p/P (hex, and the other bases when the syntax
// allows it), an optional sign, and decimal digits with the same
// underscore rule. Returns nothing when the text is not of this form.
std::optional<ScannedNumber> scanNumber(std::string_view text, const NumberSyntax& syntax);

}  // namespace kiv::platform::detail
