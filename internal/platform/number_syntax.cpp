#include "internal/platform/number_syntax.h"

namespace kiv::platform::detail {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isDigitOf(char c, int base) {
  switch (base) {
    case 2: return c == '0' || c == '1';
    case 8: return c >= '0' && c <= '7';
    case 10: return c >= '0' && c <= '9';
    default: {
      const char l = lower(c);
      return (c >= '0' && c <= '9') || (l >= 'a' && l <= 'f');
    }
  }
}

// Reads the exponent digits at `pos` (decimal, single underscores between
// digits) into `out`; false when there is no digit or an underscore is
// misplaced. Leading zeros cost nothing, and accumulation stops above the
// saturation bound, so the time is one pass over the digits.
bool scanExponentDigits(std::string_view text, std::size_t& pos, ScannedNumber& out) {
  std::int64_t value = 0;
  bool any = false;
  bool afterUnderscore = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c >= '0' && c <= '9') {
      any = true;
      afterUnderscore = false;
      if (!out.exponentSaturated) {
        value = value * 10 + (c - '0');
        if (value > kExponentSaturation) {
          value = kExponentSaturation;
          out.exponentSaturated = true;
        }
      }
    } else if (c == '_') {
      if (!any || afterUnderscore) return false;
      afterUnderscore = true;
    } else {
      break;
    }
  }
  if (!any || afterUnderscore) return false;
  out.exponent = value;
  return true;
}

}  // namespace

std::optional<ScannedNumber> scanNumber(std::string_view text, const NumberSyntax& syntax) {
  ScannedNumber out;
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    out.negative = text[pos] == '-';
    ++pos;
  }

  // A base prefix counts as a digit for the underscore rule: 0x_ff.
  bool afterDigit = false;
  if (text.size() - pos >= 2 && text[pos] == '0') {
    const char p = lower(text[pos + 1]);
    if (p == 'x') out.base = 16;
    if (syntax.binaryAndOctal && p == 'b') out.base = 2;
    if (syntax.binaryAndOctal && p == 'o') out.base = 8;
    if (out.base != 10) {
      pos += 2;
      afterDigit = true;
    }
  }

  // Digits are copied without separators; the copy is never longer than
  // the text.
  out.digits.reserve(text.size() - pos);
  bool afterUnderscore = false;
  bool sawPoint = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (isDigitOf(c, out.base)) {
      out.digits.push_back(c);
      if (sawPoint) ++out.fractionDigits;
      afterDigit = true;
      afterUnderscore = false;
    } else if (c == '_') {
      if (!afterDigit) return std::nullopt;
      afterDigit = false;
      afterUnderscore = true;
    } else if (c == '.') {
      if (sawPoint || afterUnderscore) return std::nullopt;
      sawPoint = true;
      afterDigit = false;
    } else {
      break;
    }
  }
  if (afterUnderscore || out.digits.empty()) return std::nullopt;

  if (pos < text.size()) {
    const char marker = lower(text[pos]);
    if (marker == 'p' && (out.base == 16 || syntax.powerOfTwoAnyBase)) {
      out.exponentKind = 'p';
    } else if (marker == 'e' && out.base != 16) {
      out.exponentKind = 'e';
    }
  }
  if (out.exponentKind != 0) {
    ++pos;
    bool negativeExponent = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negativeExponent = text[pos] == '-';
      ++pos;
    }
    if (!scanExponentDigits(text, pos, out)) return std::nullopt;
    if (negativeExponent) out.exponent = -out.exponent;
  } else if (out.base == 16 && syntax.hexNeedsExponent) {
    return std::nullopt;
  }

  if (pos != text.size()) return std::nullopt;
  return out;
}

}  // namespace kiv::platform::detail
