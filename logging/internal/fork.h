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

#include <mutex>

#include <hello/logging/detail/lifecycle.h>

namespace hello::logging::internal {

// The fork-safe lock and the fork generation are every destination's (hello/logging/detail/
// lifecycle.h): the library's own code names them here.
using logging::detail::forkGeneration;
using logging::detail::ForkSafeLock;
using logging::detail::ForkSafeMutex;
using logging::detail::watchForks;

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
