// Decimal integer text.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/platform/error.h"

namespace kiv::platform {

// Reads the whole text as an optionally signed ("+" or "-") decimal integer
// of 64 bits. Errors: "invalid syntax" (no digit, or any other character,
// white space included) and "value out of range".
ErrorOr<int64_t> parseInt64(std::string_view s);

}  // namespace kiv::platform
