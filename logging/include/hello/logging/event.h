// hello/logging/event.h: levelled, structured log events, each one JSON line built in one buffer
// and handed to its sink in one call.
//
//   using namespace hello;
//   logging::defaultLogger().beginEvent(logging::LogLevel::kInfo).addText("user",
//   name).finish("hi");
//
// writes {"level":"info","user":"...","time":"2019-10-21T14:03:07+02:00","message":"hi"} and a
// line feed. Members come in a fixed order: level, fields in call order, time, message.
//
// Threads: an `EventLogger` is a small value; any number of threads may begin events on one
// logger at once. A `LogEvent` belongs to the thread that began it. The default logger may be
// replaced only before the first event.
//
// Lifetime: loggers are trivially destructible and the per-thread buffers are never torn down
// while the process runs, so events may be logged until the process ends, from static destructors
// and atexit handlers included.
#ifndef HELLO_LOGGING_EVENT_H_
#define HELLO_LOGGING_EVENT_H_

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <hello/logging/fields.h>
#include <hello/logging/level.h>
#include <hello/logging/writer.h>

namespace hello::logging {

class LogEvent;
class Sampler;

// The file of a call site as the compiler names it (__builtin_FILE()), or a string literal: text
// in static storage that never changes, so an event's caller member can be encoded once per call
// site and thread and reused (see EventLogger::withCaller). Make one from nothing else: a file name
// in a buffer goes to the beginEvent overload that takes a `const char*`, which encodes it anew on
// every event. (The constructor is constexpr, not consteval: clang 14 evaluates an immediate
// invocation in a default argument where the argument is declared, so __builtin_FILE() would name
// this header rather than the call site.)
class SourceFile {
 public:
  constexpr SourceFile(const char* path) : path_(path) {}  // NOLINT(google-explicit-constructor)
  [[nodiscard]] constexpr const char* path() const { return path_; }

 private:
  const char* path_;
};

namespace internal {
struct EventAccess;
class DeferredState;
}  // namespace internal

// An action run on every event as it is finished, before its message member; it may append
// members. The timestamp step is one.
using PreMessageStep = void (*)(LogEvent& event, LogLevel level, std::string_view message);

// The precision and zone of the timestamp step's "time" member. Every form is RFC 3339: whole
// seconds ("2019-10-21T14:03:07+02:00"), or with 3, 6 or 9 fraction digits always written in
// full ("14:03:07.000+02:00"), in the local zone or in UTC ("...Z").
enum class TimePrecision : std::uint8_t { kSeconds, kMillis, kMicros, kNanos };
enum class TimeZone : std::uint8_t { kLocal, kUtc };
struct TimeFormat {
  TimePrecision precision = TimePrecision::kSeconds;
  TimeZone zone = TimeZone::kLocal;
};

// One line under construction, or an absent event (one that failed the level test), on which
// every call does nothing. Move-only; an event dropped without `finish` writes nothing. The
// adders are those of <hello/logging/fields.h>.
class LogEvent : public FieldAdders<LogEvent> {
 public:
  LogEvent() {}  // NOLINT(modernize-use-equals-default): `= default` would zero every member.
  LogEvent(LogEvent&& other) noexcept;
  LogEvent& operator=(LogEvent&& other) noexcept;
  LogEvent(const LogEvent&) = delete;
  LogEvent& operator=(const LogEvent&) = delete;
  ~LogEvent() {
    if (line_ != nullptr) release();
  }

  // False for an absent event.
  explicit operator bool() const { return line_ != nullptr; }

  // Closes what is still open, appends the caller (when the logger asks for it), runs the
  // pre-message steps, appends the message member (none for an empty message), closes the line
  // and writes it with one sink call; a sink error gets the write-failure diagnostic on standard
  // error. The event is absent afterwards.
  void finish(std::string_view message) {
    if (line_ != nullptr) complete(message);
  }

