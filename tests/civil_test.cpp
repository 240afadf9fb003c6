// The civil calendar of hello/text/civil.h: every date of the years 0000-9999 against a count kept
// a day at a time, and dates far outside those years from a count of days.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <hello/text/civil.h>

namespace {

using hello::text::CivilDate;

// Every day from 0000-01-01 to 9999-12-31 in turn: daysFromCivil counts one more each day, and
// civilFromDays gives the date back; the days of each month are those the calendar has.
TEST(CivilTest, EveryDateOfTheYearsTimeTextsHold) {
  std::int64_t days = hello::text::daysFromCivil(0, 1, 1);
  EXPECT_EQ(days, -719'528);
  EXPECT_EQ(hello::text::daysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(hello::text::daysFromCivil(2026, 12, 21), 20'808);
  for (int year = 0; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      const int last = hello::text::daysInMonth(year, month);
      ASSERT_FALSE(hello::text::isCivilDate(year, month, last + 1)) << year << "-" << month;
      for (int day = 1; day <= last; ++day) {
        ASSERT_TRUE(hello::text::isCivilDate(year, month, day));
        ASSERT_EQ(hello::text::daysFromCivil(year, month, day), days)
            << year << "-" << month << "-" << day;
        ASSERT_EQ(hello::text::civilFromDays(days), (CivilDate{year, month, day})) << days;
        ++days;
      }
    }
  }
}

TEST(CivilTest, LeapYearsAndTheEdgesOfTheYears) {
  const std::vector<std::pair<int, bool>> leap = {{2024, true},  {2026, false}, {2000, true},
                                                  {2100, false}, {1900, false}, {0, true}};
  for (const auto& [year, is_leap] : leap)
    EXPECT_EQ(hello::text::isLeapYear(year), is_leap) << year;
  EXPECT_EQ(hello::text::daysInMonth(2024, 2), 29);
  EXPECT_EQ(hello::text::daysInMonth(2100, 2), 28);
  EXPECT_FALSE(hello::text::isCivilDate(-1, 12, 31));
  EXPECT_FALSE(hello::text::isCivilDate(10000, 1, 1));
  EXPECT_FALSE(hello::text::isCivilDate(2026, 0, 1));
  EXPECT_FALSE(hello::text::isCivilDate(2026, 13, 1));
  EXPECT_FALSE(hello::text::isCivilDate(2026, 1, 0));
}

// civilFromDays reaches years far from those a time text holds, before the first year too.
TEST(CivilTest, DaysFarFromTheEpoch) {
  EXPECT_EQ(hello::text::civilFromDays(-719'529), (CivilDate{-1, 12, 31}));
  EXPECT_EQ(hello::text::civilFromDays(2'932'897), (CivilDate{10000, 1, 1}));
  EXPECT_EQ(hello::text::civilFromDays(364'522'972), (CivilDate{1'000'000, 1, 1}));
  EXPECT_EQ(hello::text::civilFromDays(-365'962'028), (CivilDate{-1'000'000, 1, 1}));
  EXPECT_EQ(hello::text::floorDiv(-1, 86'400), -1);
  EXPECT_EQ(hello::text::floorDiv(-86'400, 86'400), -1);
  EXPECT_EQ(hello::text::floorDiv(86'399, 86'400), 0);
}

}  // namespace
