// hello/console/detail/line_state.h: what a read log line holds (hello/console/read.h's
// LogLine): its parts, its level and its time as read. Installed because LogLine holds it by
// value; not for callers, who read a line through LogLine and show it with showLine.
#ifndef HELLO_CONSOLE_DETAIL_LINE_STATE_H_
#define HELLO_CONSOLE_DETAIL_LINE_STATE_H_

#include <cstdint>
#include <string_view>

#include <hello/text/civil.h>

namespace hello::console {

struct JsonNode;
class JsonDocument;

namespace detail {

// The fields of a time, as written: no conversion to another zone.
struct TimeReading {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offset_seconds = 0;         // East of UTC is positive; "Z" is 0.
  bool has_offset = true;         // False for a time written without one: it is local time.
  std::uint32_t nanoseconds = 0;  // The fraction of a second, truncated to nanoseconds.
};

// A line's time: the member it is read from, or the text that stands in for one, and what it was
// read as. Flags rather than optionals: the reading is made in place and moved to the shown zone
// in place, never copied whole while its fields are being stored.
struct LineTime {
  const JsonNode* node = nullptr;  // A member of the line: shown even when it is null (<nil>).
  bool split = false;     // `node` is an object of epochSecond and nanoOfSecond (LineParts).
  std::string_view text;  // The text that stands in, when no member is the time.
  bool from_text = false;
  bool read = false;         // What follows has been worked out.
  bool has_reading = false;  // `reading` holds its fields as written, for a time text.
  bool has_instant = false;  // `instant` holds when it was, when it was read as a time.
  TimeReading reading;
  text::Instant instant;
};

// How a member of a read line's object is marked in its document (JsonNode::mark): a top-level
// member without kPartMark is a field. Only the few members that are parts are marked, not the
// many fields.
inline constexpr std::uint8_t kPartMark = 1;   // A top-level member read as a part, not a field.
inline constexpr std::uint8_t kStackMark = 2;  // A stack trace, at any depth (when looked for).
// A member inside a member of the line that was read as a part, or says one again: left out of
// the value it is in where that is shown.
inline constexpr std::uint8_t kHiddenMark = 4;

// The parts of a read line, through the names other loggers give them.
struct LineParts {
  const JsonNode* time = nullptr;
  const JsonNode* level = nullptr;
  const JsonNode* caller = nullptr;
  const JsonNode* message = nullptr;
  const JsonNode* error = nullptr;
  std::string_view message_text;  // A line of plain text: the message, shown escaped.
  // The time is an object of whole seconds since the epoch (epochSecond) and the nanoseconds
  // after them (nanoOfSecond), as log4j2 writes its instant.
  bool time_split = false;
};

}  // namespace detail
}  // namespace hello::console

#endif  // HELLO_CONSOLE_DETAIL_LINE_STATE_H_
