/*
 * Checks the time text of log lines at four levels: the bare local time, the whole JSON member in
 * each precision and zone, the cached member, and the clock reading itself. The first two use
 * fixed instants and set the process's time zone themselves, so their expected texts are literals.
 * The last two start from the real clock and can only compare: the cache with a fresh formatting,
 * the clock with readings taken around it.
 */
#include "logging/internal/clock.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "now.h"
#include "zone.h"

namespace {

using testing_support::nowSeconds;

struct TimeCase {
  std::string name;
  // The sign runs opposite to the one in the text, since POSIX counts hours west of Greenwich:
  // CEST-2 gives +02:00 and HST+10 gives -10:00.
  std::string zone;  // A POSIX TZ value: no zone files needed.
  // May be negative: -1 is the last second of 1969.
  std::int64_t unix_seconds;
  std::string text;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

// 1571659387 is 2019-10-21T12:03:07Z.
const std::vector<TimeCase> kTimeCases = {
    {"UtcIsZ", "UTC0", 1571659387, "2019-10-21T12:03:07Z"},
    {"TwoHoursAhead", "CEST-2", 1571659387, "2019-10-21T14:03:07+02:00"},
    {"ThreeAndAHalfBehind", "NST+3:30", 1571659387, "2019-10-21T08:33:07-03:30"},
    {"FiveFortyFiveAhead", "NPT-5:45", 1571659387, "2019-10-21T17:48:07+05:45"},
    {"DayChangesBackwards", "HST+10", 1571616000, "2019-10-20T14:00:00-10:00"},
    {"Epoch", "UTC0", 0, "1970-01-01T00:00:00Z"},
    {"BeforeEpoch", "UTC0", -1, "1969-12-31T23:59:59Z"},
    {"LeapDay", "UTC0", 951782400, "2000-02-29T00:00:00Z"},
    {"DaylightSavingApplies", "EST+5EDT,M3.2.0,M11.1.0", 1571659387, "2019-10-21T08:03:07-04:00"},
    {"StandardTimeApplies", "EST+5EDT,M3.2.0,M11.1.0", 1577880000, "2020-01-01T07:00:00-05:00"},
    // Z stands for a zero offset only; an offset under a minute keeps its sign, seconds dropped.
    {"HalfMinuteEastIsPlusZero", "ABC-0:00:30", 1571659387, "2019-10-21T12:03:37+00:00"},
    {"HalfMinuteWestIsMinusZero", "ABC+0:00:30", 1571659387, "2019-10-21T12:02:37-00:00"},
    {"OffsetSecondsDropped", "ABC-1:00:30", 1571659387, "2019-10-21T13:03:37+01:00"},
};

class TimeFormTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeFormTest, WritesLocalTimeToWholeSeconds) {
  const TimeCase& c = GetParam();
  const testing_support::ScopedTimeZone zone(c.zone);
  char text[hello::logging::internal::kTimeTextCapacity];
  const std::size_t length = hello::logging::internal::formatLocalTime(c.unix_seconds, text);
  // The text is taken by the returned length, so the test does not rely on a terminating null.
  EXPECT_EQ(std::string(text, length), c.text);
}

// The names become part of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, TimeFormTest, ::testing::ValuesIn(kTimeCases),
                         [](const auto& p) { return p.param.name; });

// Each precision in both zones, from a pinned clock reading.
TEST(TimestampTest, FourPrecisionsInTwoZones) {
  // Two hours ahead, so a kUtc case that wrongly used the local zone would show 14:03:07 instead
  // of 12:03:07Z.
  const testing_support::ScopedTimeZone zone("CEST-2");
  using hello::logging::TimePrecision;
  using hello::logging::TimeZone;
  // The nanoseconds fall into the groups 005, 006 and 007: a lost leading zero or a swapped group
  // changes the text.
  const hello::text::Instant t{1571659387, 5'006'007};  // 12:03:07.005006007Z
  struct Case {
    TimePrecision precision;
    TimeZone zone;
    // Starts with a comma, because the member follows others in the line.
    std::string member;
  };
  const Case cases[] = {
      {TimePrecision::kSeconds, TimeZone::kLocal, R"(,"time":"2019-10-21T14:03:07+02:00")"},
      {TimePrecision::kMillis, TimeZone::kLocal, R"(,"time":"2019-10-21T14:03:07.005+02:00")"},
      {TimePrecision::kMicros, TimeZone::kLocal, R"(,"time":"2019-10-21T14:03:07.005006+02:00")"},
      {TimePrecision::kNanos, TimeZone::kLocal, R"(,"time":"2019-10-21T14:03:07.005006007+02:00")"},
      {TimePrecision::kSeconds, TimeZone::kUtc, R"(,"time":"2019-10-21T12:03:07Z")"},
      {TimePrecision::kMillis, TimeZone::kUtc, R"(,"time":"2019-10-21T12:03:07.005Z")"},
      {TimePrecision::kMicros, TimeZone::kUtc, R"(,"time":"2019-10-21T12:03:07.005006Z")"},
      {TimePrecision::kNanos, TimeZone::kUtc, R"(,"time":"2019-10-21T12:03:07.005006007Z")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hello::logging::internal::timeMember(t, {c.precision, c.zone}), c.member);
  }
  // A zero fraction is still written to its full width.
  EXPECT_EQ(hello::logging::internal::timeMember({0, 0}, {TimePrecision::kMillis, TimeZone::kUtc}),
            R"(,"time":"1970-01-01T00:00:00.000Z")");
}

TEST(TimeCacheTest, GivesTheSameTextAsFormattingAfresh) {
  const std::int64_t now = hello::logging::internal::wallClockSeconds();
  // The repeat asks for the same second again, the next two move forward a second and back a day,
  // and the last returns to the start; text kept from an earlier second would differ from the
  // fresh one.
  for (const std::int64_t t : {now, now, now + 1, now - 86400, now}) {
    char fresh[hello::logging::internal::kTimeTextCapacity];
    const std::size_t length = hello::logging::internal::formatLocalTime(t, fresh);
    EXPECT_EQ(hello::logging::internal::cachedTimeMember(t),
              R"(,"time":")" + std::string(fresh, length) + '"');
  }
}

TEST(WallClockTest, TruncatesToTheCurrentSecond) {
  const std::int64_t before = nowSeconds();
  const std::int64_t now = hello::logging::internal::wallClockSeconds();
  // The second may turn between readings, so the value is held between two bounds: 100, 101, 101
  // passes where a test for equality with the first would fail.
  EXPECT_GE(now, before);
  EXPECT_LE(now, nowSeconds());
}

}  // namespace
