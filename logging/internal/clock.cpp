#include "logging/internal/clock.h"

#include <time.h>

#include <charconv>
#include <cstdlib>

namespace logging::internal {
namespace {

char* twoDigits(char* out, long value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

constexpr std::string_view kMemberStart = R"(,"time":")";

// The last second formatted on this thread, as the member `,"time":"..."`.
struct TimeCache {
  std::int64_t seconds = INT64_MIN;
  std::size_t length = 0;  // Of the whole member.
  char member[kMemberStart.size() + kTimeTextCapacity + 1] = {};
};

thread_local TimeCache time_cache;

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
  const long offset_minutes = utc_offset_seconds / 60;
  if (offset_minutes == 0) {
    *p++ = 'Z';
  } else {
    *p++ = offset_minutes < 0 ? '-' : '+';
    const long magnitude = std::labs(offset_minutes);
    p = twoDigits(p, magnitude / 60);
    *p++ = ':';
    p = twoDigits(p, magnitude % 60);
  }
  return static_cast<std::size_t>(p - out);
}

std::size_t formatLocalTime(std::int64_t unix_seconds, char* out) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) {  // Out of the platform's range: show it in UTC.
    gmtime_r(&t, &local);
    local.tm_gmtoff = 0;
  }
  return formatTime(local, local.tm_gmtoff, out);
}

std::int64_t wallClockSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::string_view cachedTimeMember(std::int64_t unix_seconds) {
  TimeCache& cache = time_cache;
  if (cache.seconds != unix_seconds) {
    char* const text = cache.member + kMemberStart.size();
    kMemberStart.copy(cache.member, kMemberStart.size());
    const std::size_t length = formatLocalTime(unix_seconds, text);
    text[length] = '"';
    cache.length = kMemberStart.size() + length + 1;
    cache.seconds = unix_seconds;
  }
  return {cache.member, cache.length};
}

}  // namespace logging::internal
