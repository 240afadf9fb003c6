// logview/range.h: the times that -since, -until and the time terms of -where name, and the range
// of instants a line's time must be in. Local dates and times are in the viewer's zone (TZ).
#ifndef HELLO_LOGVIEW_RANGE_H_
#define HELLO_LOGVIEW_RANGE_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace logview {

// Reads a time, in nanoseconds since the epoch, given `now` (the same unit):
//   - a local date and time: YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS, a T for the
//     space allowed, seconds with a fraction allowed. A time the clocks skipped (the hour of a
//     change to summer time) is the instant they jumped; one that came twice (the hour of the
//     change back) is the first of the two;
//   - any time a line's time may be written in (hello::console::readTimeText), such as
//     2026-03-29T02:30:00+02:00 or 2026-03-29T00:30:00.250Z;
//   - a time before now: a minus sign and one or more counts with a unit, s, m, h, d (24 hours) or
//     w (7 days): -15m, -3h, -2d, -1h30m;
//   - now, today (the local midnight that began today) or yesterday (the one before).
// Nothing when the text is none of these, or gives a year outside 0000-9999; a time after 2262 is
// INT64_MAX, one before 1677 INT64_MIN, as for the times of lines.
[[nodiscard]] std::optional<std::int64_t> readTimeBound(std::string_view text, std::int64_t now);

// The instant, in seconds since the epoch, at which the viewer's zone shows the local date and time
// given, with the rules of readTimeBound for times skipped or repeated; nothing outside the years
// 0000-9999 or for a date or time that does not exist on any calendar.
[[nodiscard]] std::optional<std::int64_t> localInstant(int year, int month, int day, int hour,
                                                       int minute, int second);

// The instants a line's time may have: from `since`, inclusive, up to `until`, exclusive, so that
// -since yesterday -until today is exactly yesterday. An absent bound does not limit.
struct TimeRange {
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;

  [[nodiscard]] bool bounded() const { return since.has_value() || until.has_value(); }
  [[nodiscard]] bool contains(std::int64_t instant) const {
    return (!since || instant >= *since) && (!until || instant < *until);
  }
};

// The current time, in nanoseconds since the epoch.
[[nodiscard]] std::int64_t nowInstant();

}  // namespace logview

#endif  // HELLO_LOGVIEW_RANGE_H_
