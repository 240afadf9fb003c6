// hello/console/show.h: a read log line (hello/console/read.h) written in the console form, for a
// person at a terminal.
//
//   {"level":"info","user":"ann b","time":"2019-10-21T14:03:07+02:00","message":"hi"}
// shows as (colours aside)
//   2:03PM INF hi user="ann b"
//
// the time, a three-letter level, the caller, the message, then the other members as name=value
// in byte order of the names ("error" first). The policy says what differs between a program's
// own lines (ShowPolicy{}, as ConsoleRenderer shows them) and lines from a file written by anyone:
// how text shown without quotes is escaped, which fields are shown, where stack traces go and how
// times are shown.
//
// Threads: showing keeps nothing from one line to the next (each thread caches the local zone's
// offsets, which changes no result); any number of threads may show lines at once.
#ifndef HELLO_CONSOLE_SHOW_H_
#define HELLO_CONSOLE_SHOW_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <hello/console/read.h>

namespace hello::console {

// How the console form shows a time.
enum class TimeStyle : std::uint8_t {
  kClock,    // 9:30AM: the 12-hour clock, no leading zero, AM or PM without a space.
  kSeconds,  // 09:30:12
  kMillis,   // 09:30:12.345, truncated.
  kFull,     // 2026-12-21 09:30:12.345 +01:00
};

// How text shown without quotes (the message, member names, a time text that is not read, the
// caller) is written.
enum class ShownText : std::uint8_t {
  // As it is: the program's own lines, whose texts it chose itself.
  kAsWritten,
  // Lines from outside, which may hold anything: every character the quoted form would escape is
  // shown as that escape, without the quotes (see appendShownText), so that no line can move the
  // cursor, reorder, hide or fake text. Texts inside nested values are written with \uXXXX for
  // those characters, and a member name holding a space, a tab, '=' or '"' is quoted.
  kEscaped,
};

// Where a stack trace the reader found (ReadPolicy::stack_traces) is shown.
enum class StackTraces : std::uint8_t {
  kInline,  // In its field, escaped, as any other text.
  // Below the console line, after the line feed that ends it: each of its lines (a carriage return
  // before a line feed dropped) on a line of its own, after four spaces, escaped as shown text; a
  // list of frames one frame a line, a text as its lines and an object as its members (name=value
  // in byte order of the names, as fields), the frames of a member that is a list of objects
  // after it, two spaces further in. Nothing of it stays in the console line: a field that is a
  // stack trace is not shown, and one inside a nested value is left out of its object. The line's
  // own come first, then those inside the fields in the order of the fields; inside an object,
  // its own (an error's) before those inside its members (its causes').
  kBelow,
};

struct ShowPolicy {
  bool color = true;
  ShownText text = ShownText::kAsWritten;
  TimeStyle time = TimeStyle::kClock;
  bool utc = false;  // Times are shown in UTC rather than in the offset they were written in.
  // Times are shown in the local zone (TZ) rather than in the offset they were written in; `utc`
  // wins. The zone's offsets come from localtime_r, cached per thread for each hour.
  bool local_zone = false;
  StackTraces stack_traces = StackTraces::kInline;
  // When not empty, only these fields are shown ("error" included); never those in `omit`. The
  // names are not copied: keep the vector (or array) they view alive as long as the policy, never
  // a temporary.
  std::span<const std::string> fields;
  std::span<const std::string> omit;
  // The system journal's own fields (names beginning with '_', in a line that has
  // __REALTIME_TIMESTAMP or __CURSOR) are shown; when false they are not, unless `fields` names
  // them.
  bool journal_fields = true;
};

// Appends the console line of `line` and its line feed (and the stack traces below it) to `out`.
// A line read for other loggers without a time has no time part, not even its space; a line read
// in the logger's own form shows "<nil>" there.
void showLine(const LogLine& line, const ShowPolicy& policy, std::string& out);

// Appends `value` as compact JSON, as the console form shows a nested value of a program's own
// line: no spaces anywhere, object members sorted by name with the last of a repeated name kept,
// array elements in order, numbers as their literal text, texts as JSON strings. For a viewer that
// compares values with what is shown (logview's -where).
void appendCompactJson(std::string& out, const JsonDocument& doc, const JsonNode& value);

// How the console form shows a level: its three letters ("INF"; TRC, DBG, INF, WRN, ERR, FTL,
// PNC, and "???" for a line of no known level) and the colour sequence they are shown in
// ("\x1b[32m": TRC magenta, DBG yellow, INF green, WRN red, ERR, FTL and PNC bold red, ??? bold;
// ended by "\x1b[0m"), for viewers that draw levels beside console lines.
struct LevelLook {
  std::string_view name;
  std::string_view color;
};
[[nodiscard]] LevelLook levelLook(Severity level);

// For viewers that pass lines through: appends `text` with every character the quoted form would
// escape written as that escape, without quotes, except the tab, the space, '"' and '\':
// "a\x1b[2J" gives `a\x1b[2J`, U+202E gives `\u202e`, a byte that is not UTF-8 gives `\xff`.
void appendShownText(std::string& out, std::string_view text);

// Appends a line that is not a log line, as a viewer passes it through: escaped as shown text,
// then a line feed.
void appendPassThrough(std::string& out, std::string_view line);

}  // namespace hello::console

#endif  // HELLO_CONSOLE_SHOW_H_
