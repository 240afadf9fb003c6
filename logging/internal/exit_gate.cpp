#include "internal/exit_gate.h"

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "internal/fork.h"

namespace hello::logging {
namespace {

// The writes in progress, with the gate's bit above them.
constexpr std::uint64_t kClosed = std::uint64_t{1} << 63;
constinit std::atomic<std::uint64_t> state{0};
thread_local constinit bool ending_thread = false;

void closeGate() {
  ending_thread = true;
  state.fetch_or(kClosed);
  while ((state.load() & ~kClosed) != 0) sched_yield();
}

}  // namespace

void detail::armExitGate() {
  // Registered once, at the first write (or the first buffering writer), so it runs after the
  // atexit handlers and static destructors registered later, before those of objects made earlier.
  static const bool kArmed = [] {
    watchForks();
    return std::atexit(&closeGate) == 0;
  }();
  static_cast<void>(kArmed);
}

void internal::resetExitGateInChild() {
  state.store(0);
  ending_thread = false;
}

detail::ExitGate::ExitGate() {
  armExitGate();
  open_ = (state.fetch_add(1) & kClosed) == 0 || ending_thread;
}

detail::ExitGate::~ExitGate() { state.fetch_sub(1); }

}  // namespace hello::logging
