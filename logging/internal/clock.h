// logging/internal/clock.h: the wall clock, and the "time" member in the local zone with a
// per-thread cache for the current second. Any thread may call these.
#ifndef HELLO_LOGGING_INTERNAL_CLOCK_H_
#define HELLO_LOGGING_INTERNAL_CLOCK_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hello::logging::internal {

// The time form (see <hello/logging/time_form.h>) of `unix_seconds` in the process's local zone
// (localtime_r: the zone is read once per process; a test that changes TZ calls tzset first).
std::size_t formatLocalTime(std::int64_t unix_seconds, char* out);

// The wall clock in whole seconds, truncated.
[[nodiscard]] std::int64_t wallClockSeconds();

// The whole timestamp member, `,"time":"2019-10-21T14:03:07+02:00"`. The text is formatted once
// per second per thread, which is exact because zone offsets change only on whole seconds.
[[nodiscard]] std::string_view cachedTimeMember(std::int64_t unix_seconds);

}  // namespace hello::logging::internal

#endif  // HELLO_LOGGING_INTERNAL_CLOCK_H_
