// hello/logging/deferred_logger.h: a logger whose callers only record an event's values; one
// thread of the logger's own encodes the JSON lines and hands them to the sink.
//
//   hello::logging::DeferredLogger logger(hello::logging::EventLogger(&file).withTimestamp());
//   logger.beginEvent(hello::logging::LogLevel::kInfo).addInt("status", 200).finish("served");
//
// The API is that of an EventLogger event: the same adders, the same finish(). A caller copies
// the values raw (a key checked at compile time as its pointer and length, texts as their bytes,
// numbers in binary) and the time, read on the caller when the event is finished, into a ring of
// its thread's own (one producer, one consumer, no lock); the logger's thread replays each record
// through the given EventLogger's encoder with the recorded time, so a line is byte for byte the
// line that logger writes for the same event at the same time: level, bound members of a child,
// fields, caller, steps and message. Lines of one thread keep their order; lines of different
// threads are written as the thread finds them, each with its own time.
//
// When a thread's ring is full the caller waits for room (the default), or, with drop_when_full,
// the line is dropped and counted; the count is written as a line of its own,
// {"level":"warn","dropped":N,"time":"...","message":"log lines dropped"}. A record larger than the
// ring is written by its caller once its ring is empty. A thread that ends waits until its ring is
// written, and the ring is freed. When the process ends normally every ring is drained and later
// lines are written by their callers; so are the lines of a child made by fork(), where the
// logger's thread does not exist (the records left in the parent's rings are the parent's). A
// logger in static storage drains and stops its thread when destroyed, and later lines are
// written by their callers.
//
// Lifetime: texts and run-time keys are copied, so they need live only for the adder's call; a
// checked key and the caller's file are constants. The EventLogger given, its sink, its sampler and
// (for a child's logger()) its bound members must outlive the DeferredLogger. The sampler, if
// any, is consulted on the logger's thread; the level test is made on the caller.
#ifndef HELLO_LOGGING_DEFERRED_LOGGER_H_
#define HELLO_LOGGING_DEFERRED_LOGGER_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include <hello/logging/event.h>
#include <hello/logging/fields.h>
#include <hello/logging/level.h>
#include <hello/logging/writer.h>

namespace hello::logging {

// A moment of the wall clock, as the caller's clock reads it.
struct DeferredTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

struct DeferredLoggerOptions {
  std::size_t ring_bytes = std::size_t{64} << 10;  // Per thread; rounded up to a power of two.
  bool drop_when_full = false;
  // The clock read on the caller when an event is finished; nullptr is the system's real-time
  // clock. For tests that need the time of a line to be known.
  DeferredTime (*clock)() = nullptr;
};

namespace internal {
class DeferredState;
struct DeferredScratch;
}  // namespace internal

// One event being recorded, or an absent one (below the level), on which every call does nothing.
// Move-only; dropped without finish() it writes nothing. Belongs to the thread that began it.
class DeferredEvent {
 public:
  DeferredEvent() = default;
  DeferredEvent(DeferredEvent&& other) noexcept;
  DeferredEvent& operator=(DeferredEvent&& other) noexcept;
  DeferredEvent(const DeferredEvent&) = delete;
  DeferredEvent& operator=(const DeferredEvent&) = delete;
  ~DeferredEvent() {
    if (record_ != nullptr) release();
  }

  explicit operator bool() const { return record_ != nullptr; }

  DeferredEvent& addText(Key key, std::string_view value);
  DeferredEvent& addInt(Key key, std::int64_t value);
  DeferredEvent& addUint(Key key, std::uint64_t value);
  DeferredEvent& addFloat(Key key, double value);
  DeferredEvent& addBool(Key key, bool value);
  DeferredEvent& addRawJson(Key key, std::string_view json);
  // The error's category and value are recorded; its message is made on the logger's thread.
  DeferredEvent& addError(const std::error_code& error, Key key = "error");
  DeferredEvent& addError(const std::exception& error, Key key = "error");
  DeferredEvent& beginObject(Key key);
  DeferredEvent& endObject();
  DeferredEvent& beginArray(Key key);
  DeferredEvent& endArray();

  // Records the message and the time and commits the record to this thread's ring (or, where
  // the logger's thread is not there, writes the line at once). The event is absent afterwards.
  void finish(std::string_view message) {
    if (record_ != nullptr) complete(message);
  }

 private:
  friend class DeferredLogger;
  void complete(std::string_view message);
  void release();

  internal::DeferredScratch* record_ = nullptr;
  internal::DeferredState* state_ = nullptr;
};

class DeferredLogger {
 public:
  // Starts the thread. `logger` gives the sink, the level, the steps, the caller and bound
  // members; it is copied.
  explicit DeferredLogger(const EventLogger& logger, DeferredLoggerOptions options = {});
  ~DeferredLogger();  // Writes every recorded line and ends the thread.
  DeferredLogger(const DeferredLogger&) = delete;
  DeferredLogger& operator=(const DeferredLogger&) = delete;

  [[nodiscard]] bool enabled(LogLevel level) const { return logger_.enabled(level); }

  // Begins an event, or an absent one when `level` is not enabled; the call site is recorded for
  // loggers that add the caller.
  [[nodiscard]] DeferredEvent beginEvent(LogLevel level, SourceFile file = __builtin_FILE(),
                                         int line = __builtin_LINE()) const {
    if (!enabled(level)) return {};
    return startEvent(level, file.path(), line);
  }

  // Returns when every line recorded before the call is written, with the sink's flush result.
  WriteResult flush() const;  // NOLINT(modernize-use-nodiscard): often called for its effect

  // Lines dropped so far because a ring was full.
  [[nodiscard]] std::uint64_t droppedLines() const;

 private:
  [[nodiscard]] DeferredEvent startEvent(LogLevel level, const char* file, int line) const;

  EventLogger logger_;
  internal::DeferredState* state_;
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_DEFERRED_LOGGER_H_
