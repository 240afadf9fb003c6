// hello/console/read.h: a log line read apart from showing it, for viewers of saved logs.
//
//   JsonDocument doc;  // Reused from line to line: it holds what the line's views point into.
//   const ReadResult read = readLine(R"({"lvl":"WARN","msg":"disk full"})", kFilePolicy, doc);
//   if (!read) { /* not a log line: read.error() says why */ }
//   read->level();                       // Severity::kWarn, through the name "lvl"
//   read->part(PartName::kMessage);      // the member "msg"
//
// readLine finds a line's parts under the names loggers give them (the time, the level, the
// caller, the message), its level and the instant of its time, and its stack traces; what to
// keep and how to show it is the caller's to decide (hello/console/show.h shows a LogLine).
//
// Threads: a document and the lines read into it belong to one thread; any number of threads may
// read lines at once, each into its own document.
#ifndef HELLO_CONSOLE_READ_H_
#define HELLO_CONSOLE_READ_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include <hello/console/detail/line_state.h>
#include <hello/console/json_reader.h>
#include <hello/logging/level.h>

namespace hello::console {

// A line's level, on every logger's scale (trace below the logger's own debug): the one table of
// level names is hello::logging's (kLevelNames); a line of no known level is Severity::kNone.
using logging::Severity;

// Reads a time text as a line's time text is read for other loggers (ReadPolicy::other_loggers):
// RFC 3339 with any fraction, a space for the T, a comma before the fraction
// (2026-12-21 16:53:02,945), an offset without its colon, or no offset (then in the local zone,
// TZ: a local time that a change of offset skips or repeats is read with the offset in force
// before the change); or digits (with a fraction) since the epoch, by magnitude: below 1e11
// seconds, below 1e14 milliseconds, below 1e17 microseconds, else nanoseconds. Gives nanoseconds
// since the epoch (saturated beyond the years 1677 and 2262), or nothing when it is not such a
// time.
[[nodiscard]] std::optional<std::int64_t> readTimeText(std::string_view text);

// What of a line a caller needs now, as bits. A line read for all of it (kAll) has every member
// in its document, and is the only kind showLine may be given (one read with kEveryMember has
// them too, and may be shown as well). One read for less is judged as a
// log line or not exactly as a whole one (its bytes are all read and checked), and has its parts
// (the level, time, caller, message and error, under every name of the reading table, so the same
// level, time and message as read whole), and with kMembers the top-level members that
// ReadPolicy::members names; its other members are not in the document (find() does not find
// them, and their stack traces are not counted). The time is left to be read when it is first
// wanted, unless kTime asks for it at once.
enum class Need : std::uint8_t {
  kLevel = 1,    // The level part.
  kTime = 2,     // The time part, read at once, with its instant.
  kMembers = 4,  // The top-level members that ReadPolicy::members names.
  // Every member in the document, as kAll has them (the time left to be read when first wanted).
  kEveryMember = 8,
  kAll = 15,  // Everything showLine shows.
};
[[nodiscard]] constexpr Need operator|(Need a, Need b) {
  return static_cast<Need>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
[[nodiscard]] constexpr bool operator&(Need a, Need b) {
  return (static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b)) != 0;
}

struct ReadPolicy {
  // Only a line that is exactly one JSON object, white space around it aside, is a log line.
  // Otherwise the first JSON value of the line is read, whatever follows it, and a null reads as
  // an object without members.
  bool whole_line = false;
  // Other loggers' lines. When a part's own member is absent, the first of these the line has
  // stands in for it (and is not a field; the others are fields):
  //   message: msg, event (only a text), @message, MESSAGE;
  //   time: ts, timestamp, @timestamp, asctime, __REALTIME_TIMESTAMP;
  //   level: levelname, severity, lvl, log.level, "level" inside an object "log" (which is then
  //   shown without it, or not at all when it held nothing else), PRIORITY (the system journal's
  //   syslog severity, 0-7 as a number or a text: 0-2 fatal, 3 error, 4 warn, 5-6 info, 7 debug).
  // Levels are every logger's names in any case (logging::readLevelName with kAnyLogger) and the
  // numbers 10 (trace) to 60 (fatal). Times are read as readTimeText reads them, from texts and
  // numbers, and a null time counts as none. Without it only the logger's own names count, levels
  // matched exactly, and a time is read only in the logger's own form (RFC 3339, whole seconds, Z
  // or an offset).
  bool other_loggers = false;
  // Times with a fraction of a second ("2019-10-21T14:03:07.250Z") are read as times too, in the
  // logger's own form.
  bool read_fractions = false;
  // Bytes that are not UTF-8 inside JSON texts are kept (and shown as \xNN) rather than read as
  // U+FFFD.
  bool keep_bad_bytes = false;
  // A time's instant is worked out as the time is read (as a viewer that filters by time, or shows
  // times in another zone, needs it), rather than when first asked for.
  bool instants = false;
  // Stack traces are looked for, at any depth: texts with a line feed under the names stack,
  // stacktrace, stack_trace, exc_info, exception, traceback and backtrace.
  bool stack_traces = false;
  Need need = Need::kAll;
  // With Need::kMembers: the top-level member names a filter reads. Not copied.
  std::span<const std::string_view> members;
  // With Need::kMembers: memberShapes(members), kept by the caller (not copied), so that a member
  // is told from the wanted ones by its first byte and length alone; null to compare the names.
  const std::array<std::uint64_t, 256>* member_shapes = nullptr;
};

// The shapes of JsonMemberTest that a line read for less than all of it is read with: those of
// the parts' names under every name of the reading table, and those of `members`.
[[nodiscard]] std::array<std::uint64_t, 256> memberShapes(
    std::span<const std::string_view> members);

// The parts of a console line that loggers name in more than one way.
enum class PartName : std::uint8_t { kTime, kLevel, kCaller, kMessage };

// A log line as readLine read it. Its views point into the line's bytes and the document it was
// read into: both must stay as they are while it is used. Copying one is cheap.
class LogLine {
 public:
  // A line of plain text standing as a log line's message, without a level and (unless
  // standInTime gives one) without a time: what a viewer makes of plain text that came in a
  // container runtime's wrapper, which has a time of its own. `text` is not copied.
  [[nodiscard]] static LogLine ofText(std::string_view text, const ReadPolicy& policy);

