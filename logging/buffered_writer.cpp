#include <cstring>
#include <memory>

#include <hello/logging/buffered_writer.h>

#include "internal/final_flush.h"
#include "internal/fork.h"
#include "internal/lasting.h"

namespace hello::logging {

// On the heap, so that a writer in static storage can leave it in place when it is destroyed.
class BufferedWriter::State final : public internal::FinalFlush {
 public:
  State(ByteSink* destination, BufferedWriterOptions options)
      : destination_(destination),
        options_(options),
        buffer_(std::make_unique<char[]>(options.capacity)) {
    enrol();
  }
  ~State() { withdraw(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  WriteResult writeLine(LogLevel level, std::string_view line);
  WriteResult flush();
  void flushHeld(bool last) override;
  void retire();

 private:
  // Takes the lock; in a child made by fork(), the buffer held the parent's lines.
  class Lock {
   public:
    explicit Lock(State& s) : lock_(s.mutex_) {
      if (lock_.renewed()) s.size_ = 0;
    }

   private:
    internal::ForkSafeLock lock_;
  };

  WriteResult flushLocked();

  ByteSink* destination_;
  BufferedWriterOptions options_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  bool direct_ = false;  // After the final flush at exit, or the writer's end in static storage.
  internal::ForkSafeMutex mutex_{internal::forkGeneration()};
};

WriteResult BufferedWriter::State::flushLocked() {
  if (size_ == 0) return {};
  const WriteResult r = destination_->write({buffer_.get(), size_});
  size_ = 0;
  return r;
}

WriteResult BufferedWriter::State::flush() {
  const Lock lock(*this);
  WriteResult r = flushLocked();
  // Then the destination writes out whatever it holds back of its own.
  if (const WriteResult d = destination_->flush(); !r.error) r.error = d.error;
  return r;
}

void BufferedWriter::State::flushHeld(bool last) {
  const Lock lock(*this);
  static_cast<void>(flushLocked());
  if (last) direct_ = true;  // In the same hold of the lock: no line can slip in between.
  static_cast<void>(destination_->flush());
}

void BufferedWriter::State::retire() {
  flushHeld(true);
  withdraw();
}

WriteResult BufferedWriter::State::writeLine(LogLevel level, std::string_view line) {
  const Lock lock(*this);
  std::error_code error;
  if (direct_ || line.size() > options_.capacity) {
    error = flushLocked().error;
    const WriteResult r = destination_->write(line);
    return {line.size(), error ? error : r.error};
  }
  if (options_.capacity - size_ < line.size()) error = flushLocked().error;
  std::memcpy(buffer_.get() + size_, line.data(), line.size());
  size_ += line.size();
  if (level >= options_.flush_level && level < LogLevel::kNoLevel) {
    if (const WriteResult r = flushLocked(); !error) error = r.error;
  }
  return {line.size(), error};
}

BufferedWriter::BufferedWriter(ByteSink* destination, BufferedWriterOptions options)
    : state_(new State(destination, options)) {}

BufferedWriter::~BufferedWriter() {
  if (internal::inStaticStorage(this)) {
    // Static objects destroyed later may still log through this writer: the state stays, and
    // their lines go straight to the destination.
    state_->retire();
    return;
  }
  static_cast<void>(state_->flush());
  delete state_;
}

WriteResult BufferedWriter::writeLine(LogLevel level, std::string_view line) {
  return state_->writeLine(level, line);
}

WriteResult BufferedWriter::flush() { return state_->flush(); }

}  // namespace hello::logging
