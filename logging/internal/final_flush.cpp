/*
 * Keeps an intrusive doubly linked list of enrolled objects, guarded by registryMutex(), and walks
 * it at normal process exit to have each write out what it holds.
 */
#include "internal/final_flush.h"

#include <cstdlib>
#include <mutex>

#include "internal/exit_gate.h"
#include "internal/fork.h"

namespace hello::logging::internal {
namespace {

constinit FinalFlush* registry_head = nullptr;

void flushAtExit() { FinalFlush::flushAll(true); }

void armOnce() {
  static const bool kArmed = [] {
    armExitGate();  // First, so that the gate closes after the final flush.
    return std::atexit(&flushAtExit) == 0;
  }();
  static_cast<void>(kArmed);
}

}  // namespace

void FinalFlush::enrol() {
  armOnce();
  const std::lock_guard lock(registryMutex());
  next_ = registry_head;
  if (registry_head != nullptr) registry_head->previous_ = this;
  registry_head = this;
}

// An object not in the list has no previous_ and is not the head, so withdrawing it changes
// nothing.
void FinalFlush::withdraw() {
  const std::lock_guard lock(registryMutex());
  if (previous_ != nullptr) {
    previous_->next_ = next_;
  } else if (registry_head == this) {
    registry_head = next_;
  }
  if (next_ != nullptr) next_->previous_ = previous_;
  next_ = previous_ = nullptr;
}

// The lock is held through every flushHeld(), so flushHeld() must not enrol or withdraw: the mutex
// is not recursive.
void FinalFlush::flushAll(bool last) {
  const std::lock_guard lock(registryMutex());
  for (FinalFlush* f = registry_head; f != nullptr; f = f->next_) f->flushHeld(last);
}

}  // namespace hello::logging::internal
