// logging/internal/clock.h: the wall clock and the time form of the "time" member, an RFC 3339
// date-time in the local zone to whole seconds, e.g. "2019-10-21T14:03:07+02:00". Any thread may
// call these; the cache is per thread.
#ifndef HELLO_LOGGING_INTERNAL_CLOCK_H_
#define HELLO_LOGGING_INTERNAL_CLOCK_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

namespace logging::internal {

// Enough for any year of four digits with a numeric offset: "2019-10-21T14:03:07+02:00".
inline constexpr std::size_t kTimeTextCapacity = 32;

// Writes the broken-down time `local`, whose offset from UTC is `utc_offset_seconds`, into `out`
// and returns the length. A zero offset gives "Z"; others give +HH:MM or -HH:MM (seconds of the
// offset dropped). No quotation marks.
std::size_t formatTime(const std::tm& local, long utc_offset_seconds, char* out);

// The time form of `unix_seconds` in the process's local zone (localtime_r: the zone is read
// once per process; a test that changes TZ calls tzset first).
std::size_t formatLocalTime(std::int64_t unix_seconds, char* out);

// The wall clock in whole seconds, truncated.
[[nodiscard]] std::int64_t wallClockSeconds();

// The whole timestamp member, `,"time":"2019-10-21T14:03:07+02:00"`, from the same cache.
[[nodiscard]] std::string_view cachedTimeMember(std::int64_t unix_seconds);

}  // namespace logging::internal

#endif  // HELLO_LOGGING_INTERNAL_CLOCK_H_
