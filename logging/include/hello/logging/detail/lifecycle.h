// hello/logging/detail/lifecycle.h: what a destination needs to stay sound to the end of a process
// and across fork(): the fork-safe lock, the exit gate and the static-storage test. Installed
// because LockedSink (hello/logging/sink.h) holds the lock inline; not for callers, who derive
// from LockedSink and get all of it.
//
// fork() copies the whole memory of a process but only the thread that called it. A lock held by
// any other thread at that moment stays held in the child for ever, by a thread that is not there,
// and whatever it guarded may be half changed. A destination's lock is never waited for there: it
// is a ForkSafeMutex, renewed at its first use in the child, whose owner then puts in order what
// it guards (lines held back in the parent are the parent's to write).
//
// When the process ends normally (exit, or a return from main), a handler among the atexit
// handlers closes the exit gate: from then on only the thread that is ending the process writes
// lines, and the lines of other threads are dropped (they go on running, so a static destructor
// may still join them). The handler first waits for the lines already being written, so every line
// of another thread is out whole or not at all. Lines from static destructors and later atexit
// handlers, which run on the ending thread, still go out.
#ifndef HELLO_LOGGING_DETAIL_LIFECYCLE_H_
#define HELLO_LOGGING_DETAIL_LIFECYCLE_H_

#include <atomic>
#include <mutex>

namespace hello::logging::detail {

// How many fork() calls this process is a child of (logging/internal/fork.cpp); read it through
// forkGeneration().
extern constinit std::atomic<unsigned> fork_generation;

// Registers the library's fork handlers, once; every destination calls it before its first use.
void watchForks();

// How many fork() calls this process is a child of: 0 in the first process, 1 in its children.
[[nodiscard]] inline unsigned forkGeneration() {
  return fork_generation.load(std::memory_order_relaxed);
}

// A mutex that works again in a child made by fork(), even when a thread of the parent held it
// there. Constant-initialised and trivially destructible, so it may live in any static object.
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

// Registers the exit gate's closing handler, once.
void armExitGate();

// One pass through the exit gate: while it lives, the gate's closing waits for it. Costs one
// atomic add on the way in and one on the way out.
class ExitGate {
 public:
  ExitGate();
  ~ExitGate();
  ExitGate(const ExitGate&) = delete;
  ExitGate& operator=(const ExitGate&) = delete;

  // False when the process is ending and this is not the thread ending it: write nothing.
  [[nodiscard]] bool open() const { return open_; }

 private:
  bool open_;
};

// Whether `object` lies in static storage: in the data of the program or of a shared library
// loaded into it, not on a thread's stack, not on the heap. A destination in static storage is
// destroyed at exit while static objects made before it (and later atexit handlers) may still log
// through it, so it leaves its state in place.
[[nodiscard]] bool inStaticStorage(const void* object);

}  // namespace hello::logging::detail

#endif  // HELLO_LOGGING_DETAIL_LIFECYCLE_H_
