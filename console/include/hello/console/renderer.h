// hello/console/renderer.h: the console form of log lines, for a person at a terminal.
//
//   {"level":"info","user":"ann b","time":"2019-10-21T14:03:07+02:00","message":"hi"}
// becomes (colours aside)
//   2:03PM INF hi user="ann b"
//
// One renderer makes every console line: a line, a policy, an output. The policy says what differs
// between a program's own lines (RenderPolicy{}, as ConsoleRenderer shows them) and lines read
// from a file written by anyone: how text shown without quotes is escaped, which other loggers'
// keys and levels are read, which fields are shown, the minimum level, and how times are shown.
//
// Threads: rendering keeps no state from one line to the next (each thread caches the local zone's
// offsets, which changes no result); any number of threads may render at once, and write through
// one ConsoleRenderer.
#ifndef HELLO_CONSOLE_RENDERER_H_
#define HELLO_CONSOLE_RENDERER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <hello/console/json_reader.h>
#include <hello/logging/writer.h>

namespace hello::console {

// How the console form shows a time.
enum class TimeStyle : std::uint8_t {
  kClock,    // 9:30AM: the 12-hour clock, no leading zero, AM or PM without a space.
  kSeconds,  // 09:30:12
  kMillis,   // 09:30:12.345, truncated.
  kFull,     // 2026-12-21 09:30:12.345 +01:00
};

// The levels a line may show, in filtering order; lines of no known level have none. Other
// loggers have a trace level below debug, so these do not have the numbers of logging::LogLevel:
// convert with toLevel.
enum class Level : std::int8_t { kNone = -1, kTrace, kDebug, kInfo, kWarn, kError, kFatal, kPanic };

// The console level of a logger's level; kNone for kNoLevel, kDisabled and above.
[[nodiscard]] constexpr Level toLevel(logging::LogLevel level) {
  return level <= logging::LogLevel::kPanic ? static_cast<Level>(static_cast<int>(level) + 1)
                                            : Level::kNone;
}

// The level of a name in the vocabulary of every logger, in any case: trace, debug, info
// (information, notice), warn (warning), error (err), fatal (critical, crit, alert, emerg,
// emergency), panic; kNone for any other text.
[[nodiscard]] Level levelNamed(std::string_view name);

// Reads a time text exactly as the file policy (RenderPolicy::other_loggers) reads a line's time
// text: RFC 3339 with any fraction, a space for the T, a comma before the fraction
// (2026-12-21 16:53:02,945), an offset without its colon, or no offset (then in the local zone,
// TZ, as mktime reads it: see console/internal/time.h for the hour a change of offset skips or
// repeats); or digits (with a fraction) since the epoch, by magnitude: below 1e11 seconds, below
// 1e14 milliseconds, below 1e17 microseconds, else nanoseconds. Gives nanoseconds since the epoch
// (saturated beyond the years 1677 and 2262), or nothing when it is not such a time.
[[nodiscard]] std::optional<std::int64_t> readTimeText(std::string_view text);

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

class LineFilter;

// Where a text with line feeds under a stack trace's name (stack, stacktrace, stack_trace,
// exc_info, exception, traceback, backtrace), at any depth, is shown.
enum class StackTraces : std::uint8_t {
  kInline,  // In its field, escaped, as any other text.
  // Below the console line, after the line feed that ends it: each of its lines (a carriage return
  // before a line feed dropped) on a line of its own, after four spaces, escaped as shown text.
  // Nothing of it stays in the console line: a field that is a stack trace is not shown, and one
  // inside a nested value is left out of its object. Several come in the order of the fields.
  kBelow,
};

struct RenderPolicy {
  bool color = true;
  ShownText text = ShownText::kAsWritten;
  // Only a line that is exactly one JSON object, white space around it aside, is a log line.
  // Otherwise the first JSON value of the line is read, whatever follows it, and a null renders as
  // an object without members ("<nil> ??? ").
  bool whole_line = false;
  // Other loggers' lines. When a part's own member is absent, the first of these the line has
  // stands in for it (and is not shown again as a field; the others are fields):
  //   message: msg, event (only a text), @message, MESSAGE;
  //   time: ts, timestamp, @timestamp, asctime, __REALTIME_TIMESTAMP;
  //   level: levelname, severity, lvl, log.level, "level" inside an object "log" (which is then
  //   shown without it, or not at all when it held nothing else), PRIORITY (the system journal's
  //   syslog severity, 0-7 as a number or a text: 0-2 fatal, 3 error, 4 warn, 5-6 info, 7 debug).
  // Levels are every logger's names in any case (levelNamed) and the numbers 10 (trace) to 60
  // (fatal). Times are read as readTimeText reads them, from texts and numbers. A line without a
  // time (or with a null one) has no time part, not even its space. Without it only the logger's
  // own names count, matched exactly, and a line without a time shows "<nil>".
  bool other_loggers = false;
  // Times with a fraction of a second ("2019-10-21T14:03:07.250Z") are read as times too, rather
  // than shown as they are.
  bool read_fractions = false;
  TimeStyle time = TimeStyle::kClock;
  bool utc = false;  // Times are shown in UTC rather than in the offset they were written in.
  // Times are shown in the local zone (TZ) rather than in the offset they were written in; `utc`
  // wins. The zone's offsets come from localtime_r, cached per thread for each hour.
  bool local_zone = false;
  // Bytes that are not UTF-8 inside JSON texts are kept (and shown as \xNN) rather than read as
  // U+FFFD.
  bool keep_bad_bytes = false;
  StackTraces stack_traces = StackTraces::kInline;
  // Asked of every log line the level lets through; nullptr keeps them all. Not owned.
  const LineFilter* filter = nullptr;
  // Only the kind and the facts of a line are wanted: no console line is appended.
  bool decide_only = false;
  // Lines below this level, and lines of no known level, are filtered out; kNone keeps every line.
  Level min_level = Level::kNone;
  // When not empty, only these fields are shown ("error" included); never those in `omit`. The
  // names are not copied: keep the vector (or array) they view alive as long as the policy, never
  // a temporary.
  std::span<const std::string> fields;
  std::span<const std::string> omit;
};

enum class LineKind : std::uint8_t {
  kShown,     // A log line, shown: its console line was appended.
  kFiltered,  // A log line filtered out by the policy's level or filter: nothing appended.
  kNotLog,    // Not a log line (see RenderPolicy::whole_line): nothing appended.
  // A log line the filter leaves to the line before it (one without a time under a time range):
  // its console line was appended, to be shown only when the line before it is.
  kFollows,
};

// The parts of a console line that loggers name in more than one way.
enum class PartName : std::uint8_t { kTime, kLevel, kCaller, kMessage };

// A log line as the renderer read it, for filters.
class LogLine {
 public:
  LogLine(const JsonDocument& doc, const JsonNode* const (&parts)[4], Level level,
          std::optional<std::int64_t> time)
      : doc_(doc), parts_(parts), level_(level), time_(time) {}

