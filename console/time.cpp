#include "internal/time.h"

namespace hello::console::internal {
namespace {

char* twoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// The two-digit number at `at`, or -1.
int readTwoDigits(std::string_view s, std::size_t at) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// A reading moved to another offset, keeping the instant.
TimeReading shifted(TimeReading r, int to_offset_minutes) {
  const std::int64_t minutes = daysFromCivil(r.year, r.month, r.day) * 1440 +
                               std::int64_t{r.hour} * 60 + r.minute - r.offset_minutes +
                               to_offset_minutes;
  const std::int64_t days = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
  const std::int64_t in_day = minutes - days * 1440;
  civilFromDays(days, r.year, r.month, r.day);
  r.hour = static_cast<int>(in_day / 60);
  r.minute = static_cast<int>(in_day % 60);
  r.offset_minutes = to_offset_minutes;
  return r;
}

// "09:30:12", with ".345" when `millis`.
char* showSeconds(const TimeReading& r, bool millis, char* p) {
  p = twoDigits(p, r.hour);
  *p++ = ':';
  p = twoDigits(p, r.minute);
  *p++ = ':';
  p = twoDigits(p, r.second);
  if (millis) {
    const auto ms = static_cast<int>(r.nanoseconds / 1'000'000);
    *p++ = '.';
    *p++ = static_cast<char>('0' + ms / 100);
    p = twoDigits(p, ms % 100);
  }
  return p;
}

}  // namespace

std::int64_t toInstant(const TimeReading& r) {
  const std::int64_t seconds = daysFromCivil(r.year, r.month, r.day) * 86400 +
                               std::int64_t{r.hour} * 3600 + std::int64_t{r.minute} * 60 +
                               r.second - std::int64_t{r.offset_minutes} * 60;
  // Nanoseconds since the epoch reach only the years 1677 to 2262: times outside are held at the
  // ends, in order still, rather than overflowing.
  constexpr std::int64_t kLimit = INT64_MAX / 1'000'000'000 - 1;
  if (seconds > kLimit) return INT64_MAX;
  if (seconds < -kLimit) return INT64_MIN;
  return seconds * 1'000'000'000 + r.nanoseconds;
}

std::optional<TimeReading> parseTimeText(std::string_view t, bool allow_fraction) {
  std::uint32_t nanoseconds = 0;
  if (allow_fraction && t.size() > 20 && t[19] == '.') {
    // The fraction is cut out, and the rest read as a whole-second time.
    std::size_t end = 20;
    std::uint32_t scale = 100'000'000;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') {
      nanoseconds += static_cast<std::uint32_t>(t[end] - '0') * scale;
      scale /= 10;
      ++end;
    }
    if (end == 20) return std::nullopt;
    std::string_view zone = t.substr(end);
    if (zone.size() != 1 && zone.size() != 6) return std::nullopt;
    char whole[25];
    t.substr(0, 19).copy(whole, 19);
    zone.copy(whole + 19, zone.size());
    std::optional<TimeReading> r = parseTimeText({whole, 19 + zone.size()}, false);
    if (r) r->nanoseconds = nanoseconds;
    return r;
  }
  if (t.size() != 20 && t.size() != 25) return std::nullopt;
  for (const std::size_t i : {0U, 1U, 2U, 3U}) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  }
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  TimeReading r;
  r.year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
  r.month = readTwoDigits(t, 5);
  r.day = readTwoDigits(t, 8);
  r.hour = readTwoDigits(t, 11);
  r.minute = readTwoDigits(t, 14);
  r.second = readTwoDigits(t, 17);
  if (r.month < 1 || r.month > 12 || r.hour < 0 || r.hour > 23 || r.minute < 0 || r.minute > 59 ||
      r.second < 0 || r.second > 59) {
    return std::nullopt;
  }
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (r.year % 4 == 0 && r.year % 100 != 0) || r.year % 400 == 0;
  const int days = kDays[r.month - 1] + (r.month == 2 && leap ? 1 : 0);
  if (r.day < 1 || r.day > days) return std::nullopt;
  if (t.size() == 20) {
    if (t[19] != 'Z') return std::nullopt;
    return r;
  }
  const int offset_hour = readTwoDigits(t, 20);
  const int offset_minute = readTwoDigits(t, 23);
  if ((t[19] != '+' && t[19] != '-') || t[22] != ':' || offset_hour < 0 || offset_hour > 23 ||
      offset_minute < 0 || offset_minute > 59) {
    return std::nullopt;
  }
  r.offset_minutes = (t[19] == '-' ? -1 : 1) * (offset_hour * 60 + offset_minute);
  return r;
}