 private:
  friend class EventLogger;
  friend class FieldAdders<LogEvent>;
  friend struct internal::EventAccess;
  friend class internal::DeferredState;  // Replays a deferred event's members into fields_.
  static constexpr std::size_t kMaxSteps = 4;

  internal::FieldState& fieldSink() { return fields_; }
  void complete(std::string_view message);
  void release();

  // An absent event sets only `line_` and the two pointers of `fields_`, so that it costs a few
  // stores; everything else is set when an event begins, and read only while `line_` is set.
  text::detail::LineBuffer* line_ = nullptr;  // This thread's reusable buffer, or an owned one.
  internal::FieldState fields_;
  LogSink* sink_;            // Null discards the line.
  const char* caller_file_;  // Null when the logger adds no caller.
  int caller_line_;
  bool caller_static_;  // caller_file_ came as a SourceFile: its member may come from the cache.
  LogLevel level_;
  std::size_t step_count_;
  bool steps_dropped_;
  std::array<PreMessageStep, kMaxSteps> steps_;
};

class ChildBuilder;
class DeferredChildBuilder;

// A logger: a sink, a minimum level, the pre-message steps, whether events carry their caller,
// and the bound members of a child (see ChildLogger). Copied by value; it refers to its sink
// and does not own it. Trivially destructible, so the default logger lives until the process
// ends.
class EventLogger {
 public:
  // A logger that discards every line.
  constexpr EventLogger() = default;
  // A logger on `sink` (nullptr discards every line).
  constexpr explicit EventLogger(LogSink* sink, LogLevel min_level = LogLevel::kDebug)
      : sink_(sink), min_level_(min_level) {}

  // A copy whose steps end with the timestamp step, which appends "time" in `format`.
  [[nodiscard]] EventLogger withTimestamp(TimeFormat format = {}) const;

  // A copy that also runs `step`. A logger holds at most four steps. A fifth is a programming
  // error: it is not run, stepsDropped() tells, and every event of the logger is followed on
  // standard error by the line "logging: pre-message step dropped: a logger holds at most 4".
  [[nodiscard]] constexpr EventLogger withStep(PreMessageStep step) const {
    EventLogger copy = *this;
    if (copy.step_count_ < LogEvent::kMaxSteps) {
      copy.steps_[copy.step_count_++] = step;
    } else {
      copy.steps_dropped_ = true;
    }
    return copy;
  }

  // The sink lines go to (nullptr: discarded).
  [[nodiscard]] constexpr LogSink* sink() const { return sink_; }

  // True when a step was given beyond the four a logger holds.
  [[nodiscard]] constexpr bool stepsDropped() const { return steps_dropped_; }

  // Copies that write to another sink, or have another minimum level; all else stays.
  [[nodiscard]] constexpr EventLogger withSink(LogSink* sink) const {
    EventLogger copy = *this;
    copy.sink_ = sink;
    return copy;
  }
  [[nodiscard]] constexpr EventLogger withLevel(LogLevel min_level) const {
    EventLogger copy = *this;
    copy.min_level_ = min_level;
    return copy;
  }

  // A copy whose events carry "caller":"file:line", after their fields and before "time": the
  // call site of beginEvent, with the path as the compiler gives it. printDebug carries none (its
  // list of values leaves no room for the call site). Each thread keeps the encoded member of
  // the call sites it logged from last, keyed by the file's address and the line, so a call site
  // costs a look-up and a copy; a file given as a run-time text is encoded on every event.
  [[nodiscard]] constexpr EventLogger withCaller(bool on = true) const {
    EventLogger copy = *this;
    copy.caller_ = on;
    return copy;
  }

  // A copy whose events pass through `sampler` (<hello/logging/sampler.h>) after the level test;
  // one it leaves out is absent, and nothing of it is encoded. nullptr keeps every event. The
  // sampler must outlive the logger and its children, which share it.
  [[nodiscard]] constexpr EventLogger withSampler(Sampler* sampler) const {
    EventLogger copy = *this;
    copy.sampler_ = sampler;
    return copy;
  }

