#include "logging/internal/final_flush.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "logging/internal/exit_gate.h"

namespace hello::logging::internal {
namespace {

constinit std::mutex registry_mutex;
constinit FinalFlush* registry_head = nullptr;
constinit std::atomic<unsigned> fork_generation{0};

void flushAtExit() { FinalFlush::flushAll(true); }

void countFork() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

void armOnce() {
  static const bool kArmed = [] {
    armExitGate();  // First, so that the gate closes after the final flush.
    pthread_atfork(nullptr, nullptr, &countFork);
    return std::atexit(&flushAtExit) == 0;
  }();
  static_cast<void>(kArmed);
}

}  // namespace

unsigned forkGeneration() { return fork_generation.load(std::memory_order_relaxed); }

void FinalFlush::enrol() {
  armOnce();
  const std::lock_guard lock(registry_mutex);
  next_ = registry_head;
  if (registry_head != nullptr) registry_head->previous_ = this;
  registry_head = this;
}

void FinalFlush::withdraw() {
  const std::lock_guard lock(registry_mutex);
  if (previous_ != nullptr) {
    previous_->next_ = next_;
  } else if (registry_head == this) {
    registry_head = next_;
  }
  if (next_ != nullptr) next_->previous_ = previous_;
  next_ = previous_ = nullptr;
}

void FinalFlush::flushAll(bool last) {
  const std::lock_guard lock(registry_mutex);
  for (FinalFlush* f = registry_head; f != nullptr; f = f->next_) f->flushHeld(last);
}

}  // namespace hello::logging::internal
