// hello/logging/tee.h: one line to several sinks, each with a minimum level of its own, such as
// JSON lines of every level to a file and console lines from warn up to a terminal.
//
//   hello::logging::TeeSink tee;
//   tee.add(&file).add(&console, LogLevel::kWarn);
//   auto logger = hello::logging::EventLogger(&tee).withTimestamp();
//
// Branches are added before the tee is used; after that any number of threads may write to it.
// A tee in static storage keeps its branches until the process ends, so that static objects
// destroyed after it may still log through it. A batch goes to each branch as one batch when the
// branch takes every line of it, else line by line.
#ifndef HELLO_LOGGING_TEE_H_
#define HELLO_LOGGING_TEE_H_

#include <hello/logging/event.h>
#include <hello/logging/sink.h>
#include <hello/logging/writer.h>

namespace hello::logging {

// A SafeSink (hello/logging/sink.h) whose branches are fixed once it is in use: it needs no lock
// and passes no exit gate of its own (each branch does). Every branch whose minimum a line's level
// reaches gets the line, even after another has failed; the first error is returned. flush()
// flushes every branch, even after one has failed, and returns the first error.
class TeeSink final : public SafeSink {
 public:
  TeeSink();

  // A branch to `sink` (nullptr adds none: a branch that would discard every line).
  TeeSink& add(LogSink* sink, LogLevel min_level = LogLevel::kDebug);

 private:
  class Branches;
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_TEE_H_
