/*
 * Checks formatRFC3339 on fixed instants, including fractions with leading and trailing zeros, a
 * leap day and times just before the epoch, and checks the shape of nowRFC3339's text.
 */
#include "internal/platform/clock.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

// Nanos are added to the seconds, so at(-1, 250000000) is 0.75 s before the epoch.
TimePoint at(int64_t seconds, int64_t nanos) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(seconds) +
                                                                   std::chrono::nanoseconds(nanos)));
}

TEST(Clock, FormatRFC3339) {
  EXPECT_EQ(formatRFC3339(at(0, 0)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatRFC3339(at(1136214245, 0)), "2006-01-02T15:04:05Z");
  EXPECT_EQ(formatRFC3339(at(1136214245, 500000000)), "2006-01-02T15:04:05.5Z");
  EXPECT_EQ(formatRFC3339(at(1136214245, 123456789)), "2006-01-02T15:04:05.123456789Z");
  EXPECT_EQ(formatRFC3339(at(1136214245, 120000)), "2006-01-02T15:04:05.00012Z");
  EXPECT_EQ(formatRFC3339(at(951782400, 0)), "2000-02-29T00:00:00Z");
  EXPECT_EQ(formatRFC3339(at(-1, 0)), "1969-12-31T23:59:59Z");
  EXPECT_EQ(formatRFC3339(at(-1, 250000000)), "1969-12-31T23:59:59.25Z");
}

TEST(Clock, NowIsUTCText) {
  const std::string s = nowRFC3339();
  ASSERT_GE(s.size(), 20u);
  EXPECT_EQ(s.back(), 'Z');
  EXPECT_EQ(s[4], '-');
  EXPECT_EQ(s[10], 'T');
}

}  // namespace
}  // namespace kiv::platform
