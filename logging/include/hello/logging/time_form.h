// hello/logging/time_form.h: the time form of the "time" member, an RFC 3339 date-time to whole
// seconds with a numeric offset, e.g. "2019-10-21T14:03:07+02:00": written from a broken-down
// time, and read back for the console form's clock. Pure functions; any thread may call them.
#ifndef HELLO_LOGGING_TIME_FORM_H_
#define HELLO_LOGGING_TIME_FORM_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace hello::logging {

// Enough for any year of four digits with a numeric offset: "2019-10-21T14:03:07+02:00".
inline constexpr std::size_t kTimeTextCapacity = 32;

// Writes the broken-down time `local`, whose offset from UTC is `utc_offset_seconds`, into `out`
// and returns the length. "Z" stands only for an offset of exactly zero; any other gives +HH:MM or
// -HH:MM with the offset's seconds dropped, so an offset of 30 seconds east gives "+00:00" and 30
// seconds west "-00:00". No quotation marks. A year outside 0..9999 is written as its number.
std::size_t formatTime(const std::tm& local, long utc_offset_seconds, char* out);

// The fields of a time text, as written: no conversion to another zone.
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

// Reads a text in exactly the time form: four-digit year, a real calendar date, hours 00-23,
// minutes and seconds 00-59, a capital T, and a capital Z or a numeric offset. With
// `allow_fraction`, a "." and one or more digits may follow the seconds. Anything else (a
// fraction when not allowed, a lower-case t or z, 24:00:00) gives nothing.
[[nodiscard]] std::optional<TimeReading> parseTimeText(std::string_view text,
                                                       bool allow_fraction = false);

// How the console form shows the clock: the short clock ("9:30AM"), or the 24-hour clock to the
// second ("09:30:12") or the millisecond ("09:30:12.345", truncated).
enum class ClockStyle : std::uint8_t { kShort, kSeconds, kMillis };

// Writes the short clock of the console form, the hour on the 12-hour clock without a leading zero
// and AM or PM without a space ("12:05AM", "9:07AM", "11:59PM"), into `out` (at least 7 bytes) and
// returns the length.
std::size_t formatShortClock(int hour, int minute, char* out);

// Writes the clock of `reading` in `style` into `out` (at least 13 bytes) and returns the length.
std::size_t formatClock(const TimeReading& reading, ClockStyle style, char* out);

}  // namespace hello::logging

#endif  // HELLO_LOGGING_TIME_FORM_H_
