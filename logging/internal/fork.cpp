#include "internal/fork.h"

#include <pthread.h>
#include <sched.h>

#include <memory>

#include "internal/exit_gate.h"

namespace hello::logging {

constinit std::atomic<unsigned> detail::fork_generation{0};

namespace {

constinit std::mutex zone_mutex;
constinit std::mutex registry_mutex;

// Marks a ForkSafeMutex's generation while a thread of that generation renews it. A mark of an
// older generation was left by a thread of a parent, in the middle of its own renewal.
constexpr unsigned kRenewing = 1U << 31;

void beforeFork() {
  registry_mutex.lock();
  zone_mutex.lock();
}

void afterForkInParent() {
  zone_mutex.unlock();
  registry_mutex.unlock();
}

// Runs in the child, where the calling thread is the only one.
void afterForkInChild() {
  detail::fork_generation.fetch_add(1, std::memory_order_relaxed);
  internal::resetExitGateInChild();
  zone_mutex.unlock();
  registry_mutex.unlock();
}

}  // namespace

void detail::watchForks() {
  static const bool kWatching =
      pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild) == 0;
  static_cast<void>(kWatching);
}

bool detail::ForkSafeMutex::renew(unsigned now) {
  unsigned seen = generation_.load(std::memory_order_acquire);
  while (true) {
    if (seen == now) {  // Another thread of this process renewed it.
      mutex_.lock();
      return false;
    }
    if (seen == (now | kRenewing)) {  // Another thread of this process is renewing it.
      sched_yield();
      seen = generation_.load(std::memory_order_acquire);
      continue;
    }
    if (generation_.compare_exchange_weak(seen, now | kRenewing, std::memory_order_acquire)) break;
  }
  // The old mutex may be held by a thread of the parent: a new one in its place, locked before
  // any other thread of this process can see it, so the caller puts the state in order first.
  std::destroy_at(&mutex_);
  std::construct_at(&mutex_);
  mutex_.lock();
  generation_.store(now, std::memory_order_release);
  return true;
}

internal::ZoneLock::ZoneLock() {
  watchForks();
  zone_mutex.lock();
}

internal::ZoneLock::~ZoneLock() { zone_mutex.unlock(); }

std::mutex& internal::registryMutex() {
  watchForks();
  return registry_mutex;
}

}  // namespace hello::logging
