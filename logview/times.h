// logview/times.h: the time part as logview shows it: RFC 3339 texts (with or without a fraction
// of a second) and numbers of epoch seconds or milliseconds, in one of four displays, in the
// offset the text carries or in UTC. No time-zone database is needed.
#ifndef HELLO_LOGVIEW_TIMES_H_
#define HELLO_LOGVIEW_TIMES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace logview {

enum class TimeDisplay : std::uint8_t {
  kClock,    // 9:30AM
  kSeconds,  // 09:30:12
  kMillis,   // 09:30:12.345
  kFull,     // 2026-12-21 09:30:12.345 +01:00
};

// Appends `text` (a JSON string's text) as a time in `display`, converted to UTC first with
// `utc`; returns false, appending nothing, when it is not a time.
bool appendTimeText(std::string& out, std::string_view text, TimeDisplay display, bool utc);

// The same for a JSON number's literal text: epoch seconds, or milliseconds when above 1e11,
// shown in UTC. A negative number, or one that gives a year past 9999, is not a time.
bool appendTimeNumber(std::string& out, std::string_view number, TimeDisplay display);

}  // namespace logview

#endif  // HELLO_LOGVIEW_TIMES_H_
