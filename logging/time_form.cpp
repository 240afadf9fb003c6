/*
 * Converts between broken-down times and RFC 3339 text, and writes the clock part of a parsed time
 * for display. The parser accepts one fixed layout, so it can check and read characters by
 * position; a fraction is cut out first and the rest goes through the same checks. The formatters
 * write into the caller's buffer, which must be large enough, and return the length without adding
 * a terminating null.
 */
#include <charconv>
#include <cstdlib>

#include <hello/logging/time_form.h>

namespace hello::logging {
namespace {

// Expects 0 to 99: higher digits are dropped, and a negative value would not give digits.
char* twoDigits(char* out, long value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// The two-digit number at `at`, or -1.
int readTwoDigits(std::string_view s, std::size_t at) {
  // Both positions must exist; parseTimeText settles the text's length before it calls this.
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

}  // namespace

std::size_t formatTime(const std::tm& local, long utc_offset_seconds, char* out) {
  char* p = out;
  const long year = local.tm_year + 1900L;
  if (year >= 0 && year <= 9999) {
    p = twoDigits(p, year / 100);
    p = twoDigits(p, year % 100);
  } else {  // Outside RFC 3339's range: the number as it is, rather than a wrong one.
    // An int tm_year gives a year of at most 11 characters, sign included, so 12 are enough.
    p = std::to_chars(p, out + 12, year).ptr;
  }
  *p++ = '-';
  p = twoDigits(p, local.tm_mon + 1L);
  *p++ = '-';
  p = twoDigits(p, local.tm_mday);
  *p++ = 'T';
  p = twoDigits(p, local.tm_hour);
  *p++ = ':';
  p = twoDigits(p, local.tm_min);
  *p++ = ':';
  p = twoDigits(p, local.tm_sec);
  if (utc_offset_seconds == 0) {
    *p++ = 'Z';
  } else {
    *p++ = utc_offset_seconds < 0 ? '-' : '+';
    // Whole minutes only: 19800 seconds become 330 minutes, written as +05:30.
    const long magnitude = std::labs(utc_offset_seconds) / 60;
    p = twoDigits(p, magnitude / 60);
    *p++ = ':';
    p = twoDigits(p, magnitude % 60);
  }
  return static_cast<std::size_t>(p - out);
}

std::optional<TimeReading> parseTimeText(std::string_view t, bool allow_fraction) {
  std::uint32_t nanoseconds = 0;
  if (allow_fraction && t.size() > 20 && t[19] == '.') {
    // The fraction is cut out, and the rest read as a whole-second time.
    std::size_t end = 20;
    // The first digit is worth 100,000,000 ns, so ".25" gives 250,000,000. After nine digits the
    // scale is 0: further digits are accepted but add nothing.
    std::uint32_t scale = 100'000'000;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') {
      nanoseconds += static_cast<std::uint32_t>(t[end] - '0') * scale;
      scale /= 10;
      ++end;
    }
    if (end == 20) return std::nullopt;
    std::string_view zone = t.substr(end);
    // Either "Z" or "+hh:mm" in length, which also keeps the copy within the 25 bytes of `whole`.
    if (zone.size() != 1 && zone.size() != 6) return std::nullopt;
    char whole[25];
    t.substr(0, 19).copy(whole, 19);
    zone.copy(whole + 19, zone.size());
    // With fractions disallowed, the call cannot recurse again.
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
  // An unreadable pair is -1 and fails here too. The month must pass before it indexes kDays.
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
  // "-05:30" gives -330. The other fields stay as written, not shifted to UTC.
  r.offset_minutes = (t[19] == '-' ? -1 : 1) * (offset_hour * 60 + offset_minute);
  return r;
}

std::size_t formatShortClock(int hour, int minute, char* out) {
  char* p = out;
  // Hours 0 and 12 both show as 12, and 13 as 1: 00:05 becomes "12:05AM".
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  if (hour12 >= 10) *p++ = '1';
  *p++ = static_cast<char>('0' + hour12 % 10);
  *p++ = ':';
  p = twoDigits(p, minute);
  *p++ = hour < 12 ? 'A' : 'P';
  *p++ = 'M';
  return static_cast<std::size_t>(p - out);
}

std::size_t formatClock(const TimeReading& reading, ClockStyle style, char* out) {
  if (style == ClockStyle::kShort) return formatShortClock(reading.hour, reading.minute, out);
  char* p = twoDigits(out, reading.hour);
  *p++ = ':';
  p = twoDigits(p, reading.minute);
  *p++ = ':';
  p = twoDigits(p, reading.second);
  if (style == ClockStyle::kMillis) {
    // Cut, not rounded, so 999,999,999 ns shows .999 and never carries into the seconds.
    const std::uint32_t millis = reading.nanoseconds / 1'000'000;
    *p++ = '.';
    *p++ = static_cast<char>('0' + millis / 100);
    p = twoDigits(p, millis % 100);
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace hello::logging
