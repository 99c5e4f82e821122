// Wall-clock time in UTC and its RFC 3339 text.
#pragma once

#include <chrono>
#include <string>

namespace kiv::platform {

using TimePoint = std::chrono::system_clock::time_point;

TimePoint nowUTC();

// "2006-01-02T15:04:05.999999999Z": up to nine fractional digits with the
// trailing zeros dropped (no fraction at all when it is zero).
std::string formatRFC3339(TimePoint t);

// formatRFC3339(nowUTC()).
std::string nowRFC3339();

}  // namespace kiv::platform
