#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include <hello/logging/writer.h>
#include <hello/text/write.h>

namespace hello::logging {
namespace {

// The exit gate. When the process ends normally (exit, or a return from main), a handler that
// runs among the atexit handlers closes it: from then on only the thread that is ending the
// process writes lines, and the lines of other threads are dropped (they go on running, so a
// static destructor may still join them). The handler first waits for the lines already being
// written, so every line of another thread is out whole or not at all, never cut short by the
// end of the process. Lines from static destructors and later atexit handlers, which run on the
// ending thread, still go out.
//
// `state` counts the writes in progress, with the gate's bit above them: one atomic add on the
// way in and one on the way out.
constexpr std::uint64_t kClosed = std::uint64_t{1} << 63;
constinit std::atomic<std::uint64_t> state{0};
thread_local constinit bool ending_thread = false;

void closeGate() {
  ending_thread = true;
  state.fetch_or(kClosed);
  while ((state.load() & ~kClosed) != 0) sched_yield();
}

// Registers closeGate once, at the first write. It therefore runs after the atexit handlers and
// static destructors registered later, and before those of objects made earlier.
void armGate() {
  static const bool kArmed = std::atexit(&closeGate) == 0;
  static_cast<void>(kArmed);
}

}  // namespace

constinit FdWriter internal::standard_error_writer(STDERR_FILENO);
static_assert(std::is_trivially_destructible_v<FdWriter>, "writers must outlive static objects");

WriteResult FdWriter::write(std::string_view bytes) {
  armGate();
  if ((state.fetch_add(1) & kClosed) != 0 && !ending_thread) {
    state.fetch_sub(1);
    return {bytes.size(), {}};  // The process is ending: not at all.
  }
  text::WriteAllResult result;
  {
    const std::lock_guard lock(mutex_);
    result = text::writeAll(fd_, bytes);
  }
  state.fetch_sub(1);
  return {result.count, result.error};
}

}  // namespace hello::logging
