#include <charconv>
#include <chrono>
#include <string>
#include <utility>

#include <hello/logging/background_writer.h>

#include "logging/internal/clock.h"
#include "logging/internal/final_flush.h"

namespace hello::logging {
namespace {

// How long the thread waits for more lines before it sleeps until woken.
constexpr std::chrono::milliseconds kNap{2};

}  // namespace

BackgroundWriter::BackgroundWriter(ByteWriter* destination, BackgroundWriterOptions options)
    : destination_(destination), options_(options), fork_generation_(internal::forkGeneration()) {
  queue_.reserve(options.capacity);
  batch_.reserve(options.capacity);
  enrol();
  thread_ = std::thread([this] { run(); });
}

BackgroundWriter::~BackgroundWriter() {
  withdraw();
  if (inForkChild()) {
    thread_.detach();                       // Not there in this process.
    static_cast<void>(signals_.release());  // NOLINT(bugprone-unused-return-value): see Signals.
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  signals_->work.notify_one();
  thread_.join();
}

bool BackgroundWriter::inForkChild() const {
  return internal::forkGeneration() != fork_generation_;
}

void BackgroundWriter::writeOut(std::string_view bytes) {
  if (const WriteResult r = destination_->write(bytes); r.error) {
    std::string diagnostic = "logging: could not write event: " + r.error.message() + "\n";
    static_cast<void>(standardError().write(diagnostic));
  }
}

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (queue_.empty() && dropped_pending_ == 0) {
      if (stop_) return;
      // A short nap first, during which callers add lines without waking the thread (a wake-up
      // per line would cost each caller a system call); only after it, a sleep they end.
      const auto has_work = [this] { return !queue_.empty() || dropped_pending_ != 0 || stop_; };
      if (!signals_->work.wait_for(lock, kNap, has_work)) {
        thread_waiting_ = true;
        signals_->work.wait(lock, has_work);
        thread_waiting_ = false;
      }
      continue;
    }
    batch_.swap(queue_);
    const std::uint64_t dropped = std::exchange(dropped_pending_, 0);
    writing_ = true;
    lock.unlock();
    signals_->room.notify_all();
    if (!batch_.empty()) writeOut({batch_.data(), batch_.size()});
    if (dropped != 0) {
      std::string report = R"({"level":"warn","dropped":)";
      char digits[24];
      report.append(digits, std::to_chars(digits, digits + sizeof digits, dropped).ptr);
      report += internal::cachedTimeMember(internal::wallClockSeconds());
      report += R"(,"message":"log lines dropped"})";
      report.push_back('\n');
      writeOut(report);
    }
    const std::size_t count = batch_.size();
    batch_.clear();
    lock.lock();
    written_ += count;
    writing_ = false;
    signals_->done.notify_all();
  }
}

WriteResult BackgroundWriter::writeLine(LogLevel /*level*/, std::string_view line) {
  if (inForkChild()) return {line.size(), destination_->write(line).error};
  std::unique_lock lock(mutex_);
  if (direct_ || line.size() > options_.capacity) {
    // After everything before it: wait until the queue is empty and the thread idle.
    signals_->done.wait(lock, [this] { return queue_.empty() && !writing_; });
    const WriteResult r = destination_->write(line);
    return {line.size(), r.error};
  }
  while (options_.capacity - queue_.size() < line.size()) {
    if (options_.drop_when_full) {
      ++dropped_pending_;
      ++dropped_total_;
      return {line.size(), {}};
    }
    signals_->room.wait(lock);
  }
  queue_.insert(queue_.end(), line.begin(), line.end());
  accepted_ += line.size();
  // The thread is woken when it sleeps, or early when the queue is half full.
  const bool wake = thread_waiting_ || queue_.size() > options_.capacity / 2;
  lock.unlock();
  if (wake) signals_->work.notify_one();
  return {line.size(), {}};
}

void BackgroundWriter::flush() {
  if (inForkChild()) return;
  std::unique_lock lock(mutex_);
  const std::uint64_t target = accepted_;
  signals_->work.notify_one();
  signals_->done.wait(lock, [&] { return written_ >= target && !writing_; });
}

void BackgroundWriter::flushHeld(bool last) {
  if (inForkChild()) return;  // The parent's queue; its own exit drains it.
  flush();
  if (last) {
    const std::lock_guard lock(mutex_);
    direct_ = true;
  }
}

std::uint64_t BackgroundWriter::droppedLines() const {
  const std::lock_guard lock(mutex_);
  return dropped_total_;
}

}  // namespace hello::logging
