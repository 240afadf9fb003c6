// logging/internal/clock.h: the wall clock, and the "time" member with a per-thread cache of the
// current second. Any thread may call these.
#ifndef HELLO_LOGGING_INTERNAL_CLOCK_H_
#define HELLO_LOGGING_INTERNAL_CLOCK_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include <hello/logging/event.h>
#include <hello/text/civil.h>
#include <hello/text/detail/line_buffer.h>

namespace hello::logging::internal {

// Enough for any year of four digits with a numeric offset: "2019-10-21T14:03:07+02:00".
inline constexpr std::size_t kTimeTextCapacity = 32;

// Writes the broken-down time `local`, whose offset from UTC is `utc_offset_seconds`, into `out`
// and returns the length. "Z" stands only for an offset of exactly zero; any other gives +HH:MM or
// -HH:MM with the offset's seconds dropped, so an offset of 30 seconds east gives "+00:00" and 30
// seconds west "-00:00". No quotation marks. A year outside 0..9999 is written as its number.
std::size_t formatTime(const std::tm& local, long utc_offset_seconds, char* out);

// The time form (see formatTime) of `unix_seconds` in the process's local zone
// (localtime_r: the zone is read once per process; a test that changes TZ calls tzset first).
std::size_t formatLocalTime(std::int64_t unix_seconds, char* out);

// The wall clock, and the same in whole seconds, truncated.
[[nodiscard]] text::Instant wallClock();
[[nodiscard]] std::int64_t wallClockSeconds();

// While one lives, wallClock() on this thread reads `t`: a deferred logger replays a recorded
// event with the time its caller read, and tests make a line's time known. Nanoseconds of a
// second or more keep only their part below the second, whose digits a fraction shows anyway.
class ScopedWallClock {
 public:
  explicit ScopedWallClock(text::Instant t);
  ~ScopedWallClock();
  ScopedWallClock(const ScopedWallClock&) = delete;
  ScopedWallClock& operator=(const ScopedWallClock&) = delete;

 private:
  text::Instant saved_;
  bool was_set_;
};

// The whole timestamp member, `,"time":"2019-10-21T14:03:07+02:00"`. The text is formatted once
// per second per thread, which is exact because zone offsets change only on whole seconds.
[[nodiscard]] std::string_view cachedTimeMember(std::int64_t unix_seconds);

// The timestamp member of `t` in `format`, e.g. `,"time":"2019-10-21T12:03:07.250Z"`, from the
// same per-thread cache (one for each zone); valid until this thread's next call.
[[nodiscard]] std::string_view timeMember(text::Instant t, TimeFormat format);

// Appends the timestamp member of `t` to `line` straight from this thread's cache, with one check
// of the room: the timestamp step's way. The member's comma is dropped when it opens the line
// (`line` is "{" or empty). `t.nanoseconds` must be below one second, as the clock gives it.
template <TimePrecision kPrecision, TimeZone kZone>
void appendTimeMember(text::detail::LineBuffer& line, text::Instant t);

extern template void appendTimeMember<TimePrecision::kSeconds, TimeZone::kLocal>(
    text::detail::LineBuffer&, text::Instant);
extern template void appendTimeMember<TimePrecision::kMillis, TimeZone::kLocal>(
    text::detail::LineBuffer&, text::Instant);
extern template void appendTimeMember<TimePrecision::kMicros, TimeZone::kLocal>(
    text::detail::LineBuffer&, text::Instant);
extern template void appendTimeMember<TimePrecision::kNanos, TimeZone::kLocal>(
    text::detail::LineBuffer&, text::Instant);
extern template void appendTimeMember<TimePrecision::kSeconds, TimeZone::kUtc>(
    text::detail::LineBuffer&, text::Instant);
extern template void appendTimeMember<TimePrecision::kMillis, TimeZone::kUtc>(
    text::detail::LineBuffer&, text::Instant);
extern template void appendTimeMember<TimePrecision::kMicros, TimeZone::kUtc>(
    text::detail::LineBuffer&, text::Instant);
extern template void appendTimeMember<TimePrecision::kNanos, TimeZone::kUtc>(
    text::detail::LineBuffer&, text::Instant);

}  // namespace hello::logging::internal

#endif  // HELLO_LOGGING_INTERNAL_CLOCK_H_
