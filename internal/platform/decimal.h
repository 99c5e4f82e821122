// Decimal integer text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/platform/error.h"

namespace kiv::platform {

// Reads the whole text as an optionally signed ("+" or "-") decimal integer
// of 64 bits. Errors: "invalid syntax" (no digit, or any other character,
// white space included) and "value out of range".
ErrorOr<int64_t> parseInt64(std::string_view s);

// The same reading where the reason does not matter: no value on any error.
inline std::optional<int64_t> readInt64(std::string_view s) {
  const ErrorOr<int64_t> r = parseInt64(s);
  if (!r.ok()) return std::nullopt;
  return r.value();
}

}  // namespace kiv::platform
