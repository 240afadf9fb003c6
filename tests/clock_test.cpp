#include "logging/internal/clock.h"

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "now.h"
namespace {

using testing_support::nowSeconds;

struct TimeCase {
  std::string name;
  std::string zone;  // A POSIX TZ value: no zone files needed.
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

class TimeFormTest : public ::testing::TestWithParam<TimeCase> {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    had_zone_ = old != nullptr;
    if (had_zone_) old_zone_ = old;
  }
  void TearDown() override {
    if (had_zone_) {
      setenv("TZ", old_zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool had_zone_ = false;
  std::string old_zone_;
};

TEST_P(TimeFormTest, WritesLocalTimeToWholeSeconds) {
  const TimeCase& c = GetParam();
  setenv("TZ", c.zone.c_str(), 1);
  tzset();
  char text[hello::logging::internal::kTimeTextCapacity];
  const std::size_t length = hello::logging::internal::formatLocalTime(c.unix_seconds, text);
  EXPECT_EQ(std::string(text, length), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeFormTest, ::testing::ValuesIn(kTimeCases),
                         [](const auto& p) { return p.param.name; });

TEST(TimeCacheTest, GivesTheSameTextAsFormattingAfresh) {
  const std::int64_t now = hello::logging::internal::wallClockSeconds();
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
  EXPECT_GE(now, before);
  EXPECT_LE(now, nowSeconds());
}

}  // namespace
