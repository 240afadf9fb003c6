// hello/logging/writer.h: where finished lines go. A `LogSink` takes a line with its level; a
// `ByteSink` is a sink that takes any bytes. The standard-error writer may be used from any thread:
// it writes each request whole, one request at a time.
#ifndef HELLO_LOGGING_WRITER_H_
#define HELLO_LOGGING_WRITER_H_

#include <cstddef>
#include <span>
#include <string_view>
#include <system_error>

#include <hello/logging/level.h>

namespace hello::logging {

// What a write did: how many bytes were accepted, and the error, if any.
struct WriteResult {
  std::size_t count = 0;
  std::error_code error;
};

// A finished line with its level, as the logger hands it over: the level is for routing (a syslog
// severity, a branch of a tee), so that no destination parses a line to learn it.
struct LogRecord {
  LogLevel level = LogLevel::kNoLevel;
  std::string_view line;
};

// Whole lines in the order they were logged, each with its level, that are also one run of bytes:
// each record's line is the next piece of `bytes`, with nothing between, so that a destination of
// bytes writes them with one call and one that routes by level reads the records.
struct LogBatch {
  std::span<const LogRecord> records;
  std::string_view bytes;
};

// Where finished log lines go: the one interface of every destination. `line` is one whole log
// line with its final line feed; the result is the count of bytes accepted (on success, the
// length of `line`, for every sink of the library) and the error, if any; the logger looks only at
// the error. Implementations are owned by their
// creators, who keep them alive as long as any logger refers to them.
class LogSink {
 public:
  virtual WriteResult writeLine(LogLevel level, std::string_view line) = 0;

  // Takes several lines at once (what a buffering writer hands over). By default each record
  // goes to writeLine in turn, the later ones too after one has failed; returns the bytes taken
  // and the first error.
  virtual WriteResult writeBatch(const LogBatch& batch);

  // The sink as a ByteSink, when it is one (it then takes a batch's bytes alone); nullptr for
  // every other sink. A buffering writer asks once, and keeps no levels for a destination of bytes.
  virtual class ByteSink* byteSink() { return nullptr; }

  // Writes out what the sink holds back, then has its destination do the same, and returns when
  // it is written, with the first error. Sinks that hold nothing (a descriptor, a file) return at
  // once. Its count is the bytes this sink wrote out, where it keeps that, else 0.
  virtual WriteResult flush() { return {}; }

 protected:
  constexpr LogSink() = default;
  LogSink(const LogSink&) = default;
  LogSink& operator=(const LogSink&) = default;
  ~LogSink() = default;
};

// A sink that takes any bytes, several whole lines at once included: a descriptor or a file. Its
// writeLine drops the level and passes the line on unchanged, and writeBatch writes the batch's
// bytes in one call (an implementation may override them only to do the same).
class ByteSink : public LogSink {
 public:
  virtual WriteResult write(std::string_view bytes) = 0;
  WriteResult writeLine(LogLevel /*level*/, std::string_view line) override { return write(line); }
  WriteResult writeBatch(const LogBatch& batch) override { return write(batch.bytes); }
  ByteSink* byteSink() final { return this; }

 protected:
  constexpr ByteSink() = default;
  ByteSink(const ByteSink&) = default;
  ByteSink& operator=(const ByteSink&) = default;
  ~ByteSink() = default;
};

// Writes to a file descriptor. Each request is written whole before the next one starts: the
// writer goes on after partial and interrupted writes, and waits while a non-blocking descriptor
// is full, until every byte is out or the system reports an error, so lines from different threads
// never interleave, however long they are. When a write fails part of the way through a line (a
// full disk), the next write that gets through first ends that fragment with a line feed, so no
// line ever holds parts of two. When the process ends normally, lines from threads other than the
// one ending it are written whole or not at all. In a child made by fork() the writer works
// whatever the parent's threads were writing at the time.
class FdWriter final : public ByteSink {
 public:
  constexpr explicit FdWriter(int fd) : fd_(fd) {}

  // Returns the bytes written and, on failure, the system's error (its message is the platform's
  // wording, e.g. "No space left on device").
  WriteResult write(std::string_view bytes) override;
  WriteResult writeLine(LogLevel /*level*/, std::string_view line) override { return write(line); }

 private:
  int fd_;
  bool mid_line_ = false;  // A failed write left part of a line behind; guarded by the fd's lock.
};

namespace internal {
extern constinit FdWriter standard_error_writer;
}  // namespace internal

// Writes out the lines that every buffered and background writer holds, and returns when they
// are written: for a program about to end abnormally (abort, a fatal signal's last words).
void flushAllWriters();

// The process's standard error, shared by every logger and diagnostic that writes there.
[[nodiscard]] constexpr FdWriter& standardError() { return internal::standard_error_writer; }

}  // namespace hello::logging

#endif  // HELLO_LOGGING_WRITER_H_
