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
// Threads: any number of threads may begin events on one DeferredLogger, or on its children, at
// once; an event belongs to the thread that began it.
//
// Lifetime: texts and run-time keys are copied, so they need live only for the adder's call; a
// checked key and the caller's file are constants. The EventLogger given, its sink, its sampler and
// (for a child's logger()) its bound members must outlive the DeferredLogger. The sampler, if
// any, is consulted on the logger's thread; the level test is made on the caller.
//
// The record's layout and the ring code that an event runs inline are in
// <hello/logging/detail/deferred_record.h>, which this header includes; nothing there is for
// callers.
#ifndef HELLO_LOGGING_DEFERRED_LOGGER_H_
#define HELLO_LOGGING_DEFERRED_LOGGER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include <hello/logging/detail/deferred_record.h>
#include <hello/logging/event.h>
#include <hello/logging/fields.h>
#include <hello/logging/level.h>
#include <hello/logging/writer.h>
#include <hello/text/civil.h>

namespace hello::logging {

// How a DeferredLogger keeps its records.
struct DeferredLoggerOptions {
  std::size_t ring_bytes = std::size_t{64} << 10;  // Per thread; rounded up to a power of two.
  bool drop_when_full = false;
  // The clock read on the caller when an event is finished; nullptr is the system's real-time
  // clock. For tests that need the time of a line to be known.
  text::Instant (*clock)() = nullptr;
};

// One event being recorded, or an absent one (below the level), on which every call does nothing.
// Move-only; dropped without finish() it writes nothing. Belongs to the thread that began it. The
// adders are those of <hello/logging/fields.h>; each copies its values into the record, which is
// written in place in the thread's ring: the usual adder costs one compare against the end of the
// room the event reserved when it began, and the copies.
class DeferredEvent : public FieldAdders<DeferredEvent> {
 public:
  DeferredEvent() = default;

  explicit operator bool() const { return record_.active(); }

  // Records the message and the time and commits the record to this thread's ring (or, where
  // the logger's thread is not there, writes the line at once). The event is absent afterwards.
  void finish(std::string_view message) {
    if (!record_.active()) return;
    record_.putMessage(message);
    record_.commit();
  }

 private:
  friend class FieldAdders<DeferredEvent>;
  friend class DeferredLogger;
  friend class DeferredChild;

  detail::DeferredRecord& fieldSink() { return record_; }

  detail::DeferredRecord record_;
};

class DeferredChildBuilder;

// The logger: one thread of its own, and a ring for each thread that logs through it.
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
    DeferredEvent event;  // The one returned: made in place.
    if (enabled(level)) event.record_.begin(state_, level, file.path(), line);
    return event;
  }

  // Starts a child: members bound once, written on every event of the child as a ChildLogger of
  // this logger's EventLogger writes them (see ChildLogger).
  [[nodiscard]] DeferredChildBuilder child() const;

  // Returns when every line recorded before the call is written, with the sink's flush result.
  WriteResult flush() const;  // NOLINT(modernize-use-nodiscard): often called for its effect

  // Lines dropped so far because a ring was full.
  [[nodiscard]] std::uint64_t droppedLines() const;

 private:
  EventLogger logger_;
  detail::DeferredCore* state_;
};

// A child of a DeferredLogger, made by DeferredLogger::child()...build(): its events carry the
// members bound when it was built, right after "level", byte for byte as the synchronous
// ChildLogger writes them:
//
//   DeferredChild request = deferred.child().addText("request_id", id).addInt("worker", 2).build();
//   request.beginEvent(LogLevel::kInfo).addInt("status", 200).finish("served");
//
// The members are encoded once, at build(); each event copies those bytes into its record, so a
// record never refers to the child, and the child may go before its lines are written. The
// DeferredLogger must outlive it.
class DeferredChild {
 public:
  DeferredChild(const DeferredChild& other)
      : child_(other.child_), state_(other.state_), bound_(detail::encodedBound(child_)) {}
  DeferredChild(DeferredChild&& other) noexcept
      : child_(std::move(other.child_)),
        state_(other.state_),
        bound_(detail::encodedBound(child_)) {}
  DeferredChild& operator=(DeferredChild other) noexcept {
    child_ = std::move(other.child_);
    state_ = other.state_;
    bound_ = detail::encodedBound(child_);
    return *this;
  }
  ~DeferredChild() = default;

  [[nodiscard]] bool enabled(LogLevel level) const { return child_.enabled(level); }
  [[nodiscard]] DeferredEvent beginEvent(LogLevel level, SourceFile file = __builtin_FILE(),
                                         int line = __builtin_LINE()) const {
    DeferredEvent event;  // The one returned: made in place.
    if (!enabled(level)) return event;
    event.record_.begin(state_, level, file.path(), line);
    event.record_.putBound(bound_);
    return event;
  }
  // A child of this child, with its members and more.
  [[nodiscard]] DeferredChildBuilder child() const;

 private:
  friend class DeferredChildBuilder;
  DeferredChild(ChildLogger child, detail::DeferredCore* state)
      : child_(std::move(child)), state_(state), bound_(detail::encodedBound(child_)) {}

  ChildLogger child_;  // Owns the encoded members.
  detail::DeferredCore* state_;
  std::string_view bound_;  // Into child_'s bytes: set anew on every copy and move.
};

// Collects a DeferredChild's members with the adders of <hello/logging/fields.h>, into the
// ChildBuilder of the logger's EventLogger; build() makes the child, closing any object or array
// left open.
class DeferredChildBuilder : public FieldAdders<DeferredChildBuilder> {
 public:
  [[nodiscard]] DeferredChild build() { return {builder_.build(), state_}; }

 private:
  friend class FieldAdders<DeferredChildBuilder>;
  friend class DeferredLogger;
  friend class DeferredChild;
  DeferredChildBuilder(const EventLogger& parent, detail::DeferredCore* state)
      : builder_(parent), state_(state) {}
  internal::FieldState& fieldSink() { return builder_.fieldSink(); }

  ChildBuilder builder_;
  detail::DeferredCore* state_;
};

inline DeferredChildBuilder DeferredLogger::child() const { return {logger_, state_}; }
inline DeferredChildBuilder DeferredChild::child() const { return {child_.logger(), state_}; }

}  // namespace hello::logging

#endif  // HELLO_LOGGING_DEFERRED_LOGGER_H_
