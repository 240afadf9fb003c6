// console/internal/time.h: reading the time texts and numbers of log lines, and showing them in
// the console form. No time-zone database is needed: a time is shown in the offset it was written
// in, or in UTC. Pure functions; any thread may call them.
#ifndef HELLO_CONSOLE_INTERNAL_TIME_H_
#define HELLO_CONSOLE_INTERNAL_TIME_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <hello/console/renderer.h>

namespace hello::console::internal {

// The fields of a time, as written: no conversion to another zone.
struct TimeReading {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offset_minutes = 0;         // East of UTC is positive; "Z" is 0.
  std::uint32_t nanoseconds = 0;  // The fraction of a second, truncated to nanoseconds.
};

// Reads a text in exactly the time form of the logger's "time" member, an RFC 3339 date-time:
// four-digit year, a real calendar date, hours 00-23, minutes and seconds 00-59, a capital T, and
// a capital Z or a numeric offset ("2019-10-21T14:03:07+02:00"). With `allow_fraction`, a "." and
// one or more digits may follow the seconds. Anything else (a fraction when not allowed, a
// lower-case t or z, 24:00:00) gives nothing.
[[nodiscard]] std::optional<TimeReading> parseTimeText(std::string_view text,
                                                       bool allow_fraction = false);

// Reads the literal text of a JSON number as a time in UTC: epoch seconds, or milliseconds when
// above 1e11, with any fraction. A negative number, an exponent, or one that gives a year past
// 9999, is not a time.
[[nodiscard]] std::optional<TimeReading> parseEpochNumber(std::string_view number);

// The same instant in UTC; nothing when its year there is outside 0..9999.
[[nodiscard]] std::optional<TimeReading> toUtc(const TimeReading& reading);

// The instant of `reading`, in nanoseconds since the epoch; INT64_MAX for one after 2262 and
// INT64_MIN for one before 1677, whose nanoseconds do not fit.
[[nodiscard]] std::int64_t toInstant(const TimeReading& reading);

// Room for the widest shown time.
inline constexpr std::size_t kShownTimeCapacity = 32;

// Writes `reading` in `style` into `out` (kShownTimeCapacity bytes) and returns the length.
std::size_t showTime(const TimeReading& reading, TimeStyle style, char* out);

}  // namespace hello::console::internal

#endif  // HELLO_CONSOLE_INTERNAL_TIME_H_
