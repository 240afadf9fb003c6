// hello/logging/writer.h: where finished lines go. A `Writer` takes bytes; a `LogSink` takes a line
// with its level. The standard-error writer may be used from any thread: it writes each request
// whole, one request at a time.
#ifndef HELLO_LOGGING_WRITER_H_
#define HELLO_LOGGING_WRITER_H_

#include <cstddef>
#include <mutex>
#include <string_view>
#include <system_error>

#include <hello/logging/level.h>

namespace hello::logging {

// What a write did: how many bytes were accepted, and the error, if any.
struct WriteResult {
  std::size_t count = 0;
  std::error_code error;
};

// A destination of bytes. Implementations are owned by their creators, who keep them alive as long
// as any logger refers to them.
class Writer {
 public:
  virtual WriteResult write(std::string_view bytes) = 0;

 protected:
  constexpr Writer() = default;
  Writer(const Writer&) = default;
  Writer& operator=(const Writer&) = default;
  ~Writer() = default;
};

// A destination of finished log lines that wants each line's level too. `line` is one whole JSON
// object with its final line feed.
class LogSink {
 public:
  virtual WriteResult writeLine(LogLevel level, std::string_view line) = 0;

 protected:
  constexpr LogSink() = default;
  LogSink(const LogSink&) = default;
  LogSink& operator=(const LogSink&) = default;
  ~LogSink() = default;
};

// Writes to a file descriptor. Each request is written whole before the next one starts: the
// writer goes on after partial and interrupted writes, and waits while a non-blocking descriptor
// is full, until every byte is out or the system reports an error, so lines from different threads
// never interleave, however long they are. When the process ends normally, lines from threads
// other than the one ending it are written whole or not at all.
class FdWriter final : public Writer {
 public:
  constexpr explicit FdWriter(int fd) : fd_(fd) {}

  // Returns the bytes written and, on failure, the system's error (its message is the platform's
  // wording, e.g. "No space left on device").
  WriteResult write(std::string_view bytes) override;

 private:
  int fd_;
  std::mutex mutex_;
};

namespace internal {
extern constinit FdWriter standard_error_writer;
}  // namespace internal

// The process's standard error, shared by every logger and diagnostic that writes there.
[[nodiscard]] constexpr FdWriter& standardError() { return internal::standard_error_writer; }

}  // namespace hello::logging

#endif  // HELLO_LOGGING_WRITER_H_
