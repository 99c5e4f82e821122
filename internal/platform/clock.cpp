/*
 * Turns a system-clock time point into RFC 3339 text in UTC. formatRFC3339 splits the time since
 * the epoch into whole seconds and nanoseconds, then into days and the second of the day, and
 * civilFromDays gives the date for the days.
 */
#include "internal/platform/clock.h"

#include <cstdint>
#include <cstdio>

namespace kiv::platform {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Shifts the count so each computed year starts in March and the leap day falls last; for days =
  // 0 the steps give era 4, doe 135080, yoe 369, doy 306 and mp 10, hence 1970-01-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

TimePoint nowUTC() { return std::chrono::system_clock::now(); }

std::string formatRFC3339(TimePoint t) {
  using namespace std::chrono;
  const int64_t ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1000000000;
  int64_t frac = ns % 1000000000;
  // Division truncates toward zero, so ns -750000000 gives secs 0 and frac -750000000, corrected
  // here to secs -1 and frac 250000000.
  if (frac < 0) {
    frac += 1000000000;
    secs -= 1;
  }
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days, year, month, day);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(year), month, day,
                static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
  std::string out = buf;
  if (frac != 0) {
    char digits[16];
    // Nine digits with leading zeros keep the place value: 120000 ns becomes 000120000, trimmed to
    // 00012.
    std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(frac));
    std::string f = digits;
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += '.';
    out += f;
  }
  out += 'Z';
  return out;
}

std::string nowRFC3339() { return formatRFC3339(nowUTC()); }

}  // namespace kiv::platform