  // The document the line was read into; nullptr for a line of plain text.
  [[nodiscard]] const JsonDocument* document() const { return doc_; }
  [[nodiscard]] Severity level() const { return level_; }
  // The line's time in nanoseconds since the epoch, when its time part reads as a time (saturated
  // as readTimeText's). Read when first asked for, unless the line was read with Need::kTime.
  [[nodiscard]] std::optional<std::int64_t> time() const {
    // Inline for a time read already (asked of every line when a viewer indexes a file).
    if (time_.read && time_.has_instant) [[likely]] {
      return nanosecondsOf(time_.instant);
    }
    return readTimeNow();
  }
  // The member read as `part`, under whichever of its names the line has it; nullptr for none
  // (and, for other loggers, for a null time).
  [[nodiscard]] const JsonNode* part(PartName part) const;
  // The value at `path`: the line's member named path[0] (the last of that name), inside it the
  // member named path[1], and so on; nullptr when there is none. An empty path is the line's
  // object; a line of plain text has no members.
  [[nodiscard]] const JsonNode* find(std::span<const std::string_view> path) const;
  // How many stack traces the line holds, at any depth, when they were looked for
  // (ReadPolicy::stack_traces); 0 otherwise.
  [[nodiscard]] std::size_t stackTraces() const { return stack_traces_; }
  // The bytes the line was read from.
  [[nodiscard]] std::string_view bytes() const { return bytes_; }

