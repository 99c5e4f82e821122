// Reading 64-bit decimal integers from text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::platform {

// Reads the whole text as a signed 64-bit integer: an optional "+" or "-"
// followed by one or more ASCII digits 0-9 (leading zeros allowed), nothing
// else. No value when the text has any other form or the value does not fit
// in 64 bits.
std::optional<int64_t> readInt64(std::string_view text);

}  // namespace kiv::platform