  // Starts a child logger with this one's settings and bound members; see ChildLogger.
  [[nodiscard]] ChildBuilder child() const;

  // Whether an event at `level` would be written: at or above this logger's minimum and the
  // global threshold, and below kDisabled. Costs one atomic load and two compares.
  [[nodiscard]] bool enabled(LogLevel level) const {
    return level < LogLevel::kDisabled && level >= min_level_ && level >= levelThreshold();
  }

  // Begins an event, or returns an absent one when `level` is not enabled or the logger's sampler
  // leaves it out; then nothing is encoded (and no clock is read, but by the sampler). A passing
  // event allocates nothing once this thread's buffer has grown. `file` and `line` are the call
  // site's, for loggers that add the caller.
  [[nodiscard]] LogEvent beginEvent(LogLevel level, SourceFile file = __builtin_FILE(),
                                    int line = __builtin_LINE()) const {
    if (!enabled(level)) return {};
    return startEvent(level, file.path(), line, true);
  }
  // The same with a file name that is text of any lifetime: the caller is encoded anew on every
  // event (any bytes, escaped).
  [[nodiscard]] LogEvent beginEvent(LogLevel level, const char* file, int line) const {
    if (!enabled(level)) return {};
    return startEvent(level, file, line, false);
  }

  // The print-style entry: a debug event whose message is the values' text, joined with a space
  // between two neighbours only when neither is a text. A single text is the message unchanged.
  // Values are texts, booleans, integers and floating-point numbers; when debug is not enabled,
  // none is turned into text.
  template <typename... Values>
  void printDebug(const Values&... values) const;

 private:
  friend class ChildLogger;
  friend class ChildBuilder;
  friend class internal::DeferredState;  // Replays a deferred child's events with its members.
  [[nodiscard]] LogEvent startEvent(LogLevel level, const char* file, int line,
                                    bool static_file) const;

  LogSink* sink_ = nullptr;
  Sampler* sampler_ = nullptr;  // Null: every enabled event is written.
  std::string_view bound_;      // Members bound by a child, encoded as `,"k":v...`; owned by it.
  LogLevel min_level_ = LogLevel::kDebug;
  bool caller_ = false;
  std::size_t step_count_ = 0;
  bool steps_dropped_ = false;
  std::array<PreMessageStep, LogEvent::kMaxSteps> steps_{};
};

static_assert(std::is_trivially_destructible_v<EventLogger>);

// A logger that writes members bound once, right after "level" and before each event's own
// fields, on every event:
//
//   ChildLogger request = logger.child().addText("request_id", id).addInt("worker", 2).build();
//   request.beginEvent(LogLevel::kInfo).addInt("status", 200).finish("served");
//
// The members are encoded once, when the child is built; an event copies those bytes and
// allocates nothing. A child of a child adds to its parent's members; a name bound twice is
// written twice. The child owns its bytes; events begun from it copy them, so an event may
// outlive the child, but an EventLogger taken with logger() refers to them and must not.
class ChildLogger {
 public:
  ChildLogger(const ChildLogger& other) : bytes_(other.bytes_), logger_(other.logger_) { point(); }
  ChildLogger(ChildLogger&& other) noexcept
      : bytes_(std::move(other.bytes_)), logger_(other.logger_) {
    point();
  }
  ChildLogger& operator=(ChildLogger other) noexcept {
    bytes_ = std::move(other.bytes_);
    logger_ = other.logger_;
    point();
    return *this;
  }
  ~ChildLogger() = default;

  [[nodiscard]] LogEvent beginEvent(LogLevel level, SourceFile file = __builtin_FILE(),
                                    int line = __builtin_LINE()) const {
    return logger_.beginEvent(level, file, line);
  }
  [[nodiscard]] LogEvent beginEvent(LogLevel level, const char* file, int line) const {
    return logger_.beginEvent(level, file, line);
  }
  template <typename... Values>
  void printDebug(const Values&... values) const {
    logger_.printDebug(values...);
  }
  [[nodiscard]] bool enabled(LogLevel level) const { return logger_.enabled(level); }
  [[nodiscard]] ChildBuilder child() const;
  // The logger with the bound members; valid while this child lives and is not assigned to.
  [[nodiscard]] const EventLogger& logger() const { return logger_; }

