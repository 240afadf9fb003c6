// hello/logging/background_writer.h: callers copy each finished line into a bounded queue and
// return; one thread of the writer's own writes the lines out, in batches.
//
//   hello::logging::BackgroundWriter background(&file);  // 1 MiB queue; callers wait when full
//   auto logger = hello::logging::EventLogger(&background).withTimestamp();
//
// When the queue is full the caller waits until there is room (the default), or, with
// drop_when_full, the line is dropped and counted; the count is written as a line of its own,
// {"level":"warn","dropped":N,"time":"...","message":"log lines dropped"}, once there is room.
// flush() returns when everything handed over is written. When the process ends normally the
// queue is drained and later lines are written directly. In a child made by fork(), where the
// thread does not exist, lines are written directly, and the lines queued at the fork are left
// to the parent, which writes them. A writer in static storage drains its queue and ends its
// thread when it is destroyed, and lines logged later (by static objects destroyed after it) are
// written directly. A line larger than the queue is written by its caller, after everything
// before it. Lines are whole and, from one thread, in order.
//
// What a crash can lose: the lines in the queue, at most its capacity.
#ifndef HELLO_LOGGING_BACKGROUND_WRITER_H_
#define HELLO_LOGGING_BACKGROUND_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <hello/logging/level.h>
#include <hello/logging/sink.h>
#include <hello/logging/writer.h>

namespace hello::logging {

struct BackgroundWriterOptions {
  std::size_t capacity = std::size_t{1} << 20;  // Bytes of lines the queue holds.
  bool drop_when_full = false;
};

// A SafeSink (hello/logging/sink.h) whose queue keeps its own lock, for the thread that waits on
// it. writeLine copies the line into the queue; errors of the destination are the thread's to
// report: it writes the write-failure diagnostic to standard error. flush() returns when every line
// handed over before the call is written, with the first error of the destination since the last
// flush (the thread has reported it on standard error already). The destruction of the writer
// drains the queue and ends the thread.
class BackgroundWriter final : public SafeSink {
 public:
  // `destination` must outlive the writer; it gets batches of lines with their levels, so it may
  // be any sink. Starts the thread.
  explicit BackgroundWriter(LogSink* destination, BackgroundWriterOptions options = {});

  // Lines dropped so far because the queue was full.
  [[nodiscard]] std::uint64_t droppedLines() const;

 private:
  class State;
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_BACKGROUND_WRITER_H_