  // Gives the line a time text from outside it (a container runtime's wrapper around it), which
  // is its time when it has none of its own (for other loggers, a null one counts as none). `text`
  // is not copied.
  void standInTime(std::string_view text);

  // For showLine: what the line holds, as read.
  [[nodiscard]] const detail::LineParts& parts() const { return parts_; }
  // The time, read (once) if it was not yet.
  [[nodiscard]] const detail::LineTime& timeRead() const;
  [[nodiscard]] bool otherLoggers() const { return other_loggers_; }
  [[nodiscard]] bool keptBadBytes() const { return keep_bad_bytes_; }
  [[nodiscard]] bool stackTracesFound() const { return stack_traces_looked_for_; }

  // No line: no document, no parts, no level, no time. What ReadResult holds when it is not ok().
  LogLine() = default;

 private:
  // Nanoseconds since the epoch, saturated at the ends of std::int64_t (the years 1677 and 2262).
  [[nodiscard]] static constexpr std::int64_t nanosecondsOf(text::Instant instant) {
    constexpr std::int64_t kPerSecond = 1'000'000'000;
    constexpr std::int64_t kMostSeconds = INT64_MAX / kPerSecond;
    if (instant.seconds >= kMostSeconds) return INT64_MAX;
    if (instant.seconds < -kMostSeconds) return INT64_MIN;
    return instant.seconds * kPerSecond + instant.nanoseconds;
  }
  // time(), for a time not yet read or not yet worked out as an instant.
  [[nodiscard]] std::optional<std::int64_t> readTimeNow() const;

  friend class LineReader;
  friend class ReadResult;
  LogLine(const JsonDocument* doc, std::string_view bytes, const detail::LineParts& parts,
          Severity level, std::uint32_t stack_traces, const ReadPolicy& policy);
  void readTime() const;

  const JsonDocument* doc_ = nullptr;
  std::string_view bytes_;
  detail::LineParts parts_;
  mutable detail::LineTime time_;  // Read on first use: a line filtered out by its level never is.
  std::uint32_t stack_traces_ = 0;
  Severity level_ = Severity::kNone;
  bool other_loggers_ = false;
  bool read_fractions_ = false;
  bool keep_bad_bytes_ = false;
  bool instants_ = false;
  bool stack_traces_looked_for_ = false;
};

// A read line, or why the bytes are not a log line: the C++20 stand-in for
// std::expected<LogLine, std::error_code>.
class ReadResult {
 public:
  [[nodiscard]] bool ok() const { return error_ == 0; }
  explicit operator bool() const { return ok(); }
  // The line; only when ok().
  [[nodiscard]] const LogLine& line() const { return line_; }
  [[nodiscard]] LogLine& line() { return line_; }
  const LogLine& operator*() const { return line_; }
  LogLine& operator*() { return line_; }
  const LogLine* operator->() const { return &line_; }
  LogLine* operator->() { return &line_; }
  // Why the bytes are not a log line: "cannot decode event: " and the reason (the JSON reader's,
  // or "JSON value is not an object", or "more than one JSON value on the line"); none when ok().
  [[nodiscard]] std::error_code error() const;

 private:
  friend class LineReader;
  explicit ReadResult(int error) : error_(error) {}
  template <typename... Args>
  explicit ReadResult(std::in_place_t /*line*/, Args&&... args)
      : line_(std::forward<Args>(args)...) {}
  LogLine line_;
  int error_ = 0;  // A number until it is asked for, so that a line that reads makes no error_code.
};

// Reads `line` (its line feed, if any, is white space after the value) into `doc` as `policy`
// says: a LogLine, or why it is not a log line. Allocates nothing once the document has grown to
// the lines it reads. Any bytes are a line or an error.
[[nodiscard]] ReadResult readLine(std::string_view line, const ReadPolicy& policy,
                                  JsonDocument& doc);

}  // namespace hello::console

#endif  // HELLO_CONSOLE_READ_H_