 private:
  friend class ChildBuilder;
  ChildLogger(std::string bytes, const EventLogger& logger)
      : bytes_(std::move(bytes)), logger_(logger) {
    point();
  }
  void point() { logger_.bound_ = bytes_; }

  std::string bytes_;
  EventLogger logger_;
};

// Collects the members of a child with the adders of <hello/logging/fields.h>; build() makes the
// child, closing any object or array left open.
class ChildBuilder : public FieldAdders<ChildBuilder> {
 public:
  explicit ChildBuilder(const EventLogger& parent);
  ChildBuilder(const ChildBuilder&) = delete;
  ChildBuilder& operator=(const ChildBuilder&) = delete;
  ChildBuilder(ChildBuilder&&) = delete;
  ChildBuilder& operator=(ChildBuilder&&) = delete;
  ~ChildBuilder();

  [[nodiscard]] ChildLogger build();

 private:
  friend class FieldAdders<ChildBuilder>;
  friend class DeferredChildBuilder;  // Has the same adders, over this builder's state.
  internal::FieldState& fieldSink() { return state_; }

  EventLogger parent_;
  text::detail::LineBuffer* bytes_;
  internal::FieldState state_;
};

inline ChildBuilder EventLogger::child() const { return ChildBuilder(*this); }
inline ChildBuilder ChildLogger::child() const { return ChildBuilder(logger_); }

// A logger on `sink` (or discarding, for nullptr), at debug, without steps.
[[nodiscard]] constexpr EventLogger newEventLogger(LogSink* sink) { return EventLogger(sink); }

// The process-wide logger: JSON lines with a timestamp on standard error, at debug. Replace it
// only before the first event.
[[nodiscard]] EventLogger& defaultLogger();

namespace internal {

// The scratch text that printDebug builds a message of several values in; one per thread.
std::string& printScratch();

void appendPrintValue(std::string& out, std::string_view value);
void appendPrintValue(std::string& out, bool value);
void appendPrintValue(std::string& out, long long value);
void appendPrintValue(std::string& out, unsigned long long value);
void appendPrintValue(std::string& out, double value);

template <typename T>
inline constexpr bool kIsText = std::is_convertible_v<const T&, std::string_view>;

template <typename T>
void appendPrintArgument(std::string& out, const T& value) {
  if constexpr (kIsText<T>) {
    appendPrintValue(out, std::string_view(value));
  } else if constexpr (std::same_as<T, bool>) {
    appendPrintValue(out, value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    appendPrintValue(out, static_cast<long long>(value));
  } else if constexpr (std::is_integral_v<T>) {
    appendPrintValue(out, static_cast<unsigned long long>(value));
  } else {
    static_assert(std::is_floating_point_v<T>, "printDebug takes texts, booleans and numbers");
    appendPrintValue(out, static_cast<double>(value));
  }
}

}  // namespace internal

template <typename... Values>
void EventLogger::printDebug(const Values&... values) const {
  if (!enabled(LogLevel::kDebug)) return;
  if constexpr (sizeof...(Values) == 1 && (internal::kIsText<Values> && ...)) {
    startEvent(LogLevel::kDebug, nullptr, 0, false).finish(std::string_view(values...));
  } else {
    std::string& message = internal::printScratch();
    message.clear();
    bool previous_is_text = true;  // No space before the first value.
    (
        [&] {
          constexpr bool kThisIsText = internal::kIsText<Values>;
          if (!previous_is_text && !kThisIsText) message.push_back(' ');
          internal::appendPrintArgument(message, values);
          previous_is_text = kThisIsText;
        }(),
        ...);
    startEvent(LogLevel::kDebug, nullptr, 0, false).finish(message);
  }
}

}  // namespace hello::logging

#endif  // HELLO_LOGGING_EVENT_H_