std::optional<TimeReading> parseEpochNumber(std::string_view number) {
  // The literal text of a JSON number: digits, then perhaps a fraction and an exponent. Only the
  // plain decimal forms are times; an exponent or a minus sign is shown as written.
  std::size_t i = 0;
  std::uint64_t whole = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    if (whole > 1'000'000'000'000'000ULL) return std::nullopt;
    whole = whole * 10 + static_cast<std::uint64_t>(number[i] - '0');
  }
  if (i == 0) return std::nullopt;
  std::string_view fraction;
  if (i < number.size() && number[i] == '.') {
    fraction = number.substr(i + 1);
    for (const char c : fraction) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  } else if (i != number.size()) {
    return std::nullopt;
  }
  // To nanoseconds since the epoch, truncated.
  std::uint64_t seconds = whole;
  std::uint64_t nanos = 0;
  std::uint64_t scale = 100'000'000;
  if (whole > 100'000'000'000ULL) {  // Milliseconds.
    seconds = whole / 1000;
    nanos = whole % 1000 * 1'000'000;
    scale = 100'000;
  }
  for (std::size_t d = 0; d < fraction.size() && scale > 0; ++d, scale /= 10) {
    nanos += static_cast<std::uint64_t>(fraction[d] - '0') * scale;
  }
  TimeReading r;
  const auto days = static_cast<std::int64_t>(seconds / 86400);
  civilFromDays(days, r.year, r.month, r.day);
  if (r.year > 9999) return std::nullopt;
  const std::uint64_t in_day = seconds % 86400;
  r.hour = static_cast<int>(in_day / 3600);
  r.minute = static_cast<int>(in_day / 60 % 60);
  r.second = static_cast<int>(in_day % 60);
  r.nanoseconds = static_cast<std::uint32_t>(nanos);
  return r;
}

std::optional<TimeReading> toUtc(const TimeReading& reading) {
  if (reading.offset_minutes == 0) return reading;
  const TimeReading moved = shifted(reading, 0);
  if (moved.year < 0 || moved.year > 9999) return std::nullopt;
  return moved;
}

std::size_t showTime(const TimeReading& r, TimeStyle style, char* out) {
  char* p = out;
  switch (style) {
    case TimeStyle::kClock: {
      const int hour12 = r.hour % 12 == 0 ? 12 : r.hour % 12;
      if (hour12 >= 10) *p++ = '1';
      *p++ = static_cast<char>('0' + hour12 % 10);
      *p++ = ':';
      p = twoDigits(p, r.minute);
      *p++ = r.hour < 12 ? 'A' : 'P';
      *p++ = 'M';
      break;
    }
    case TimeStyle::kSeconds: p = showSeconds(r, false, p); break;
    case TimeStyle::kMillis: p = showSeconds(r, true, p); break;
    case TimeStyle::kFull: {
      p = twoDigits(p, r.year / 100);
      p = twoDigits(p, r.year % 100);
      *p++ = '-';
      p = twoDigits(p, r.month);
      *p++ = '-';
      p = twoDigits(p, r.day);
      *p++ = ' ';
      p = showSeconds(r, true, p);
      *p++ = ' ';
      *p++ = r.offset_minutes < 0 ? '-' : '+';
      const int magnitude = r.offset_minutes < 0 ? -r.offset_minutes : r.offset_minutes;
      p = twoDigits(p, magnitude / 60);
      *p++ = ':';
      p = twoDigits(p, magnitude % 60);
      break;
    }
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace hello::console::internal
