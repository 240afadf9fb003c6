// console/internal/time.h: reading the time texts and numbers of log lines, and showing them in
// the console form: in the offset they were written in, in UTC, or in the local zone (TZ, through
// the C library). Any thread may call these; the local zone's offsets are cached per thread.
#ifndef HELLO_CONSOLE_INTERNAL_TIME_H_
#define HELLO_CONSOLE_INTERNAL_TIME_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <hello/console/detail/line_state.h>
#include <hello/console/show.h>

namespace hello::console::internal {

// The fields of a time as written (LogLine keeps them: hello/console/detail), and a moment.
using detail::TimeReading;
using text::Instant;

// Which time texts are read.
enum class TimeSyntax : std::uint8_t {
  // Exactly the form of the logger's "time" member, an RFC 3339 date-time: four-digit year, a
  // real calendar date, hours 00-23, minutes and seconds 00-59, a capital T, and a capital Z or a
  // numeric offset ("2019-10-21T14:03:07+02:00"). Anything else (a fraction, a lower-case t or z,
  // 24:00:00) gives nothing.
  kOwn,
  // The same, with a "." and one or more digits allowed after the seconds.
  kOwnWithFraction,
  // Every logger's: besides the above, a space or a lower-case t for the T, a comma before the
  // fraction (2026-12-21 16:53:02,945), a lower-case z, an offset without its colon (+0100), and
  // no offset at all (the time is then in the local zone).
  kAnyLogger,
};

// Reads `text` into `reading` and returns true; false (with `reading` holding anything) when it is
// not a time of `syntax`. The fields are written in place, and the result is a flag in a
// register: a reading copied whole just after its fields were stored one by one stalls the load
// that copies it, and this runs for every line a viewer shows.
[[nodiscard]] bool parseTimeText(std::string_view text, TimeSyntax syntax, TimeReading& reading);

// The commonest time text, the one the logger and most others write: "YYYY-MM-DDTHH:MM:SS", with
// `fraction` a "." and one to nine digits after it, then "Z" or an offset "+hh:mm" / "-hh:mm".
// Read by its fixed places, a word at a time, into `reading` as parseTimeText reads it, and its
// instant (as instantOf gives it) into `instant` unless that is nullptr; false for any other text
// (which parseTimeText may still read, in a syntax that allows more).
[[nodiscard]] bool parseCommonTime(std::string_view text, bool fraction, TimeReading& reading,
                                   Instant* instant);

// Reads a number's literal text (or a text of digits) as a time since the epoch, by its
// magnitude: below 1e11 seconds, below 1e14 milliseconds, below 1e17 microseconds, else
// nanoseconds, with any fraction (truncated to nanoseconds). A negative number, an exponent,
// anything but digits and one decimal point, or a number of 2^64 and above, is not a time.
[[nodiscard]] std::optional<Instant> parseEpochNumber(std::string_view number);

// The instant of `reading`; one without an offset is local time, read as mktime does, with the
// choice it leaves open made this way: a local time that a change of offset skips (the hour that
// does not exist when clocks go forward) and one that happens twice (when they go back) are both
// read with the offset in force before the change. So 02:30 on the day Central Europe goes to
// summer time is 01:30 UTC, shown as 03:30 +02:00, and 02:30 on the day it goes back is the
// first 02:30, 00:30 UTC.
[[nodiscard]] Instant instantOf(const TimeReading& reading);

// Writes the fields of `instant` at an offset east of UTC to `reading` and returns true; false
// when its year there is outside 0..9999.
[[nodiscard]] bool atOffset(Instant instant, int offset_seconds, TimeReading& reading);

// The same for `reading`, read as `instant`, moved in place: most times move within their day,
// and then only their hour, minute and offset change.
[[nodiscard]] bool moveToOffset(TimeReading& reading, Instant instant, int offset_seconds);

// The local zone's offset east of UTC at `seconds` since the epoch, as localtime_r gives it (0
// where it gives none). Each thread keeps the offsets of the last few hours it was asked about;
// an hour is cached only when its offset is the same at both its ends (an offset changes at most
// once an hour, so then it holds for the whole hour), and the hour of a change asks the C library
// each time. A change of TZ is seen once the program has called tzset(), as localtime_r needs
// anyway: the cache is dropped when the C library's zone variables (tzname, timezone, daylight)
// change.
[[nodiscard]] int localOffset(std::int64_t seconds);

// Nanoseconds since the epoch, saturated at the ends of std::int64_t (the years 1677 and 2262).
[[nodiscard]] std::int64_t nanosecondsSinceEpoch(Instant instant);

// Room for the widest shown time.
inline constexpr std::size_t kShownTimeCapacity = 32;

// Writes `reading` in `style` into `out` (kShownTimeCapacity bytes) and returns the length. The
// full style shows the offset in hours and minutes (seconds of it cut off).
std::size_t showTime(const TimeReading& reading, TimeStyle style, char* out);

}  // namespace hello::console::internal

#endif  // HELLO_CONSOLE_INTERNAL_TIME_H_
