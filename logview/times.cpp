/*
 * Turns log times, given as text or as a number, into one of four displays appended to a string.
 * Both entry points reduce their input to a TimeReading and call append as the last step, so
 * refused input leaves the output untouched. A text may first be moved to UTC by way of a count of
 * minutes since 1970; a number is split into days, time of day and nanoseconds directly.
 */
#include "logview/times.h"

#include <hello/logging/time_form.h>

namespace logview {
namespace {

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // The year is counted from March, so that the leap day falls at its end. 1970-01-01 becomes day
  // 306 of 1969, day 135080 of its 400-year era, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Division rounds toward zero, so a negative count is lowered first to land in the era below;
  // doe then stays within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The last term matters on the final day of an era: doe 146096 gives 145999 / 365 = 399, where
  // without it 146000 / 365 would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// A reading moved to another offset, keeping the instant.
hello::logging::TimeReading shifted(hello::logging::TimeReading r, int to_offset_minutes) {
  const std::int64_t minutes = daysFromCivil(r.year, r.month, r.day) * 1440 +
                               std::int64_t{r.hour} * 60 + r.minute - r.offset_minutes +
                               to_offset_minutes;
  // Rounds down before 1970 too: 1970-01-01 00:30 +01:00 is minute -30 in UTC, which gives day -1
  // and minute 1410, so 23:30 the day before.
  const std::int64_t days = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
  const std::int64_t in_day = minutes - days * 1440;
  civilFromDays(days, r.year, r.month, r.day);
  r.hour = static_cast<int>(in_day / 60);
  r.minute = static_cast<int>(in_day % 60);
  r.offset_minutes = to_offset_minutes;
  return r;
}

void twoDigits(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void append(std::string& out, const hello::logging::TimeReading& r, TimeDisplay display) {
  using hello::logging::ClockStyle;
  char clock[32];
  switch (display) {
    case TimeDisplay::kClock:
      out.append(clock, hello::logging::formatClock(r, ClockStyle::kShort, clock));
      return;
    case TimeDisplay::kSeconds:
      out.append(clock, hello::logging::formatClock(r, ClockStyle::kSeconds, clock));
      return;
    case TimeDisplay::kMillis:
      out.append(clock, hello::logging::formatClock(r, ClockStyle::kMillis, clock));
      return;
    case TimeDisplay::kFull:
      twoDigits(out, r.year / 100);
      twoDigits(out, r.year % 100);
      out.push_back('-');
      twoDigits(out, r.month);
      out.push_back('-');
      twoDigits(out, r.day);
      out.push_back(' ');
      out.append(clock, hello::logging::formatClock(r, ClockStyle::kMillis, clock));
      out.push_back(' ');
      // The sign is written apart because the division loses it: -30 / 60 is 0, yet the offset
      // must read -00:30.
      out.push_back(r.offset_minutes < 0 ? '-' : '+');
      const int magnitude = r.offset_minutes < 0 ? -r.offset_minutes : r.offset_minutes;
      twoDigits(out, magnitude / 60);
      out.push_back(':');
      twoDigits(out, magnitude % 60);
      return;
  }
}

}  // namespace

bool appendTimeText(std::string& out, std::string_view text, TimeDisplay display, bool utc) {
  auto reading = hello::logging::parseTimeText(text, true);
  if (!reading) return false;
  if (utc && reading->offset_minutes != 0) {
    const hello::logging::TimeReading moved = shifted(*reading, 0);
    // The move can leave the four-digit years: 0000-01-01 00:30 +01:00 falls in year -1.
    if (moved.year < 0 || moved.year > 9999) return false;
    reading = moved;
  }
  append(out, *reading, display);
  return true;
}

bool appendTimeNumber(std::string& out, std::string_view number, TimeDisplay display) {
  // The literal text of a JSON number: digits, then perhaps a fraction and an exponent. Only the
  // plain decimal forms are times; an exponent or a minus sign is shown as written.
  std::size_t i = 0;
  std::uint64_t whole = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    // Checked before the multiplication, so whole stays near 1e16 at most and cannot wrap.
    if (whole > 1'000'000'000'000'000ULL) return false;
    whole = whole * 10 + static_cast<std::uint64_t>(number[i] - '0');
  }
  if (i == 0) return false;
  std::string_view fraction;
  if (i < number.size() && number[i] == '.') {
    fraction = number.substr(i + 1);
    for (const char c : fraction) {
      if (c < '0' || c > '9') return false;
    }
  } else if (i != number.size()) {
    return false;
  }
  // To nanoseconds since the epoch, truncated.
  std::uint64_t seconds = whole;
  std::uint64_t nanos = 0;
  std::uint64_t scale = 100'000'000;
  // 1700000000123 gives 1700000000 seconds and 123000000 nanoseconds; a fraction's first digit is
  // then worth 100000 nanoseconds.
  if (whole > 100'000'000'000ULL) {  // Milliseconds.
    seconds = whole / 1000;
    nanos = whole % 1000 * 1'000'000;
    scale = 100'000;
  }
  // Digits past the nanosecond are dropped once scale reaches 0, so nanos stays below one second.
  for (std::size_t d = 0; d < fraction.size() && scale > 0; ++d, scale /= 10) {
    nanos += static_cast<std::uint64_t>(fraction[d] - '0') * scale;
  }
  hello::logging::TimeReading r;
  const auto days = static_cast<std::int64_t>(seconds / 86400);
  civilFromDays(days, r.year, r.month, r.day);
  if (r.year > 9999) return false;
  const std::uint64_t in_day = seconds % 86400;
  r.hour = static_cast<int>(in_day / 3600);
  r.minute = static_cast<int>(in_day / 60 % 60);
  r.second = static_cast<int>(in_day % 60);
  r.nanoseconds = static_cast<std::uint32_t>(nanos);
  append(out, r, display);
  return true;
}

}  // namespace logview
