#include "logging/internal/fork.h"

#include <pthread.h>
#include <sched.h>

#include <climits>
#include <memory>

#include "logging/internal/exit_gate.h"

namespace hello::logging::internal {

constinit std::atomic<unsigned> detail::fork_generation{0};

namespace {

constinit std::mutex zone_mutex;
constinit std::mutex registry_mutex;

// A ForkSafeMutex's generation while one thread renews it.
constexpr unsigned kRenewing = UINT_MAX;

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
  resetExitGateInChild();
  zone_mutex.unlock();
  registry_mutex.unlock();
}

}  // namespace

void watchForks() {
  static const bool kWatching =
      pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild) == 0;
  static_cast<void>(kWatching);
}

bool ForkSafeMutex::renew(unsigned now) {
  unsigned seen = generation_.load(std::memory_order_acquire);
  while (true) {
    if (seen == now) {  // Another thread of this process renewed it.
      mutex_.lock();
      return false;
    }
    if (seen != kRenewing &&
        generation_.compare_exchange_weak(seen, kRenewing, std::memory_order_acquire)) {
      break;
    }
    if (seen == kRenewing) {
      sched_yield();
      seen = generation_.load(std::memory_order_acquire);
    }
  }
  // The old mutex may be held by a thread of the parent: a new one in its place, locked before
  // any other thread of this process can see it, so the caller puts the state in order first.
  std::destroy_at(&mutex_);
  std::construct_at(&mutex_);
  mutex_.lock();
  generation_.store(now, std::memory_order_release);
  return true;
}

ZoneLock::ZoneLock() {
  watchForks();
  zone_mutex.lock();
}

ZoneLock::~ZoneLock() { zone_mutex.unlock(); }

std::mutex& registryMutex() {
  watchForks();
  return registry_mutex;
}

}  // namespace hello::logging::internal
