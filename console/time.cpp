#include "internal/time.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <hello/text/civil.h>
#include <hello/text/detail/digits.h>

namespace hello::console::internal {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Writes `value` (0-99) in two digits.
char* twoDigits(char* out, int value) {
  return text::detail::writeTwoDigits(out, static_cast<unsigned>(value));
}

// The two-digit number at `at`, or -1.
[[gnu::always_inline]] inline int readTwoDigits(std::string_view s, std::size_t at) {
  if (!isDigit(s[at]) || !isDigit(s[at + 1])) return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// The fields of a reading as seconds since the epoch, as if they were UTC.
std::int64_t fieldSeconds(const TimeReading& r) {
  return text::daysFromCivil(r.year, r.month, r.day) * text::kSecondsPerDay +
         std::int64_t{r.hour} * 3600 + std::int64_t{r.minute} * 60 + r.second;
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

// What the C library says of the zone it uses. It changes when tzset() reads another TZ; the
// values are read without the C library's lock, which is harmless here: a value caught while
// localtime_r rewrites it (it may, for zones read from a file) only drops the cache once more.
struct ZoneIdentity {
  const char* standard_name = nullptr;
  const char* daylight_name = nullptr;
  long standard_offset = 0;
  int has_daylight = 0;

  bool operator==(const ZoneIdentity&) const = default;
};

ZoneIdentity currentZone() {
  // The C library reads TZ on its first conversion; its variables are read here only after that.
  static const bool kZoneRead = [] {
    tzset();
    return true;
  }();
  static_cast<void>(kZoneRead);
  return {tzname[0], tzname[1], timezone, daylight};
}

int systemOffset(std::int64_t seconds) {
  const auto t = static_cast<time_t>(seconds);
  struct tm fields {};
  if (localtime_r(&t, &fields) == nullptr) return 0;
  return static_cast<int>(fields.tm_gmtoff);
}

// The offsets of the hours a thread asked about last. Trivially destructible, so it stays usable
// in static destructors.
struct ZoneCache {
  struct Hour {
    std::int64_t hour = INT64_MIN;  // Hours since the epoch; INT64_MIN for an empty slot.
    int offset = 0;
  };
  static constexpr std::size_t kHours = 4;  // A local time's reading asks of up to three hours.
  ZoneIdentity zone;
  Hour hours[kHours];
  std::size_t next = 0;
  // The first second of the hour found last, and its offset: the lines of a log come mostly in
  // time order, so most ask of the hour the line before asked of, and are answered by one
  // subtraction and compare, before the division that numbers their hour.
  std::int64_t last_start = 0;
  int last_offset = 0;
  bool has_last = false;
};
thread_local constinit ZoneCache zone_cache;

// The instant of a local time given as its fields' seconds (see instantOf): the reading asks the
// zone's offset at the time taken as UTC, then at the instant that offset gives, and a day
// earlier, which finds the offset before a change near it.
std::int64_t localToInstant(std::int64_t local) {
  const int guess = localOffset(local);
  const std::int64_t first = local - guess;
  const int at_first = localOffset(first);
  int other = at_first;
  if (at_first == guess) {
    other = localOffset(first - 86400);
    if (other == guess) return first;  // No change of offset near it.
  }
  const std::int64_t second = local - other;
  if (localOffset(second) == other) return second;  // With `first` too: the earlier one.
  if (at_first == guess) return first;
  return std::max(first, second);  // Skipped: with the smaller offset, the one before the change.
}

}  // namespace

namespace {

// The zone's offset when the hour asked of is not the last one found, or the zone has changed (or
// is asked of the first time): out of line, so that the common case stays a few compares.
[[gnu::noinline]] int localOffsetMissed(std::int64_t seconds) {
  ZoneCache& cache = zone_cache;
  const ZoneIdentity zone = currentZone();
  // A name caught null is another thread's conversion rewriting the zone's variables (the C
  // library clears the names, then sets them again): not a change of zone. Dropping the cache
  // then would call localtime_r again, whose rewrite drops the other threads' caches in turn, so
  // that many threads reading times would meet on the C library's lock at every line.
  const bool rewriting = zone.standard_name == nullptr || zone.daylight_name == nullptr;
  if (zone != cache.zone && !rewriting) {
    cache = ZoneCache{};
    cache.zone = zone;
  }
  // Unsigned, so that no difference overflows: a second before the hour's start is far above it.
  if (cache.has_last &&
      static_cast<std::uint64_t>(seconds) - static_cast<std::uint64_t>(cache.last_start) < 3600U) {
    return cache.last_offset;
  }
  const std::int64_t hour = text::floorDiv(seconds, 3600);
  for (const ZoneCache::Hour& h : cache.hours) {
    if (h.hour == hour) {
      cache.last_start = hour * 3600;
      cache.last_offset = h.offset;
      cache.has_last = true;
      return h.offset;
    }
  }
  const int start = systemOffset(hour * 3600);
  if (systemOffset(hour * 3600 + 3599) != start) return systemOffset(seconds);
  cache.hours[cache.next] = {hour, start};
  cache.next = (cache.next + 1) % ZoneCache::kHours;
  cache.last_start = hour * 3600;
  cache.last_offset = start;
  cache.has_last = true;
  return start;
}

}  // namespace

int localOffset(std::int64_t seconds) {
  const ZoneCache& cache = zone_cache;
  // The zone's variables against those the cache was made under, all four in one compare: each
  // line reads them (a change of zone is seen only so), but no more than that. Before the first
  // call they differ from the empty cache's, and the out-of-line path has the C library read TZ.
  const ZoneIdentity& kept = cache.zone;
  const std::uintptr_t changed =
      (reinterpret_cast<std::uintptr_t>(tzname[0]) ^
       reinterpret_cast<std::uintptr_t>(kept.standard_name)) |
      (reinterpret_cast<std::uintptr_t>(tzname[1]) ^
       reinterpret_cast<std::uintptr_t>(kept.daylight_name)) |
      static_cast<std::uintptr_t>(timezone ^ kept.standard_offset) |
      static_cast<std::uintptr_t>(static_cast<unsigned>(daylight ^ kept.has_daylight));
  // Unsigned, so that no difference overflows: a second before the hour's start is far above it.
  if (changed == 0 && cache.has_last &&
      static_cast<std::uint64_t>(seconds) - static_cast<std::uint64_t>(cache.last_start) < 3600U)
      [[likely]] {
    return cache.last_offset;
  }
  return localOffsetMissed(seconds);
}

Instant instantOf(const TimeReading& reading) {
  const std::int64_t local = fieldSeconds(reading);
  return {reading.has_offset ? local - reading.offset_seconds : localToInstant(local),
          reading.nanoseconds};
}

bool atOffset(Instant instant, int offset_seconds, TimeReading& r) {
  const std::int64_t local = instant.seconds + offset_seconds;
  const std::int64_t days = text::floorDiv(local, text::kSecondsPerDay);
  const text::CivilDate date = text::civilFromDays(days);
  r.year = date.year;
  r.month = date.month;
  r.day = date.day;
  if (r.year < 0 || r.year > 9999) return false;
  const std::int64_t in_day = local - days * 86400;
  r.hour = static_cast<int>(in_day / 3600);
  r.minute = static_cast<int>(in_day / 60 % 60);
  r.second = static_cast<int>(in_day % 60);
  r.offset_seconds = offset_seconds;
  r.has_offset = true;
  r.nanoseconds = instant.nanoseconds;
  return true;
}

bool moveToOffset(TimeReading& r, Instant instant, int offset_seconds) {
  if (!r.has_offset) return atOffset(instant, offset_seconds, r);
  const int shift = offset_seconds - r.offset_seconds;
  if (shift == 0) return true;
  // One division for both the whole minutes and whether the shift is of whole minutes; the day's
  // minutes, unsigned, are out of the day in one compare and divided the cheaper way.
  const int shift_minutes = shift / 60;
  const auto in_day = static_cast<unsigned>(r.hour * 60 + r.minute + shift_minutes);
  if (shift_minutes * 60 != shift || in_day >= 1440) return atOffset(instant, offset_seconds, r);
  r.hour = static_cast<int>(in_day / 60);
  r.minute = static_cast<int>(in_day % 60);
  r.offset_seconds = offset_seconds;
  return true;
}

std::int64_t nanosecondsSinceEpoch(Instant instant) {
  constexpr std::int64_t kMostSeconds = INT64_MAX / kNanosPerSecond;
  if (instant.seconds >= kMostSeconds) return INT64_MAX;
  if (instant.seconds < -kMostSeconds) return INT64_MIN;
  return instant.seconds * kNanosPerSecond + instant.nanoseconds;
}

namespace {

// Eight bytes of `p` as a number, the first byte lowest.
std::uint64_t loadWord(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Byte masks of a word loaded by loadWord: 0xFF in the bytes that `pattern` marks (any byte
// but a space), 0 elsewhere.
constexpr std::uint64_t byteMask(std::string_view pattern, char marked) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (pattern[i] == marked) mask |= std::uint64_t{0xFF} << (8 * i);
  }
  return mask;
}

// Whether every byte of `w` under `digits` is an ASCII digit: its high half is 3, and stays 3
// when 6 is added. Both tests together, with no branch between them (a byte that fails the
// first may carry into the next in the second, but the result is false then anyway).
bool digitsAt(std::uint64_t w, std::uint64_t digits) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
  constexpr std::uint64_t kThrees = 0x3030303030303030ULL;
  constexpr std::uint64_t kSixes = 0x0606060606060606ULL;
  return (((w & kHigh & digits) ^ (kThrees & digits)) |
          (((w + (kSixes & digits)) & kHigh & digits) ^ (kThrees & digits))) == 0;
}

// The two-digit numbers of a word of digits: byte i of the result is ten times digit i plus
// digit i + 1 (each byte's product stays below 256, so none carries into the next).
std::uint64_t digitPairs(std::uint64_t w, std::uint64_t digits) {
  const std::uint64_t values = w & digits & 0x0F0F0F0F0F0F0F0FULL;
  return values * 10 + (values >> 8);
}

int byteAt(std::uint64_t w, int i) { return static_cast<int>((w >> (8 * i)) & 0xFF); }

// What the last time text read by its fixed places on this thread held before its seconds, and
// its zone: the lines of a log come mostly in time order, so most share the date, the hour, the
// minute and the zone of the line before, and are read from their seconds on, with one compare
// of each of the three words that hold those. Only texts whose date, time and zone were right
// are kept.
struct CommonTimeHead {
  std::size_t size = 0;         // The text's length; 0 before any was read.
  std::uint64_t date_word = 0;  // "YYYY-MM-", as loadWord reads it.
  std::uint64_t day_word = 0;   // "DDTHH:MM".
  std::uint64_t last_word = 0;  // The last eight bytes, of which `zone_mask` marks the zone's.
  std::uint64_t zone_mask = 0;
  std::size_t zone = 0;  // The zone's length: 1 ("Z") or 6 ("+hh:mm").
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int offset_seconds = 0;
  std::int64_t minute_seconds = 0;  // The instant's seconds at the start of the minute.
};
thread_local constinit CommonTimeHead common_time_head;

// Reads the date, the hour, the minute and the zone of the time text `t` (20 to 35 bytes) into
// `head`, from its first two words `date` and `day` and its last `last`; false, leaving `head`
// as it was, when one is not right. Out of line: most texts share them with the one before.
[[gnu::noinline]] bool readCommonHead(std::string_view t, std::uint64_t date, std::uint64_t day,
                                      std::uint64_t last, CommonTimeHead& head) {
  const std::size_t n = t.size();
  // "YYYY-MM-" and "DDTHH:MM", each put against its pattern: '0' where a digit goes, else the
  // separator. XOR leaves each digit's value, 0-9, and 0 for each right separator; adding 0x76 to
  // a digit's byte (0x7F to a separator's) sets its high bit exactly when it is out of range. A
  // byte whose own high bit is set is out of range too, and any carry it makes only falls on a
  // byte already caught, so the high bits of every word's byte and sum, all ORed together, say at
  // once whether all are right.
  const auto check = [](std::uint64_t x, std::string_view pattern) {
    return x | (x + (byteMask(pattern, '0') & 0x7676767676767676ULL) +
                (~byteMask(pattern, '0') & 0x7F7F7F7F7F7F7F7FULL));
  };
  const std::uint64_t date_values = date ^ loadWord("0000-00-");
  const std::uint64_t day_values = day ^ loadWord("00T00:00");
  std::uint64_t wrong = check(date_values, "0000-00-") | check(day_values, "00T00:00");
  // The two-digit numbers of a word of digit values: byte i is ten times digit i plus digit
  // i + 1 (below 100, so none carries into the next).
  const auto pairs = [](std::uint64_t x) { return x * 10 + (x >> 8); };
  // The zone: "Z", or "+hh:mm" / "-hh:mm" in the text's last six bytes (the last word is then
  // "SS+hh:mm", or a fraction's last digits and the offset), its sign checked by itself.
  std::size_t zone = 1;
  std::uint64_t zone_mask = 0xFF00000000000000ULL;
  int offset_seconds = 0;
  if (t[n - 1] != 'Z') {
    zone = 6;
    zone_mask = 0xFFFFFFFFFFFF0000ULL;
    const char sign = t[n - 6];
    // The sign and the two bytes before it cleared: they pass the check as zeros.
    const std::uint64_t offset = (last ^ loadWord("00+00:00")) & ~std::uint64_t{0xFFFFFF};
    wrong |= check(offset, "00+00:00");
    const std::uint64_t offset_pairs = pairs(offset);
    const int offset_hour = byteAt(offset_pairs, 3);
    const int offset_minute = byteAt(offset_pairs, 6);
    if ((sign != '+' && sign != '-') || offset_hour > 23 || offset_minute > 59) return false;
    const int magnitude = offset_hour * 3600 + offset_minute * 60;
    offset_seconds = sign == '-' ? -magnitude : magnitude;
  }
  if ((wrong & 0x8080808080808080ULL) != 0) return false;
  const std::uint64_t date_pairs = pairs(date_values);
  const std::uint64_t day_pairs = pairs(day_values);
  const int year = byteAt(date_pairs, 0) * 100 + byteAt(date_pairs, 2);
  const int month = byteAt(date_pairs, 5);
  const int day_of_month = byteAt(day_pairs, 0);
  const int hour = byteAt(day_pairs, 3);
  const int minute = byteAt(day_pairs, 6);
  // Days in each month, February with its 29th (checked again below for the year).
  static constexpr std::uint8_t kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (static_cast<unsigned>(month - 1) >= 12 || hour > 23 || minute > 59 ||
      static_cast<unsigned>(day_of_month - 1) >= kMonthDays[month - 1]) {
    return false;
  }
  if (month == 2 && day_of_month == 29 && !text::isLeapYear(year)) [[unlikely]] {
    return false;
  }
  head = CommonTimeHead{
      .size = n,
      .date_word = date,
      .day_word = day,
      .last_word = last,
      .zone_mask = zone_mask,
      .zone = zone,
      .year = year,
      .month = month,
      .day = day_of_month,
      .hour = hour,
      .minute = minute,
      .offset_seconds = offset_seconds,
      .minute_seconds = text::daysFromCivil(year, month, day_of_month) * text::kSecondsPerDay +
                        std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 - offset_seconds};
  return true;
}

}  // namespace

bool parseCommonTime(std::string_view t, bool fraction, TimeReading& r, Instant* instant) {
  const std::size_t n = t.size();
  if (n < 20 || n > 35) return false;
  // "YYYY-MM-DDTHH:MM" in two words and the zone in the last: the same as the last text's, or
  // read again.
  CommonTimeHead& head = common_time_head;
  const std::uint64_t date = loadWord(t.data());
  const std::uint64_t day = loadWord(t.data() + 8);
  const std::uint64_t last = loadWord(t.data() + n - 8);
  if ((n != head.size || date != head.date_word || day != head.day_word ||
       ((last ^ head.last_word) & head.zone_mask) != 0) &&
      !readCommonHead(t, date, day, last, head)) {
    return false;
  }
  // ":SS" after the minute.
  const auto tens = static_cast<unsigned>(static_cast<unsigned char>(t[17])) - '0';
  const auto ones = static_cast<unsigned>(static_cast<unsigned char>(t[18])) - '0';
  if (t[16] != ':' || tens > 5 || ones > 9) return false;
  const int second = static_cast<int>(tens * 10 + ones);
  std::uint32_t nanoseconds = 0;
  const std::size_t end = n - head.zone;
  if (end != 19) {
    // ".f", one to nine digits.
    if (!fraction || end < 21 || end > 29 || t[19] != '.') return false;
    for (std::size_t i = 20; i < end; ++i) {
      const auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(t[i]) - '0');
      if (digit > 9) return false;
      nanoseconds = nanoseconds * 10 + digit;
    }
    static constexpr std::uint32_t kScale[10] = {
        0, 100'000'000, 10'000'000, 1'000'000, 100'000, 10'000, 1'000, 100, 10, 1};
    nanoseconds *= kScale[end - 20];
  }
  r.year = head.year;
  r.month = head.month;
  r.day = head.day;
  r.hour = head.hour;
  r.minute = head.minute;
  r.second = second;
  r.offset_seconds = head.offset_seconds;
  r.has_offset = true;
  r.nanoseconds = nanoseconds;
  if (instant != nullptr) {
    instant->seconds = head.minute_seconds + second;
    instant->nanoseconds = nanoseconds;
  }
  return true;
}

bool parseTimeText(std::string_view t, TimeSyntax syntax, TimeReading& r) {
  const bool any = syntax == TimeSyntax::kAnyLogger;
  if (t.size() < 20 && !(any && t.size() == 19)) return false;
  // "YYYY-MM-DDTHH:MM:SS" read eight bytes at a time: this runs for every line shown, and its
  // digits and separators are checked and converted a word at a time rather than a byte at a
  // time. The words are "YYYY-MM-", "DDTHH:MM" and "HH:MM:SS" (at 11, for the seconds).
  constexpr std::uint64_t kDateDigits = byteMask("0000-00-", '0');
  constexpr std::uint64_t kDateDashes = byteMask("0000-00-", '-');
  constexpr std::uint64_t kDayDigits = byteMask("00T00:00", '0');
  constexpr std::uint64_t kDayColon = byteMask("00T00:00", ':');
  constexpr std::uint64_t kSecondDigits = byteMask("00:00:00", '0') & ~0xFFFFFFFFFFULL;
  constexpr std::uint64_t kSecondColon = byteMask("00:00:00", ':') & ~0xFFFFFFFFULL;
  const std::uint64_t date = loadWord(t.data());
  const std::uint64_t day = loadWord(t.data() + 8);
  const std::uint64_t seconds = loadWord(t.data() + 11);
  const char t_at = t[10];
  if (!digitsAt(date, kDateDigits) || !digitsAt(day, kDayDigits) ||
      !digitsAt(seconds, kSecondDigits) ||
      ((date & kDateDashes) ^ (0x2D2D2D2D2D2D2D2DULL & kDateDashes)) != 0 ||
      ((day & kDayColon) ^ (0x3A3A3A3A3A3A3A3AULL & kDayColon)) != 0 ||
      ((seconds & kSecondColon) ^ (0x3A3A3A3A3A3A3A3AULL & kSecondColon)) != 0 ||
      (t_at != 'T' && !(any && (t_at == ' ' || t_at == 't')))) {
    return false;
  }
  const std::uint64_t date_pairs = digitPairs(date, kDateDigits);
  const std::uint64_t day_pairs = digitPairs(day, kDayDigits);
  const std::uint64_t second_pairs = digitPairs(seconds, kSecondDigits);
  r.nanoseconds = 0;
  r.offset_seconds = 0;
  r.has_offset = true;
  r.year = byteAt(date_pairs, 0) * 100 + byteAt(date_pairs, 2);
  r.month = byteAt(date_pairs, 5);
  r.day = byteAt(day_pairs, 0);
  r.hour = byteAt(day_pairs, 3);
  r.minute = byteAt(day_pairs, 6);
  r.second = byteAt(second_pairs, 6);
  if (r.month < 1 || r.month > 12 || r.hour > 23 || r.minute > 59 || r.second > 59) return false;
  if (r.day < 1 || r.day > text::daysInMonth(r.year, r.month)) return false;

  std::size_t at = 19;
  if (at < t.size() && ((t[at] == '.' && syntax != TimeSyntax::kOwn) || (t[at] == ',' && any))) {
    const std::size_t digits = ++at;
    std::uint32_t scale = 100'000'000;
    for (; at < t.size() && isDigit(t[at]); ++at) {
      r.nanoseconds += static_cast<std::uint32_t>(t[at] - '0') * scale;
      scale /= 10;
    }
    if (at == digits) return false;
  }
  const std::string_view zone(t.data() + at, t.size() - at);
  if (zone.size() == 6 && zone[3] == ':') {
    // "+hh:mm", the commonest offset: the last eight bytes of the text, "SS+hh:mm" or a
    // fraction's last digits before it, read as one word.
    constexpr std::uint64_t kOffsetDigits = byteMask("  +00:00", '0');
    const std::uint64_t offset = loadWord(t.data() + t.size() - 8);
    const std::uint64_t pairs = digitPairs(offset, kOffsetDigits);
    const int offset_hour = byteAt(pairs, 3);
    const int offset_minute = byteAt(pairs, 6);
    if (!digitsAt(offset, kOffsetDigits) || (zone[0] != '+' && zone[0] != '-') ||
        offset_hour > 23 || offset_minute > 59) {
      return false;
    }
    const int magnitude = offset_hour * 3600 + offset_minute * 60;
    r.offset_seconds = zone[0] == '-' ? -magnitude : magnitude;
    return true;
  }
  if (zone.empty()) {
    if (!any) return false;
    r.has_offset = false;
    return true;
  }
  if (zone.size() == 1) {
    return zone[0] == 'Z' || (any && zone[0] == 'z');
  }
  const bool colon = zone.size() == 6 && zone[3] == ':';
  if (!colon && !(any && zone.size() == 5)) return false;
  const int offset_hour = readTwoDigits(zone, 1);
  const int offset_minute = readTwoDigits(zone, colon ? 4 : 3);
  if ((zone[0] != '+' && zone[0] != '-') || offset_hour < 0 || offset_hour > 23 ||
      offset_minute < 0 || offset_minute > 59) {
    return false;
  }
  r.offset_seconds = (zone[0] == '-' ? -1 : 1) * (offset_hour * 3600 + offset_minute * 60);
  return true;
}

std::optional<Instant> parseEpochNumber(std::string_view number) {
  // Digits, then perhaps a fraction: the plain decimal forms of a JSON number, or a text of them.
  std::size_t i = 0;
  std::uint64_t whole = 0;
  for (; i < number.size() && isDigit(number[i]); ++i) {
    const auto digit = static_cast<std::uint64_t>(number[i] - '0');
    if (whole > (UINT64_MAX - digit) / 10) return std::nullopt;
    whole = whole * 10 + digit;
  }
  if (i == 0) return std::nullopt;
  std::string_view fraction;
  if (i < number.size() && number[i] == '.') {
    fraction = number.substr(i + 1);
    if (fraction.empty() || !std::ranges::all_of(fraction, isDigit)) return std::nullopt;
  } else if (i != number.size()) {
    return std::nullopt;
  }
  // The unit, in nanoseconds, by the magnitude of the whole part.
  std::uint64_t unit = 1;
  if (whole < 100'000'000'000ULL) {
    unit = 1'000'000'000;
  } else if (whole < 100'000'000'000'000ULL) {
    unit = 1'000'000;
  } else if (whole < 100'000'000'000'000'000ULL) {
    unit = 1'000;
  }
  const std::uint64_t per_second = 1'000'000'000 / unit;
  std::uint64_t nanos = whole % per_second * unit;
  for (std::uint64_t scale = unit / 10; !fraction.empty() && scale > 0; scale /= 10) {
    nanos += static_cast<std::uint64_t>(fraction.front() - '0') * scale;
    fraction.remove_prefix(1);
  }
  return Instant{static_cast<std::int64_t>(whole / per_second), static_cast<std::uint32_t>(nanos)};
}

std::size_t showTime(const TimeReading& r, TimeStyle style, char* out) {
  char* p = out;
  switch (style) {
    case TimeStyle::kClock: {
      // The default style, shown on every line: the hour on the 12-hour clock by a table
      // ("12", "1" ... "11", twice) rather than a remainder and a division.
      struct ClockHour {
        char digits[2];
        std::uint8_t length;
      };
      static constexpr ClockHour kClockHours[12] = {
          {{'1', '2'}, 2}, {{'1'}, 1}, {{'2'}, 1}, {{'3'}, 1}, {{'4'}, 1},      {{'5'}, 1},
          {{'6'}, 1},      {{'7'}, 1}, {{'8'}, 1}, {{'9'}, 1}, {{'1', '0'}, 2}, {{'1', '1'}, 2}};
      const bool afternoon = r.hour >= 12;
      const ClockHour& hour = kClockHours[r.hour - (afternoon ? 12 : 0)];
      std::memcpy(p, hour.digits, 2);
      p += hour.length;
      *p++ = ':';
      p = twoDigits(p, r.minute);
      *p++ = afternoon ? 'P' : 'A';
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
      *p++ = r.offset_seconds < 0 ? '-' : '+';
      const int magnitude = (r.offset_seconds < 0 ? -r.offset_seconds : r.offset_seconds) / 60;
      p = twoDigits(p, magnitude / 60 % 100);
      *p++ = ':';
      p = twoDigits(p, magnitude % 60);
      break;
    }
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace hello::console::internal
