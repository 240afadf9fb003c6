#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <hello/logging/sampler.h>

#include "internal/clock.h"
#include "internal/final_flush.h"
#include "internal/fork.h"
#include "internal/lasting.h"
#include "internal/report.h"

namespace hello::logging {
namespace {

// The levels a sampler may sample: kDebug ... kNoLevel (kDisabled is never written).
constexpr std::size_t kSampledLevels = static_cast<std::size_t>(LogLevel::kDisabled);

// The count of lines left out and not yet reported shares its word with the fork generation it
// was counted in, so that a child made by fork() does not report the parent's lines again.
constexpr int kCountBits = 48;
constexpr std::uint64_t kCountMask = (std::uint64_t{1} << kCountBits) - 1;

std::uint64_t generationTag() {
  return std::uint64_t{internal::forkGeneration() & 0xFFFFU} << kCountBits;
}

// Seconds of the steady clock: the windows and the report's pace do not move when the wall
// clock is set.
std::int64_t steadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// On the heap, so that a sampler in static storage can leave it in place when it is destroyed.
class Sampler::State final : public internal::FinalFlush {
 public:
  State(LogSink* sink, SamplerOptions options)
      : sink_(sink),
        one_in_(options.one_in),
        per_second_(options.per_second),
        sampled_below_(options.sampled_below < LogLevel::kDisabled ? options.sampled_below
                                                                   : LogLevel::kDisabled),
        clock_(options.clock),
        last_report_(paceSeconds()) {
    enrol();
  }
  ~State() { withdraw(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  [[gnu::hot]] bool admit(LogLevel level) {
    if (level >= sampled_below_) {
      if (hasPending()) reportIfDue(paceSeconds());
      return true;
    }
    PerLevel& counts = levels_[static_cast<std::size_t>(level)];
    if (one_in_ > 1 && counts.seen.fetch_add(1, std::memory_order_relaxed) % one_in_ != 0) {
      return leaveOut(counts);
    }
    if (per_second_ == 0) {
      if (hasPending()) reportIfDue(paceSeconds());
      return true;
    }
    const std::int64_t now = paceSeconds();
    if (!takeFromWindow(counts, now)) return leaveOut(counts);
    if (hasPending()) reportIfDue(now);
    return true;
  }

  // Writes the report line when lines were left out since the last one.
  WriteResult report() {
    const std::uint64_t tag = generationTag();
    const std::uint64_t word = pending_.exchange(tag, std::memory_order_relaxed);
    const std::uint64_t count = (word & ~kCountMask) == tag ? word & kCountMask : 0;
    if (count == 0) return {};
    // Built on the stack: the report is written from the caller's path and allocates nothing.
    const internal::CountLine line("sampled_out", count, wallSeconds(),
                                   "log lines left out by sampling");
    if (sink_ == nullptr) return {line.text().size(), {}};
    const WriteResult result = sink_->writeLine(LogLevel::kWarn, line.text());
    if (result.error) internal::reportWriteFailure(result.error);
    return result;
  }

  void flushHeld(bool /*last*/) override { static_cast<void>(report()); }

  [[nodiscard]] std::uint64_t leftOut(LogLevel level) const {
    const auto index = static_cast<std::size_t>(level);
    return index < kSampledLevels ? levels_[index].left_out.load(std::memory_order_relaxed) : 0;
  }

 private:
  // Each level's counts on a cache line of their own, so that threads logging at different
  // levels do not contend.
  struct alignas(64) PerLevel {
    std::atomic<std::uint64_t> seen{0};  // Events that reached one in N.
    // The window: its second (high 32 bits, wrapping) and the events it kept (low 32 bits).
    std::atomic<std::uint64_t> window{0};
    std::atomic<std::uint64_t> left_out{0};
  };

  [[nodiscard]] std::int64_t paceSeconds() const {
    return clock_ != nullptr ? clock_() : steadySeconds();
  }
  [[nodiscard]] std::int64_t wallSeconds() const {
    return clock_ != nullptr ? clock_() : internal::wallClockSeconds();
  }

  bool leaveOut(PerLevel& counts) {
    counts.left_out.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t tag = generationTag();
    std::uint64_t word = pending_.load(std::memory_order_relaxed);
    std::uint64_t next = 0;
    do {
      if ((word & ~kCountMask) != tag) {
        next = tag | 1;  // Counted in the parent before a fork: the parent reports it.
      } else {
        next = (word & kCountMask) == kCountMask ? word : word + 1;
      }
    } while (!pending_.compare_exchange_weak(word, next, std::memory_order_relaxed));
    return false;
  }

  [[nodiscard]] bool hasPending() const {
    return (pending_.load(std::memory_order_relaxed) & kCountMask) != 0;
  }

  // Takes a place in the window of `now`'s second. A window never goes back: an event whose
  // clock was read before another thread opened the next second counts in that one.
  bool takeFromWindow(PerLevel& counts, std::int64_t now) const {
    const auto second = static_cast<std::uint32_t>(now);
    std::uint64_t word = counts.window.load(std::memory_order_relaxed);
    std::uint64_t next = 0;
    do {
      const auto window_second = static_cast<std::uint32_t>(word >> 32);
      if (static_cast<std::int32_t>(second - window_second) > 0) {
        next = (std::uint64_t{second} << 32) | 1;
      } else if ((word & 0xFFFFFFFFU) >= per_second_) {
        return false;
      } else {
        next = word + 1;
      }
    } while (!counts.window.compare_exchange_weak(word, next, std::memory_order_relaxed));
    return true;
  }

  // One report a second at most: the thread that moves the report's second on writes it.
  void reportIfDue(std::int64_t now) {
    std::int64_t last = last_report_.load(std::memory_order_relaxed);
    if (now <= last) return;
    if (!last_report_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
    static_cast<void>(report());
  }

  LogSink* sink_;
  std::uint32_t one_in_;
  std::uint32_t per_second_;
  LogLevel sampled_below_;
  std::int64_t (*clock_)();
  std::array<PerLevel, kSampledLevels> levels_;
  alignas(64) std::atomic<std::uint64_t> pending_{0};
  std::atomic<std::int64_t> last_report_;
};

Sampler::Sampler(LogSink* report_sink, SamplerOptions options)
    : state_(new State(report_sink, options)) {}  // NOLINT(cppcoreguidelines-owning-memory)

Sampler::~Sampler() {
  static_cast<void>(state_->report());
  // Static objects destroyed later may still log through this sampler: its state stays.
  if (internal::inStaticStorage(this)) return;
  delete state_;  // NOLINT(cppcoreguidelines-owning-memory)
}

bool Sampler::admit(LogLevel level) { return state_->admit(level); }

WriteResult Sampler::flush() { return state_->report(); }

std::uint64_t Sampler::leftOut(LogLevel level) const { return state_->leftOut(level); }

std::uint64_t Sampler::leftOut() const {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < kSampledLevels; ++i) total += leftOut(static_cast<LogLevel>(i));
  return total;
}

}  // namespace hello::logging
