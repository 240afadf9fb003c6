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

// A writer that takes any bytes, several whole lines at once included: a descriptor or a file.
// Buffering and background writers hand their destination batches of lines, so they take only
// these (a console renderer reads one line per call and is not one).
class ByteWriter : public Writer {
 protected:
  constexpr ByteWriter() = default;
  ByteWriter(const ByteWriter&) = default;
  ByteWriter& operator=(const ByteWriter&) = default;
  ~ByteWriter() = default;
};

// Writes to a file descriptor. Each request is written whole before the next one starts: the
// writer goes on after partial and interrupted writes, and waits while a non-blocking descriptor
// is full, until every byte is out or the system reports an error, so lines from different threads
// never interleave, however long they are. When the process ends normally, lines from threads
// other than the one ending it are written whole or not at all.
class FdWriter final : public ByteWriter {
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

// Writers that hold lines back (buffered, background) enrol here, and an atexit handler flushes
// every one of them when the process ends normally, so that no line is lost at exit or on return
// from main. The handler is registered after the exit gate is armed, so it runs while the gate is
// still open.
class FinalFlush {
 public:
  FinalFlush(const FinalFlush&) = delete;
  FinalFlush& operator=(const FinalFlush&) = delete;

  // Writes out what is held back; with `last`, lines that come later are written directly.
  virtual void flushHeld(bool last) = 0;

  // Calls flushHeld(last) on every enrolled writer.
  static void flushAll(bool last);

 protected:
  FinalFlush() = default;
  ~FinalFlush() = default;
  void enrol();
  void withdraw();

 private:
  FinalFlush* next_ = nullptr;
  FinalFlush* previous_ = nullptr;
};

}  // namespace internal

// Writes out the lines that every buffered and background writer holds, and returns when they
// are written: for a program about to end abnormally (abort, a fatal signal's last words).
inline void flushAllWriters() { internal::FinalFlush::flushAll(false); }

// The process's standard error, shared by every logger and diagnostic that writes there.
[[nodiscard]] constexpr FdWriter& standardError() { return internal::standard_error_writer; }

}  // namespace hello::logging

#endif  // HELLO_LOGGING_WRITER_H_
