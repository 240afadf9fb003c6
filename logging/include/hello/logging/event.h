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
#include <string>
#include <string_view>
#include <type_traits>

#include <hello/logging/level.h>
#include <hello/logging/writer.h>

namespace hello::logging {

class LogEvent;
class LineBuffer;
namespace internal {
struct EventAccess;
}  // namespace internal

// An action run on every event as it is finished, before its message member; it may append
// members. The timestamp step is one.
using PreMessageStep = void (*)(LogEvent& event, LogLevel level, std::string_view message);

// Where an event's line goes: a level-aware sink, a plain writer (the level is dropped), or
// nowhere (the line is discarded).
class SinkRef {
 public:
  constexpr SinkRef() = default;
  constexpr explicit SinkRef(Writer* writer) : writer_(writer) {}
  constexpr explicit SinkRef(LogSink* sink) : sink_(sink) {}

  [[nodiscard]] WriteResult writeLine(LogLevel level, std::string_view line) const {
    if (sink_ != nullptr) return sink_->writeLine(level, line);
    if (writer_ != nullptr) return writer_->write(line);
    return {line.size(), {}};
  }

 private:
  Writer* writer_ = nullptr;
  LogSink* sink_ = nullptr;
};

// One line under construction, or an absent event (one that failed the level test), on which
// every call does nothing. Move-only; an event dropped without `finish` writes nothing.
class LogEvent {
 public:
  LogEvent() = default;
  LogEvent(LogEvent&& other) noexcept;
  LogEvent& operator=(LogEvent&& other) noexcept;
  LogEvent(const LogEvent&) = delete;
  LogEvent& operator=(const LogEvent&) = delete;
  ~LogEvent() {
    if (line_ != nullptr) release();
  }

  // False for an absent event.
  explicit operator bool() const { return line_ != nullptr; }

  // Appends the member "key":"value". Keys are not checked for repeats: a field named "level"
  // gives a line with two level members. Any bytes are fine; see <hello/logging/json.h>.
  LogEvent& addText(std::string_view key, std::string_view value) {
    if (line_ != nullptr) appendText(key, value);
    return *this;
  }

  // Appends "key" with a JSON number: a signed or unsigned 64-bit integer in decimal.
  LogEvent& addInt(std::string_view key, std::int64_t value) {
    if (line_ != nullptr) appendInt(key, value);
    return *this;
  }
  LogEvent& addUint(std::string_view key, std::uint64_t value) {
    if (line_ != nullptr) appendUint(key, value);
    return *this;
  }

  // Appends "key" with the shortest decimal text that reads back as `value` (1.5, 1e+100, -0).
  // NaN and the infinities, which JSON numbers cannot hold, become the strings "NaN", "+Inf" and
  // "-Inf".
  LogEvent& addFloat(std::string_view key, double value) {
    if (line_ != nullptr) appendFloat(key, value);
    return *this;
  }

  // Appends "key" with true or false.
  LogEvent& addBool(std::string_view key, bool value) {
    if (line_ != nullptr) appendRaw(key, value ? "true" : "false");
    return *this;
  }

  // Appends the member "key" with `json` as it is. `json` must already be one whole JSON value:
  // this is the one call through which a caller can make a malformed line, and nothing checks it.
  LogEvent& addRawJson(std::string_view key, std::string_view json) {
    if (line_ != nullptr) appendRaw(key, json);
    return *this;
  }

  // Runs the pre-message steps, appends the message member (none for an empty message), closes
  // the line and writes it with one sink call; a sink error gets the write-failure diagnostic on
  // standard error. The event is absent afterwards.
  void finish(std::string_view message) {
    if (line_ != nullptr) complete(message);
  }

 private:
  friend class EventLogger;
  friend struct internal::EventAccess;
  static constexpr std::size_t kMaxSteps = 4;

  // Appends a member already written as `,"key":value` whose key needs no escaping (the comma
  // is dropped when it is the first member). The timestamp step uses it.
  void appendKnownMember(std::string_view comma_member);

  void appendText(std::string_view key, std::string_view value);
  void appendRaw(std::string_view key, std::string_view json);
  void appendInt(std::string_view key, std::int64_t value);
  void appendUint(std::string_view key, std::uint64_t value);
  void appendFloat(std::string_view key, double value);
  void complete(std::string_view message);
  void release();

  LineBuffer* line_ = nullptr;  // This thread's reusable buffer, or an owned one.
  SinkRef sink_;
  LogLevel level_ = LogLevel::kDisabled;
  std::size_t step_count_ = 0;
  bool steps_dropped_ = false;
  std::array<PreMessageStep, kMaxSteps> steps_{};
};

// A logger: a sink, a minimum level and the pre-message steps. Copied by value; it refers to its
// sink and does not own it.
class EventLogger {
 public:
  // A logger that discards every line.
  constexpr EventLogger() = default;
  constexpr explicit EventLogger(Writer* writer, LogLevel min_level = LogLevel::kDebug)
      : sink_(writer), min_level_(min_level) {}
  constexpr explicit EventLogger(LogSink* sink, LogLevel min_level = LogLevel::kDebug)
      : sink_(sink), min_level_(min_level) {}

  // A copy whose steps end with the timestamp step, which appends "time" in the local zone.
  [[nodiscard]] EventLogger withTimestamp() const;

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

  // True when a step was given beyond the four a logger holds.
  [[nodiscard]] constexpr bool stepsDropped() const { return steps_dropped_; }

  // A copy that writes to `writer`, with the same minimum level and steps.
  [[nodiscard]] constexpr EventLogger withSink(Writer* writer) const {
    EventLogger copy = *this;
    copy.sink_ = SinkRef(writer);
    return copy;
  }

  // Whether an event at `level` would be written: at or above this logger's minimum and the
  // global threshold, and below kDisabled. Costs one atomic load and two compares.
  [[nodiscard]] bool enabled(LogLevel level) const {
    return level < LogLevel::kDisabled && level >= min_level_ && level >= levelThreshold();
  }

  // Begins an event, or returns an absent one when `level` is not enabled; then no clock is read
  // and nothing is encoded. A passing event allocates nothing once this thread's buffer has grown.
  [[nodiscard]] LogEvent beginEvent(LogLevel level) const {
    if (!enabled(level)) return {};
    return startEvent(level);
  }

  // The print-style entry: a debug event whose message is the values' text, joined with a space
  // between two neighbours only when neither is a text. A single text is the message unchanged.
  // Values are texts, booleans, integers and floating-point numbers; when debug is not enabled,
  // none is turned into text.
  template <typename... Values>
  void printDebug(const Values&... values) const;

 private:
  [[nodiscard]] LogEvent startEvent(LogLevel level) const;

  SinkRef sink_;
  LogLevel min_level_ = LogLevel::kDebug;
  std::size_t step_count_ = 0;
  bool steps_dropped_ = false;
  std::array<PreMessageStep, LogEvent::kMaxSteps> steps_{};
};

static_assert(std::is_trivially_destructible_v<EventLogger>);

// A logger on `writer` (or discarding, for nullptr), at debug, without steps.
[[nodiscard]] constexpr EventLogger newEventLogger(Writer* writer) { return EventLogger(writer); }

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
    startEvent(LogLevel::kDebug).finish(std::string_view(values...));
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
    startEvent(LogLevel::kDebug).finish(message);
  }
}

}  // namespace hello::logging

#endif  // HELLO_LOGGING_EVENT_H_
