#include "logging/internal/clock.h"

#include <time.h>

#include <hello/logging/time_form.h>

namespace hello::logging::internal {
namespace {

constexpr std::string_view kMemberStart = R"(,"time":")";

// The last second formatted on this thread, as the member `,"time":"..."`.
struct TimeCache {
  std::int64_t seconds = INT64_MIN;
  std::size_t length = 0;  // Of the whole member.
  char member[kMemberStart.size() + kTimeTextCapacity + 1] = {};
};

thread_local TimeCache time_cache;

}  // namespace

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

}  // namespace hello::logging::internal
