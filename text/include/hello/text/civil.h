// hello/text/civil.h: a moment of time, and the civil calendar (the proleptic Gregorian one) that
// the time texts of log lines are written and read in: one home for the arithmetic of dates, which
// the logger's clock, the console's time reader and logview's time bounds share. Pure functions,
// constexpr; any thread may call them.
#ifndef HELLO_TEXT_CIVIL_H_
#define HELLO_TEXT_CIVIL_H_

#include <cstdint>

namespace hello::text {

// A moment: whole seconds since the epoch (1970-01-01T00:00:00Z; negative before it) and the
// nanoseconds after them (below 1,000,000,000).
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  friend constexpr bool operator==(const Instant&, const Instant&) = default;
};

inline constexpr std::int64_t kSecondsPerDay = 86'400;

// `a` divided by `b`, rounded towards negative infinity (b > 0): floorDiv(-1, 86400) is -1.
[[nodiscard]] constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

[[nodiscard]] constexpr bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The days of `month` (1-12) of `year`.
[[nodiscard]] constexpr int daysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

// Whether year-month-day is a date of the years 0000-9999 (the years an RFC 3339 text holds).
[[nodiscard]] constexpr bool isCivilDate(int year, int month, int day) {
  return year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= daysInMonth(year, month);
}

// Days since 1970-01-01 of a date of the years 0000-9999 (isCivilDate), in unsigned arithmetic:
// the year moved on by one era of 400 years is never negative, so no era is worked out and every
// division is by a constant. 2026-12-21 gives 20808; 0000-03-01 gives -719468.
[[nodiscard]] constexpr std::int64_t daysFromCivil(int year, int month, int day) {
  const unsigned y = static_cast<unsigned>(year) + 400U - (month <= 2 ? 1U : 0U);
  const unsigned shifted_month = static_cast<unsigned>(month) + (month > 2 ? -3U : 9U);
  const unsigned day_of_year = (153U * shifted_month + 2U) / 5U + static_cast<unsigned>(day) - 1U;
  const unsigned days = y * 365U + y / 4U - y / 100U + y / 400U + day_of_year;
  return static_cast<std::int64_t>(days) - (719'468 + 146'097);
}

struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;

  friend constexpr bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The date of a count of days since 1970-01-01, for any count whose year fits an int (years far
// outside 0000-9999 included, before the first one too).
[[nodiscard]] constexpr CivilDate civilFromDays(std::int64_t days) {
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

}  // namespace hello::text

#endif  // HELLO_TEXT_CIVIL_H_
