// hello/logging/writer.h: where finished lines go. A `Writer` takes bytes; a `LogSink` takes a line
// with its level. The standard-error writer may be used from any thread: it writes each request
// whole, one request at a time.
#ifndef HELLO_LOGGING_WRITER_H_
#define HELLO_LOGGING_WRITER_H_

#include <atomic>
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

namespace internal {

namespace detail {
extern constinit std::atomic<unsigned> fork_generation;
}  // namespace detail

// How many fork() calls this process is a child of: 0 in the first process, 1 in its children.
[[nodiscard]] inline unsigned forkGeneration() {
  return detail::fork_generation.load(std::memory_order_relaxed);
}

// A mutex that works again in a child made by fork(), even when a thread of the parent held it
// there (see logging/internal/fork.h). Constant-initialised and trivially destructible, so it may
// live in any static object.
class ForkSafeMutex {
 public:
  constexpr ForkSafeMutex() = default;
  // For a mutex made at run time: `generation` is forkGeneration() now, so that a mutex made in a
  // child counts as this process's own.
  explicit ForkSafeMutex(unsigned generation) : generation_(generation) {}
  ForkSafeMutex(const ForkSafeMutex&) = delete;
  ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

  // Locks. Returns true when this is the first lock in a child made by fork() since the parent
  // used the mutex: what the mutex guards may have been left half changed by a thread that does
  // not exist here, so the caller puts it in order before it unlocks.
  [[nodiscard]] bool lock() {
    const unsigned now = forkGeneration();
    if (generation_.load(std::memory_order_acquire) == now) [[likely]] {
      mutex_.lock();
      return false;
    }
    return renew(now);
  }
  void unlock() { mutex_.unlock(); }

 private:
  bool renew(unsigned now);

  std::mutex mutex_;
  std::atomic<unsigned> generation_{0};
};

// Holds a ForkSafeMutex for a scope; renewed() says whether the caller must put its state in
// order.
class ForkSafeLock {
 public:
  explicit ForkSafeLock(ForkSafeMutex& mutex) : mutex_(mutex), renewed_(mutex.lock()) {}
  ~ForkSafeLock() { mutex_.unlock(); }
  ForkSafeLock(const ForkSafeLock&) = delete;
  ForkSafeLock& operator=(const ForkSafeLock&) = delete;

  [[nodiscard]] bool renewed() const { return renewed_; }

 private:
  ForkSafeMutex& mutex_;
  bool renewed_;
};

}  // namespace internal

// Writes to a file descriptor. Each request is written whole before the next one starts: the
// writer goes on after partial and interrupted writes, and waits while a non-blocking descriptor
// is full, until every byte is out or the system reports an error, so lines from different threads
// never interleave, however long they are. When a write fails part of the way through a line (a
// full disk), the next write that gets through first ends that fragment with a line feed, so no
// line ever holds parts of two. When the process ends normally, lines from threads other than the
// one ending it are written whole or not at all. In a child made by fork() the writer works
// whatever the parent's threads were writing at the time.
class FdWriter final : public ByteWriter {
 public:
  constexpr explicit FdWriter(int fd) : fd_(fd) {}

  // Returns the bytes written and, on failure, the system's error (its message is the platform's
  // wording, e.g. "No space left on device").
  WriteResult write(std::string_view bytes) override;

 private:
  int fd_;
  bool mid_line_ = false;  // A failed write left part of a line behind.
  internal::ForkSafeMutex mutex_;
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
