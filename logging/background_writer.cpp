#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <hello/logging/background_writer.h>

#include "internal/clock.h"
#include "internal/final_flush.h"
#include "internal/fork.h"
#include "internal/report.h"

namespace hello::logging {
namespace {

// How long the thread waits for more lines before it sleeps until woken.
constexpr std::chrono::milliseconds kNap{2};

}  // namespace

// The queue and its thread. It locks itself (its thread waits on the queue's condition), and in a
// child made by fork(), where the thread does not exist, it writes directly and leaves the
// parent's queue alone. It is enrolled for the final flush at exit.
class BackgroundWriter::State final : public SinkState, public internal::FinalFlush {
 public:
  State(LogSink* destination, BackgroundWriterOptions options)
      : destination_(destination),
        bytes_(destination->byteSink()),
        options_(options),
        fork_generation_(internal::forkGeneration()) {
    queue_.reserve(options.capacity);
    batch_.reserve(options.capacity);
    enrol();
    thread_ = std::thread([this] { run(); });
  }
  ~State() override {
    stop(false);
    withdraw();
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  WriteResult write(const LogBatch& batch) override {
    std::error_code first;
    for (const LogRecord& record : batch.records) {
      const WriteResult r = writeLine(record);
      if (r.error && !first) first = r.error;
    }
    return {batch.bytes.size(), first};
  }
  WriteResult flush() override { return {0, flushQueue()}; }
  // The writer is destroyed while others may still log (in static storage), or in a child made
  // by fork(): later lines are written directly.
  void retire() override { stop(true); }
  void flushHeld(bool last) override;
  [[nodiscard]] std::uint64_t droppedLines() const {
    return dropped_total_.load(std::memory_order_relaxed);
  }

  // Drains the queue and ends the thread. With `last`, lines that come later are written
  // directly. False in a child made by fork(), where neither the thread nor its locks are usable
  // and the state must be left as it is.
  bool stop(bool last);

  // A child made by fork() copies the parent's memory but not the writer's thread: there, lines
  // are written directly, and the queue, its locks and its signals are the parent's and are not
  // touched (glibc would wait for ever to destroy a condition the parent's thread waits on).
  [[nodiscard]] bool inForkChild() const { return internal::forkGeneration() != fork_generation_; }

 private:
  // A line in the queue: its level, and where it is in the queue's bytes.
  struct Queued {
    LogLevel level;
    std::uint32_t length;
  };

  WriteResult writeLine(const LogRecord& record) override;
  std::error_code flushQueue();
  void run();
  std::error_code writeOut(const LogBatch& batch);

  LogSink* destination_;
  ByteSink* bytes_;  // The destination, when it takes bytes alone: no levels are kept for it.
  BackgroundWriterOptions options_;
  unsigned fork_generation_;
  mutable std::mutex mutex_;
  std::condition_variable work_;  // The thread waits for lines.
  std::condition_variable room_;  // Callers wait for room.
  std::condition_variable done_;  // flush() waits for the thread.
  std::vector<char> queue_;
  std::vector<Queued> queued_;  // The lines in `queue_`, in order.
  std::vector<char> batch_;     // The thread's; swapped with the queue.
  std::vector<Queued> batched_;
  std::vector<LogRecord> records_;  // The thread's: the batch's lines as records.
  std::uint64_t accepted_ = 0;      // Bytes handed over, in all.
  std::uint64_t written_ = 0;       // Bytes written, in all.
  std::uint64_t dropped_pending_ = 0;
  std::error_code failure_;  // The first write that failed since the last flush().
  std::atomic<std::uint64_t> dropped_total_{0};
  bool thread_waiting_ = false;
  bool writing_ = false;
  bool direct_ = false;
  bool stop_ = false;
  std::thread thread_;
};

std::error_code BackgroundWriter::State::writeOut(const LogBatch& batch) {
  const WriteResult r =
      bytes_ != nullptr ? bytes_->write(batch.bytes) : destination_->writeBatch(batch);
  if (r.error) internal::reportWriteFailure(r.error);
  return r.error;
}

void BackgroundWriter::State::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (queue_.empty() && dropped_pending_ == 0) {
      if (stop_) return;
      // A short nap first, during which callers add lines without waking the thread (a wake-up
      // per line would cost each caller a system call); only after it, a sleep they end.
      const auto has_work = [this] { return !queue_.empty() || dropped_pending_ != 0 || stop_; };
      if (!work_.wait_for(lock, kNap, has_work)) {
        thread_waiting_ = true;
        work_.wait(lock, has_work);
        thread_waiting_ = false;
      }
      continue;
    }
    batch_.swap(queue_);
    batched_.swap(queued_);
    const std::uint64_t dropped = std::exchange(dropped_pending_, 0);
    writing_ = true;
    lock.unlock();
    room_.notify_all();
    std::error_code failure;
    if (!batch_.empty()) {
      records_.clear();
      std::size_t at = 0;
      for (const Queued& q : batched_) {  // None for a destination of bytes.
        records_.push_back({q.level, {batch_.data() + at, q.length}});
        at += q.length;
      }
      failure = writeOut({records_, {batch_.data(), batch_.size()}});
    }
    if (dropped != 0) {
      const internal::CountLine report("dropped", dropped, internal::wallClockSeconds(),
                                       "log lines dropped");
      const LogRecord record{LogLevel::kWarn, report.text()};
      const std::error_code e = writeOut({{&record, 1}, report.text()});
      if (!failure) failure = e;
    }
    const std::size_t count = batch_.size();
    batch_.clear();
    batched_.clear();
    lock.lock();
    written_ += count;
    if (!failure_) failure_ = failure;
    writing_ = false;
    done_.notify_all();
  }
}

