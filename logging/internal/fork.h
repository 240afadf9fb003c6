// logging/internal/fork.h: the library's state in a child made by fork().
//
// fork() copies the whole memory of a process but only the thread that called it. A lock held by
// any other thread at that moment stays held in the child for ever, by a thread that is not there,
// and whatever it guarded may be half changed. The library answers this in two ways:
// - Locks held only for a moment (the registry of writers, the time-zone lock below) are taken by
//   a handler that runs just before fork(), so no other thread holds them when memory is copied.
// - Writers' locks, which may be held for a long write, are never waited for: each is a
//   ForkSafeMutex, renewed at its first use in the child, whose owner then empties what it guards
//   (lines held back in the parent are the parent's to write).
// The exit gate's count of writes in progress starts again at zero in the child.
#ifndef HELLO_LOGGING_INTERNAL_FORK_H_
#define HELLO_LOGGING_INTERNAL_FORK_H_

#include <atomic>
#include <mutex>

namespace hello::logging::internal {

// Registers the fork handlers, once; every entry of the library that may hold state across a
// fork calls it first.
void watchForks();

namespace detail {
// NOLINTNEXTLINE(readability-redundant-declaration): deferred_logger.h reads it inline too.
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

// The C library's time-zone conversions (localtime_r, gmtime_r) take a lock of the C library's
// own that fork() leaves as it is: a child made while another thread converts a time would hang
// at its first conversion. The library converts only under this lock, which the fork handler
// takes first, so no conversion is under way when memory is copied.
class ZoneLock {
 public:
  ZoneLock();
  ~ZoneLock();
  ZoneLock(const ZoneLock&) = delete;
  ZoneLock& operator=(const ZoneLock&) = delete;
};

// The lock of the registry of writers that hold lines back (see final_flush.h); the fork handler
// takes it too.
[[nodiscard]] std::mutex& registryMutex();

}  // namespace hello::logging::internal

#endif  // HELLO_LOGGING_INTERNAL_FORK_H_
