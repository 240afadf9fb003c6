#include "internal/clock.h"

#include <time.h>

#include <charconv>
#include <cstdlib>

#include "internal/fork.h"

namespace hello::logging::internal {
namespace {

char* twoDigits(char* out, long value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

constexpr std::string_view kMemberStart = R"(,"time":")";

// The last second formatted on this thread in one zone: the member up to the seconds,
// `,"time":"2019-10-21T14:03:07`, and the zone with the closing quote, `+02:00"`.
struct SecondCache {
  std::int64_t seconds = INT64_MIN;
  std::size_t head_length = 0;
  std::size_t zone_length = 0;
  std::size_t whole_length = 0;
  char head[kMemberStart.size() + kTimeTextCapacity] = {};
  char zone[8] = {};
  char whole[kMemberStart.size() + kTimeTextCapacity + 1] = {};  // The member to the second.
};

struct TimeCache {
  SecondCache zones[2];  // Local, UTC.
  std::size_t member_length = 0;
  char member[kMemberStart.size() + kTimeTextCapacity + 16] = {};
};

thread_local constinit TimeCache time_cache;

// The time a ScopedWallClock gives this thread, while `wall_clock_set` is true.
thread_local constinit WallTime wall_clock_value;
thread_local constinit bool wall_clock_set = false;

// `unix_seconds` broken down in `zone`, and its offset from UTC: in UTC when asked, or when the
// time is out of the platform's local range. The one place the C library's zone conversions are
// called, under the lock that keeps them out of a fork.
long breakDown(std::int64_t unix_seconds, TimeZone zone, std::tm& broken) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  const ZoneLock lock;
  if (zone == TimeZone::kLocal && localtime_r(&t, &broken) != nullptr) return broken.tm_gmtoff;
  gmtime_r(&t, &broken);
  return 0;
}

// Formats a new second into `c`: once a second per thread, kept out of line so that the look-up
// below stays small enough to inline into every event.
[[gnu::noinline]] const SecondCache& fill(SecondCache& c, std::int64_t unix_seconds,
                                          TimeZone zone) {
  std::tm broken{};
  const long offset = breakDown(unix_seconds, zone, broken);
  char text[kTimeTextCapacity];
  const std::size_t length = formatTime(broken, offset, text);
  const std::size_t zone_length = offset == 0 ? 1 : 6;
  kMemberStart.copy(c.head, kMemberStart.size());
  std::string_view(text, length - zone_length).copy(c.head + kMemberStart.size(), length);
  c.head_length = kMemberStart.size() + length - zone_length;
  std::string_view(text + length - zone_length, zone_length).copy(c.zone, zone_length);
  c.zone[zone_length] = '"';
  c.zone_length = zone_length + 1;
  std::string_view(c.head, c.head_length).copy(c.whole, c.head_length);
  std::string_view(c.zone, c.zone_length).copy(c.whole + c.head_length, c.zone_length);
  c.whole_length = c.head_length + c.zone_length;
  c.seconds = unix_seconds;
  return c;
}

const SecondCache& second(std::int64_t unix_seconds, TimeZone zone) {
  SecondCache& c = time_cache.zones[zone == TimeZone::kUtc ? 1 : 0];
  if (c.seconds == unix_seconds) [[likely]]
    return c;
  return fill(c, unix_seconds, zone);
}

}  // namespace

std::size_t formatTime(const std::tm& local, long utc_offset_seconds, char* out) {
  char* p = out;
  const long year = local.tm_year + 1900L;
  if (year >= 0 && year <= 9999) {
    p = twoDigits(p, year / 100);
    p = twoDigits(p, year % 100);
  } else {  // Outside RFC 3339's range: the number as it is, rather than a wrong one.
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
    const long magnitude = std::labs(utc_offset_seconds) / 60;
    p = twoDigits(p, magnitude / 60);
    *p++ = ':';
    p = twoDigits(p, magnitude % 60);
  }
  return static_cast<std::size_t>(p - out);
}

std::size_t formatLocalTime(std::int64_t unix_seconds, char* out) {
  std::tm local{};
  const long offset = breakDown(unix_seconds, TimeZone::kLocal, local);
  return formatTime(local, offset, out);
}

WallTime wallClock() {
  if (wall_clock_set) [[unlikely]]
    return wall_clock_value;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec)};
}

std::int64_t wallClockSeconds() { return wallClock().seconds; }

ScopedWallClock::ScopedWallClock(WallTime t) : saved_(wall_clock_value), was_set_(wall_clock_set) {
  wall_clock_value = t;
  wall_clock_set = true;
}

ScopedWallClock::~ScopedWallClock() {
  wall_clock_value = saved_;
  wall_clock_set = was_set_;
}

[[gnu::hot]] std::string_view timeMember(WallTime t, TimeFormat format) {
  const SecondCache& c = second(t.seconds, format.zone);
  if (format.precision == TimePrecision::kSeconds) return {c.whole, c.whole_length};
  char* p = time_cache.member;
  std::string_view(c.head, c.head_length).copy(p, c.head_length);
  p += c.head_length;
  int digits = 0;
  std::uint32_t fraction = t.nanoseconds;
  switch (format.precision) {
    case TimePrecision::kSeconds: break;
    case TimePrecision::kMillis: digits = 3, fraction /= 1'000'000; break;
    case TimePrecision::kMicros: digits = 6, fraction /= 1'000; break;
    case TimePrecision::kNanos: digits = 9; break;
  }
  if (digits != 0) {
    *p++ = '.';
    for (int i = digits - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    p += digits;
  }
  std::string_view(c.zone, c.zone_length).copy(p, c.zone_length);
  p += c.zone_length;
  return {time_cache.member, static_cast<std::size_t>(p - time_cache.member)};
}

[[gnu::hot]] std::string_view cachedTimeMember(std::int64_t unix_seconds) {
  return timeMember({unix_seconds, 0}, {});
}

}  // namespace hello::logging::internal