WriteResult BackgroundWriter::State::writeLine(const LogRecord& record) {
  const std::string_view line = record.line;
  if (inForkChild()) return {line.size(), destination_->writeLine(record.level, line).error};
  std::unique_lock lock(mutex_);
  if (direct_ || line.size() > options_.capacity) {
    // After everything before it: wait until the queue is empty and the thread idle.
    done_.wait(lock, [this] { return queue_.empty() && !writing_; });
    const WriteResult r = destination_->writeLine(record.level, line);
    return {line.size(), r.error};
  }
  while (options_.capacity - queue_.size() < line.size()) {
    if (options_.drop_when_full) {
      ++dropped_pending_;
      dropped_total_.fetch_add(1, std::memory_order_relaxed);
      return {line.size(), {}};
    }
    room_.wait(lock);
  }
  queue_.insert(queue_.end(), line.begin(), line.end());
  if (bytes_ == nullptr) queued_.push_back({record.level, static_cast<std::uint32_t>(line.size())});
  accepted_ += line.size();
  // The thread is woken when it sleeps, or early when the queue is half full.
  const bool wake = thread_waiting_ || queue_.size() > options_.capacity / 2;
  lock.unlock();
  if (wake) work_.notify_one();
  return {line.size(), {}};
}

std::error_code BackgroundWriter::State::flushQueue() {
  if (inForkChild()) return {};
  std::unique_lock lock(mutex_);
  const std::uint64_t target = accepted_;
  work_.notify_one();
  done_.wait(lock, [&] { return written_ >= target && !writing_; });
  // The thread does not write while the lock is held, so the destination, which may expect one
  // writer at a time, now writes out whatever it holds back of its own.
  const WriteResult d = destination_->flush();
  const std::error_code failure = std::exchange(failure_, {});
  return failure ? failure : d.error;
}

void BackgroundWriter::State::flushHeld(bool last) {
  if (inForkChild()) return;  // The parent's queue; its own exit drains it.
  static_cast<void>(flushQueue());
  if (last) {
    const std::lock_guard lock(mutex_);
    direct_ = true;
  }
}

bool BackgroundWriter::State::stop(bool last) {
  if (inForkChild()) {
    if (thread_.joinable()) thread_.detach();  // Not there in this process.
    return false;
  }
  if (!thread_.joinable()) return true;  // Stopped before.
  {
    const std::lock_guard lock(mutex_);
    direct_ = direct_ || last;
    stop_ = true;
  }
  work_.notify_one();
  thread_.join();
  return true;
}

// The destination passes the exit gate itself; the queue keeps its own lock.
BackgroundWriter::BackgroundWriter(LogSink* destination, BackgroundWriterOptions options)
    : SafeSink(std::make_unique<State>(destination, options), {.exit_gate = false, .lock = false}) {
}

std::uint64_t BackgroundWriter::droppedLines() const { return state<State>().droppedLines(); }

}  // namespace hello::logging
