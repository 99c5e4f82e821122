// Reading 64-bit floating-point numbers from text, the same way in every
// locale.
#pragma once

#include <string_view>

#include "internal/platform/error.h"

namespace kiv::platform {

// Reads the whole text as a double, rounded to nearest, either
//   [+|-] digits [. digits] [e|E [+|-] digits]          (decimal)
//   [+|-] 0x|0X hexdigits [. hexdigits] p|P [+|-] digits (hex; the binary
//                                                         exponent is required)
// with at least one mantissa digit (.5 and 5. are numbers, . is not) and
// single underscores between digits, also between 0x and the first digit
// and within the exponent (1_000.5, 0x_1p0, 1e1_0); or one of the words, in
// any letter case, Inf and Infinity (optionally signed) and NaN (unsigned
// only: -nan is an error). No white space anywhere. A value too large in
// magnitude for a double is an error; one too small becomes zero of the
// same sign, or a subnormal number, without error. NaN is a value here:
// callers that need an ordered number refuse it themselves.
ErrorOr<double> readFloat64(std::string_view text);

}  // namespace kiv::platform
