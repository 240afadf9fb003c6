// hello/logging/buffered_writer.h: lines collected in memory and written in large pieces.
//
//   hello::logging::FileWriter file("app.jsonl");
//   hello::logging::BufferedWriter buffered(&file);  // 64 KiB; lines at warn and up flush
//   auto logger = hello::logging::EventLogger(&buffered).withTimestamp();
//
// Lines go out when the buffer is full, when a line at or above the flush level arrives (after
// it is added), on flush(), and when the process ends normally (exit, or a return from main);
// lines logged after that final flush are written directly. They go out as one batch, each line
// with its level (LogBatch), so the destination may be any sink: a file takes the batch's bytes in
// one write, a syslog sink or a tee routes each line by its level. A line larger than the buffer
// goes straight through, after what is buffered. Lines from many threads never interleave.
//
// What a crash can lose: the lines in the buffer, at most its capacity, all below the flush level;
// a line at or above it is on its way to the destination before the call that logged it returns.
//
// In a child made by fork() the buffer starts empty: the lines it held at the fork are the
// parent's to write, so a daemon's `if (fork()) exit(0);` writes none of them twice. A writer in
// static storage keeps working until the process ends: when it is destroyed it writes out what it
// holds, and lines logged later (by static objects destroyed after it) are written directly.
#ifndef HELLO_LOGGING_BUFFERED_WRITER_H_
#define HELLO_LOGGING_BUFFERED_WRITER_H_

#include <cstddef>
#include <string_view>

#include <hello/logging/level.h>
#include <hello/logging/sink.h>
#include <hello/logging/writer.h>

namespace hello::logging {

struct BufferedWriterOptions {
  std::size_t capacity = std::size_t{64} * 1024;
  LogLevel flush_level = LogLevel::kWarn;
};

// A SafeSink (hello/logging/sink.h). writeLine returns the destination's error when this line made
// a write that failed; flush() writes out what is buffered, then flushes the destination.
class BufferedWriter final : public SafeSink {
 public:
  // `destination` must outlive the writer.
  explicit BufferedWriter(LogSink* destination, BufferedWriterOptions options = {});

  WriteResult writeLine(LogLevel level, std::string_view line) override;

 private:
  class State;
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_BUFFERED_WRITER_H_
