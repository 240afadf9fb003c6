#include "logging/internal/clock.h"

#include <time.h>

#include <hello/logging/time_form.h>

#include "logging/internal/fork.h"

namespace hello::logging::internal {
namespace {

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

const SecondCache& second(std::int64_t unix_seconds, TimeZone zone) {
  SecondCache& c = time_cache.zones[zone == TimeZone::kUtc ? 1 : 0];
  if (c.seconds == unix_seconds) return c;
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

}  // namespace

std::size_t formatLocalTime(std::int64_t unix_seconds, char* out) {
  std::tm local{};
  const long offset = breakDown(unix_seconds, TimeZone::kLocal, local);
  return formatTime(local, offset, out);
}

WallTime wallClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec)};
}

std::int64_t wallClockSeconds() { return wallClock().seconds; }

std::string_view timeMember(WallTime t, TimeFormat format) {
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

std::string_view cachedTimeMember(std::int64_t unix_seconds) {
  return timeMember({unix_seconds, 0}, {});
}

}  // namespace hello::logging::internal
