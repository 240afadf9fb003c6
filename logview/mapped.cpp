#include "logview/mapped.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace logview {
namespace {

// The windows recorded, as [start, end) addresses. The handler reads them with no lock: a slot is
// filled before its window is read and emptied after it is no longer read, and its generation,
// odd while it is filled, changes with each, so that a slot emptied and filled while the handler
// reads it is not taken for one window.
constexpr std::size_t kSlots = 256;
struct Range {
  std::atomic<std::uint32_t> generation{0};
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> taken{false};
};
std::array<Range, kSlots> ranges;

struct sigaction previous {};
std::uintptr_t page_size = 4096;

bool guarded(std::uintptr_t address) {
  return std::ranges::any_of(ranges, [address](const Range& range) {
    const std::uint32_t generation = range.generation.load(std::memory_order_acquire);
    if (generation % 2 == 0) return false;
    const std::uintptr_t start = range.start.load(std::memory_order_acquire);
    const std::uintptr_t end = range.end.load(std::memory_order_acquire);
    return start != 0 && address >= start && address < end &&
           range.generation.load(std::memory_order_acquire) == generation;
  });
}

// Async-signal-safe: no allocation, no lock; mmap and sigaction are system calls.
void onBus(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (info->si_code > 0 && guarded(address)) {
    void* page = reinterpret_cast<void*>(address - address % page_size);  // NOLINT
    if (mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      errno = saved;
      return;  // The read starts again, and finds zeros.
    }
  }
  errno = saved;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  if (previous.sa_handler == SIG_IGN && info->si_code <= 0) return;  // Sent, and ignored before.
  // What the signal did before: the default action, once this handler returns (a fault happens
  // again; a signal that was sent is raised again, and is delivered once this handler ends).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  if (info->si_code <= 0) raise(SIGBUS);
}

void install() {
  page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = onBus;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previous);
}

}  // namespace

int guardMapped(const char* start, std::size_t length) {
  static std::once_flag once;
  std::call_once(once, install);
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    Range& range = ranges[slot];
    bool expected = false;
    if (!range.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    const auto from = reinterpret_cast<std::uintptr_t>(start);
    range.end.store(from + length, std::memory_order_release);
    range.start.store(from, std::memory_order_release);
    range.generation.fetch_add(1, std::memory_order_acq_rel);
    return static_cast<int>(slot);
  }
  return -1;
}

void unguardMapped(int slot) {
  Range& range = ranges[static_cast<std::size_t>(slot)];
  range.generation.fetch_add(1, std::memory_order_acq_rel);
  range.start.store(0, std::memory_order_release);
  range.end.store(0, std::memory_order_release);
  range.taken.store(false, std::memory_order_release);
}

}  // namespace logview
