#include "internal/platform/int_text.h"

namespace kiv::platform {

std::optional<int64_t> readInt64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude is gathered unsigned, so the most negative value, one
  // more than the largest positive one, fits as well.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(value);
  // -(2^63) has no positive counterpart; build it from its two halves.
  return value == uint64_t{1} << 63 ? -static_cast<int64_t>(value - 1) - 1 : -static_cast<int64_t>(value);
}

}  // namespace kiv::platform