  [[nodiscard]] const JsonDocument& document() const { return doc_; }
  [[nodiscard]] const JsonNode& root() const { return doc_.node(0); }
  [[nodiscard]] Level level() const { return level_; }
  // The line's time in nanoseconds since the epoch, when its time part was read as a time.
  [[nodiscard]] std::optional<std::int64_t> time() const { return time_; }
  // The member shown as `part`, under whichever of its names the line has it; nullptr for none.
  [[nodiscard]] const JsonNode* part(PartName part) const { return parts_[static_cast<int>(part)]; }
  // The value at `path`: the line's member named path[0] (the last of that name), inside it the
  // member named path[1], and so on; nullptr when there is none. An empty path is the line.
  [[nodiscard]] const JsonNode* find(std::span<const std::string_view> path) const;

 private:
  const JsonDocument& doc_;
  const JsonNode* const (&parts_)[4];
  Level level_;
  std::optional<std::int64_t> time_;
};

// Decides which log lines a viewer shows, beyond their level.
class LineFilter {
 public:
  enum class Verdict : std::uint8_t {
    kKeep,
    kDrop,
    kAsBefore,  // Shown when the line before it is (LineKind::kFollows).
  };
  [[nodiscard]] virtual Verdict judge(const LogLine& line) const = 0;

 protected:
  LineFilter() = default;
  ~LineFilter() = default;
  LineFilter(const LineFilter&) = default;
  LineFilter& operator=(const LineFilter&) = default;
};

// What renderLine read of a log line besides its console line.
struct LineFacts {
  Level level = Level::kNone;
  // The instant of the time shown (the wrapper's when it stands in), in nanoseconds since the
  // epoch (saturated as readTimeText's), when it was read as a time.
  std::optional<std::int64_t> time;
};

// What a wrapper around a line (a container runtime's log form) said of it.
struct Wrapper {
  // The wrapper's time text: the line's time when it has no time member of its own (or a null
  // one), read and shown as a line's time text is. Empty for none.
  std::string_view time;
  // A line that is not a log line is shown as the message of one with the wrapper's time and no
  // known level ("???"), escaped as shown text, rather than as kNotLog. Under a minimum level or a
  // filter such a line is kFollows: it goes with the line before it, as a pass-through line does.
  bool text_is_message = false;
};

// Renders `line` (its line feed, if any, is white space after the value) and, when it is shown,
// appends its console line and a line feed to `out`. `facts`, when given, receives what was read
// of a log line; `wrapper` is what a wrapper said of the line, when it was wrapped.
LineKind renderLine(std::string_view line, const RenderPolicy& policy, std::string& out,
                    LineFacts* facts = nullptr, const Wrapper* wrapper = nullptr);

// For viewers that pass lines through: appends `text` with every character the quoted form would
// escape written as that escape, without quotes, except the tab, the space, '"' and '\':
// "a\x1b[2J" gives `a\x1b[2J`, U+202E gives `\u202e`, a byte that is not UTF-8 gives `\xff`.
void appendShownText(std::string& out, std::string_view text);

// Appends a line that is not a log line, as a viewer passes it through: escaped as shown text,
// then a line feed.
void appendPassThrough(std::string& out, std::string_view line);

// A sink that renders each JSON line it is given and writes the console line, with one write, to
// its destination: the time, a three-letter level, the caller, the message, then the other
// members as name=value in byte order of the names ("error" first).
class ConsoleRenderer final : public logging::LogSink {
 public:
  // Colour is on unless asked otherwise; `destination` must outlive the renderer (nullptr
  // discards what is rendered).
  constexpr explicit ConsoleRenderer(logging::ByteSink* destination, bool color = true)
      : destination_(destination), policy_{.color = color} {}
  constexpr ConsoleRenderer(logging::ByteSink* destination, RenderPolicy policy)
      : destination_(destination), policy_(policy) {}

  // Returns the length of `line` and the destination's error. A line filtered out by the policy
  // writes nothing and returns the length of `line`; a line that is not a log line writes nothing
  // and returns 0 with the error "cannot decode event: <reason>".
  logging::WriteResult writeLine(logging::LogLevel level, std::string_view line) override;

  // Flushes the destination.
  logging::WriteResult flush() override;

 private:
  logging::ByteSink* destination_;
  RenderPolicy policy_;
};

}  // namespace hello::console

#endif  // HELLO_CONSOLE_RENDERER_H_
