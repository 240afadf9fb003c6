#include "logview/range.h"

#include <time.h>

#include <algorithm>
#include <array>

#include <hello/console/read.h>
#include <hello/text/civil.h>

namespace logview {
namespace {

using hello::text::kSecondsPerDay;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// The longest span back from now a relative time may name: about 285 years, so that its
// nanoseconds fit an int64_t.
constexpr std::int64_t kLongestAgoSeconds = 9'000'000'000;

// Nanoseconds since the epoch of `seconds` and `nanos` (below a second), held at the int64_t
// limits, as hello::console::readTimeText holds a line's time, for times after 2262 or before 1677.
constexpr std::int64_t toNanos(std::int64_t seconds, std::int64_t nanos) {
  constexpr std::int64_t kLimit = INT64_MAX / kNanosPerSecond;
  if (seconds >= kLimit) return INT64_MAX;
  if (seconds < -kLimit) return INT64_MIN;
  return seconds * kNanosPerSecond + nanos;
}

// The zone's offset from UTC, in seconds, at `instant` (seconds since the epoch).
std::optional<long> offsetAt(std::int64_t instant) {
  const auto t = static_cast<time_t>(instant);
  tm parts{};
  if (localtime_r(&t, &parts) == nullptr) return std::nullopt;
  return parts.tm_gmtoff;
}

// Reads `count` digits at `at`; -1 when any is not a digit.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// YYYY-MM-DD[( |T)HH:MM[:SS[.fraction]]] in the local zone; nothing for any other text.
std::optional<std::int64_t> readLocal(std::string_view t) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  const int year = digits(t, 0, 4);
  const int month = digits(t, 5, 2);
  const int day = digits(t, 8, 2);
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t nanos = 0;
  if (t.size() > 10) {
    if ((t[10] != ' ' && t[10] != 'T') || t.size() < 16 || t[13] != ':') return std::nullopt;
    hour = digits(t, 11, 2);
    minute = digits(t, 14, 2);
    if (t.size() > 16) {
      if (t[16] != ':' || t.size() < 19) return std::nullopt;
      second = digits(t, 17, 2);
      if (t.size() > 19) {
        if (t[19] != '.' || t.size() == 20) return std::nullopt;
        std::int64_t scale = kNanosPerSecond / 10;
        for (const char c : t.substr(20)) {
          if (c < '0' || c > '9') return std::nullopt;
          nanos += (c - '0') * scale;
          scale /= 10;
        }
      }
    }
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> seconds = localInstant(year, month, day, hour, minute, second);
  if (!seconds) return std::nullopt;
  return toNanos(*seconds, nanos);
}

// -15m, -3h, -1h30m: a span before now, in seconds.
std::optional<std::int64_t> readAgo(std::string_view t) {
  if (t.size() < 3 || t[0] != '-') return std::nullopt;
  t.remove_prefix(1);
  std::int64_t total = 0;
  while (!t.empty()) {
    std::int64_t count = 0;
    std::size_t length = 0;
    while (length < t.size() && t[length] >= '0' && t[length] <= '9') {
      count = count * 10 + (t[length] - '0');
      if (count > kLongestAgoSeconds) return std::nullopt;
      ++length;
    }
    if (length == 0 || length == t.size()) return std::nullopt;
    std::int64_t unit = 0;
    switch (t[length]) {
      case 's': unit = 1; break;
      case 'm': unit = 60; break;
      case 'h': unit = 3600; break;
      case 'd': unit = kSecondsPerDay; break;
      case 'w': unit = 7 * kSecondsPerDay; break;
      default: return std::nullopt;
    }
    if (count > (kLongestAgoSeconds - total) / unit) return std::nullopt;
    total += count * unit;
    t.remove_prefix(length + 1);
  }
  return total;
}

// The local midnight that began the day `days_back` days before the day of `now`.
std::optional<std::int64_t> localMidnight(std::int64_t now, int days_back) {
  const std::int64_t seconds = now / kNanosPerSecond - (now % kNanosPerSecond < 0 ? 1 : 0);
  const std::optional<long> offset = offsetAt(seconds);
  if (!offset) return std::nullopt;
  const std::int64_t local_days = hello::text::floorDiv(seconds + *offset, kSecondsPerDay);
  const hello::text::CivilDate date = hello::text::civilFromDays(local_days - days_back);
  const std::optional<std::int64_t> midnight =
      localInstant(date.year, date.month, date.day, 0, 0, 0);
  if (!midnight) return std::nullopt;
  return toNanos(*midnight, 0);
}

}  // namespace

std::optional<std::int64_t> localInstant(int year, int month, int day, int hour, int minute,
                                         int second) {
  if (!hello::text::isCivilDate(year, month, day)) return std::nullopt;
  // The date and time read as UTC; the instant wanted is this less the offset in force then.
  const std::int64_t as_utc = hello::text::daysFromCivil(year, month, day) * kSecondsPerDay +
                              std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
  // The offsets in force within a day of it: the instant is within a day of `as_utc`.
  std::array<long, 3> offsets{};
  std::size_t count = 0;
  for (const std::int64_t probe : {as_utc - kSecondsPerDay, as_utc, as_utc + kSecondsPerDay}) {
    const std::optional<long> offset = offsetAt(probe);
    if (!offset) return std::nullopt;
    if (std::find(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(count), *offset) ==
        offsets.begin() + static_cast<std::ptrdiff_t>(count)) {
      offsets.at(count++) = *offset;
    }
  }
  std::optional<std::int64_t> earliest;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t instant = as_utc - offsets.at(i);
    if (offsetAt(instant) == offsets.at(i) && (!earliest || instant < *earliest)) {
      earliest = instant;
    }
  }
  if (earliest) return earliest;
  // Skipped: the clocks jumped over it, at the first instant of the span whose offset differs
  // from that at its start.
  const auto [low, high] =
      std::minmax_element(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(count));
  std::int64_t before = as_utc - *high;  // Still under the old offset.
  std::int64_t after = as_utc - *low;    // Under the new one.
  const std::optional<long> old_offset = offsetAt(before);
  while (after - before > 1) {
    const std::int64_t middle = before + (after - before) / 2;
    if (offsetAt(middle) == old_offset) {
      before = middle;
    } else {
      after = middle;
    }
  }
  return after;
}

std::optional<std::int64_t> readTimeBound(std::string_view text, std::int64_t now) {
  if (text == "now") return now;
  if (text == "today") return localMidnight(now, 0);
  if (text == "yesterday") return localMidnight(now, 1);
  if (const std::optional<std::int64_t> ago = readAgo(text)) return now - *ago * kNanosPerSecond;
  if (const std::optional<std::int64_t> local = readLocal(text)) return local;
  return hello::console::readTimeText(text);
}

std::int64_t nowInstant() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * kNanosPerSecond + now.tv_nsec;
}

}  // namespace logview
