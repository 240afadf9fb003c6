#include <sched.h>
#include <time.h>
#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <hello/logging/deferred_logger.h>
#include <hello/text/detail/line_buffer.h>

#include "internal/clock.h"
#include "internal/final_flush.h"
#include "internal/fork.h"
#include "internal/lasting.h"
#include "internal/report.h"

namespace hello::logging {

// A scratch buffer for the records that are not written in their ring (see DeferredRecord).
struct detail::DeferredScratch {
  text::detail::LineBuffer bytes;
  bool busy = false;
};

namespace internal {

// The record's layout and the ring's inline part (hello/logging/detail/deferred_record.h).
using logging::detail::deferred_cached_logger;
using logging::detail::deferred_cached_ring;
using logging::detail::DeferredCore;
using logging::detail::DeferredRecord;
using logging::detail::DeferredRingCore;
using logging::detail::DeferredScratch;
using logging::detail::kBoundOp;
using logging::detail::KindList;
using logging::detail::kMessageOp;
using logging::detail::kRecordFileAt;
using logging::detail::kRecordHeaderSize;
using logging::detail::kRecordLevelAt;
using logging::detail::kRecordLineAt;
using logging::detail::kRecordRoom;
using logging::detail::kRecordStampAt;
using logging::detail::memberOp;
using logging::detail::paddedRecordSize;
using logging::detail::readRaw;
using logging::detail::RecordedMembers;
using logging::detail::RecordedValue;
using logging::detail::recordRaw;
using logging::detail::ValueList;
using logging::detail::ValuesOf;

// One thread's ring of records: the thread writes, the logger's thread reads. Each side owns one
// index and publishes it with one release store. Records start on 8 bytes, and one that would
// not fit before the end of the ring may leave a skip marker there and start at the beginning.
struct DeferredRing : DeferredRingCore {
  DeferredRing(std::size_t size, unsigned made_in)
      : DeferredRingCore(nullptr, size, made_in), owned(new char[size]) {
    bytes = owned.get();
  }

  void copyIn(std::uint64_t at, std::string_view data) const {
    const std::size_t start = at & (capacity - 1);
    const std::size_t first = std::min(data.size(), capacity - start);
    std::memcpy(bytes + start, data.data(), first);
    std::memcpy(bytes, data.data() + first, data.size() - first);
  }
  void copyOut(std::uint64_t at, char* out, std::size_t size) const {
    const std::size_t start = at & (capacity - 1);
    const std::size_t first = std::min(size, capacity - start);
    std::memcpy(out, bytes + start, first);
    std::memcpy(out + first, bytes, size - first);
  }
  [[nodiscard]] bool empty() const {
    return tail.load(std::memory_order_acquire) == head.load(std::memory_order_acquire);
  }

  std::unique_ptr<char[]> owned;          // The bytes.
  std::int64_t last_time = INT64_MIN;     // Of the last line read, in ns; the logger thread's.
  std::atomic<std::uint64_t> dropped{0};  // Lines dropped, not yet reported.
  std::atomic<bool> closed{false};        // Its thread ended.
  std::atomic<bool> orphaned{false};      // Its logger stopped: nobody reads it.
};

namespace {

using Ring = DeferredRing;

// The size word that tells the reader to go on at the beginning of the ring.
constexpr std::uint32_t kSkipMarker = 0xFFFFFFFF;
// An event begun out of line with less contiguous room than kRecordRoom to the ring's end
// starts at its beginning, when there is more room there; and one that finds less room than
// kMinRoom in all goes to the scratch (the ring is nearly full: its commit then waits or drops).
constexpr std::size_t kMinRoom = 64;
// What a scratch buffer starts with.
constexpr std::size_t kScratchStart = 1024;
// A scratch that grew past this for one huge event gives its memory back afterwards.
constexpr std::size_t kKeptScratchCapacity = std::size_t{1} << 20;
constexpr std::chrono::milliseconds kNap{1};
constexpr std::chrono::milliseconds kSleep{20};
constexpr int kNapsBeforeSleep = 20;

// Whether the cycle counter runs at one rate in every state of the processor and on every core
// (cpuid's "invariant TSC"), so that its ticks measure wall time.
bool invariantCounter() {
#if defined(__x86_64__)
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  if (__get_cpuid(0x80000000U, &a, &b, &c, &d) == 0 || a < 0x80000007U) return false;
  if (__get_cpuid(0x80000007U, &a, &b, &c, &d) == 0) return false;
  return (d & (1U << 8)) != 0;
#else
  return false;
#endif
}

std::uint64_t ticks() {
#if defined(__x86_64__)
  return __rdtsc();
#else
  return 0;
#endif
}

std::int64_t realTimeNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1'000'000'000 + now.tv_nsec;
}

// Turns cycle-counter ticks into wall time, on the logger's thread: a tick is placed by the last
// pair of (ticks, CLOCK_REALTIME) samples, taken on every pass over the rings, and the rate
// measured between that pair and one taken one to two seconds before (at first, the pair taken
// when the logger started). A record is at most a pass old in the usual case, so an error of the
// rate moves its time by little; and a step of the wall clock shows at the next pass.
class TickClock {
 public:
  void start() {
    base_ = sample();
    now_ = base_;
  }
  void sampleNow() {
    now_ = sample();
    if (now_.ticks <= base_.ticks || now_.ns <= base_.ns) {  // The wall clock went back.
      base_ = now_;
      has_middle_ = false;
      return;
    }
    const std::int64_t since = now_.ns - base_.ns;
    if (since >= kMinSpan) {
      rate_ = static_cast<double>(since) / static_cast<double>(now_.ticks - base_.ticks);
    }
    if (!has_middle_ && since >= kSpan) {
      middle_ = now_;
      has_middle_ = true;
    } else if (has_middle_ && since >= 2 * kSpan) {
      base_ = middle_;
      has_middle_ = false;
    }
  }
  [[nodiscard]] std::int64_t toNanoseconds(std::uint64_t t) const {
    const auto ahead = static_cast<double>(static_cast<std::int64_t>(t - now_.ticks));
    return now_.ns + static_cast<std::int64_t>(ahead * rate_);
  }

 private:
  struct Sample {
    std::uint64_t ticks = 0;
    std::int64_t ns = 0;
  };
  static constexpr std::int64_t kSpan = 1'000'000'000;
  static constexpr std::int64_t kMinSpan = 1'000'000;
  // The wall clock between two reads of the counter, which places it within the call's time.
  static Sample sample() {
    const std::uint64_t before = ticks();
    const std::int64_t ns = realTimeNanoseconds();
    const std::uint64_t after = ticks();
    return {before + (after - before) / 2, ns};
  }

  Sample base_;
  Sample middle_;
  Sample now_;
  bool has_middle_ = false;
  double rate_ = 1.0;  // Nanoseconds a tick, until measured over a millisecond at least.
};

// Replays a member of `Kind` from the record at `at` into `fields`: its values, read in their
// order, through the kind's encoder.
template <typename Kind, typename... Values>
void replayMember(const char*& at, FieldState& fields, ValueList<Values...> /*values*/) {
  const std::tuple<Values...> values{RecordedValue<Values>::read(at)...};
  std::apply([&fields](const Values&... v) { Kind::encode(fields, v...); }, values);
}
// Replays the member whose op is `op`; false for an op that is no member's.
template <typename... Kinds>
bool replayMemberOf(std::uint8_t op, const char*& at, FieldState& fields,
                    KindList<Kinds...> /*kinds*/) {
  return ((op == memberOp<Kinds>() && (replayMember<Kinds>(at, fields, ValuesOf<Kinds>{}), true)) ||
          ...);
}

// The rings of this thread, one per logger it logged through, found by the logger's number.
// When the thread ends it waits until each is read, and marks it closed for its logger to free.
struct ThreadRings {
  struct Entry {
    std::uint64_t logger;
    std::shared_ptr<Ring> ring;
  };
  std::vector<Entry> entries;

  ThreadRings() = default;
  ThreadRings(const ThreadRings&) = delete;
  ThreadRings& operator=(const ThreadRings&) = delete;
  ~ThreadRings() {
    for (const Entry& e : entries) {
      // The logger's thread reads it within a sleep at most; a ring of a stopped logger, or of
      // the parent of a child made by fork(), has no reader.
      while (!e.ring->empty() && !e.ring->orphaned.load(std::memory_order_acquire) &&
             e.ring->generation == forkGeneration()) {
        sched_yield();
      }
      e.ring->closed.store(true, std::memory_order_release);
    }
  }
};

thread_local constinit ThreadRings* thread_rings = nullptr;
thread_local constinit bool thread_ended = false;
// True on a logger's own thread, whose events (a sink that logs) are written at once: waiting
// there for room in a ring would wait for itself.
thread_local constinit bool on_logger_thread = false;
thread_local constinit DeferredScratch* thread_scratch = nullptr;

// Ends this thread's rings when the thread ends; later events of the thread (from other
// thread-exit handlers, or at exit from static destructors) are written by the thread itself.
struct ThreadRingsGuard {
  ThreadRingsGuard() = default;
  ThreadRingsGuard(const ThreadRingsGuard&) = delete;
  ThreadRingsGuard& operator=(const ThreadRingsGuard&) = delete;
  ~ThreadRingsGuard() {
    thread_ended = true;
    deferred_cached_logger = 0;
    deferred_cached_ring = nullptr;
    delete thread_rings;  // NOLINT(cppcoreguidelines-owning-memory)
    thread_rings = nullptr;
    delete thread_scratch;  // NOLINT(cppcoreguidelines-owning-memory)
    thread_scratch = nullptr;
  }
  void arm() {}
};
thread_local ThreadRingsGuard thread_guard;

constinit std::atomic<std::uint64_t> next_logger_number{1};

std::size_t ringCapacity(std::size_t asked) {
  std::size_t capacity = 256;
  while (capacity < asked && capacity < (std::size_t{1} << 40)) capacity <<= 1;
  return capacity;
}

DeferredScratch* acquireScratch() {
  if (thread_ended) return new DeferredScratch();  // NOLINT(cppcoreguidelines-owning-memory)
  if (thread_scratch == nullptr) {
    thread_guard.arm();
    thread_scratch = new DeferredScratch();  // NOLINT(cppcoreguidelines-owning-memory)
  }
  if (thread_scratch->busy)
    return new DeferredScratch();  // NOLINT(cppcoreguidelines-owning-memory)
  thread_scratch->busy = true;
  thread_scratch->bytes.clear();
  return thread_scratch;
}

void releaseScratch(DeferredScratch* scratch) {
  if (scratch == thread_scratch) {
    scratch->busy = false;
    if (scratch->bytes.capacity() > kKeptScratchCapacity) scratch->bytes.reset();
  } else {
    delete scratch;  // NOLINT(cppcoreguidelines-owning-memory)
  }
}

}  // namespace

// On the heap, so that a logger in static storage can leave it in place when it is destroyed.
class DeferredState final : public DeferredCore, public FinalFlush {
 public:
  DeferredState(const EventLogger& logger, DeferredLoggerOptions options)
      : DeferredCore(next_logger_number.fetch_add(1, std::memory_order_relaxed),
                     ringCapacity(options.ring_bytes),
                     options.clock == nullptr && invariantCounter()),
        logger_(logger),
        options_(options),
        fork_generation_(forkGeneration()) {
    if (use_ticks) tick_clock_.start();
    enrol();
    thread_ = std::thread([this] { run(); });
  }
  ~DeferredState() { withdraw(); }
  DeferredState(const DeferredState&) = delete;
  DeferredState& operator=(const DeferredState&) = delete;

  // Where a new event of this thread writes: its ring, reserved in place, or a scratch.
  void begin(DeferredRecord& e, LogLevel level, const char* file, int line);
  static std::string_view boundOf(const EventLogger& logger) { return logger.bound_; }
  // Commits a finished record, which ends at e.at_.
  void finish(DeferredRecord& e);
  // The slow paths of begin() and finish(), kept out of line so that the fast ones stay small.
  [[gnu::noinline]] static void beginInScratch(DeferredRecord& e);
  [[gnu::noinline]] void finishWhole(DeferredRecord& e, std::uint32_t size);
  WriteResult flush();
  void flushHeld(bool last) override;
  bool stop();
  [[nodiscard]] std::uint64_t droppedLines() const {
    return dropped_total_.load(std::memory_order_relaxed);
  }
  [[nodiscard]] bool inForkChild() const { return forkGeneration() != fork_generation_; }
  // The time of an event: its wall time, and the stamp its record carries.
  struct Moment {
    text::Instant wall;
    std::uint64_t stamp;
  };
  // A record's stamp: the cycle counter's ticks where it measures wall time (converted on the
  // logger's thread), else nanoseconds since 1970.
  [[nodiscard]] std::uint64_t stamp() const {
    if (use_ticks) [[likely]]
      return ticks();
    return stampOf(options_.clock != nullptr ? options_.clock() : wallClock());
  }
  [[nodiscard]] Moment moment() const {
    const text::Instant t = options_.clock != nullptr ? options_.clock() : wallClock();
    return {t, use_ticks ? ticks() : stampOf(t)};
  }

 private:
  void run();
  void commit(std::string_view record, Moment moment);
  bool drain(Ring& ring, std::string& record);
  void replay(std::string_view record, text::Instant time) const;
  [[nodiscard]] text::Instant wallOfStamp(std::uint64_t stamp, Ring& ring) const;
  // Nanoseconds since 1970, which hold any time until 2262.
  static std::uint64_t stampOf(text::Instant t) {
    return static_cast<std::uint64_t>(t.seconds * 1'000'000'000 + t.nanoseconds);
  }
  void reportDropped(std::uint64_t count) const;
  void writeAfterOwnRing(std::string_view record, text::Instant time);
  Ring* ringOfThisThread();
  // From now on callers write their lines themselves; no event commits inline (which reads
  // commit_inline alone) once this returns.
  void goDirect() {
    commit_inline.store(false, std::memory_order_release);
    direct.store(true, std::memory_order_release);
  }
  void wake() {
    if (sleeping.load(std::memory_order_relaxed)) wakeNow();
  }

 public:
  void wakeNow() { wake_.notify_one(); }

 private:
  EventLogger logger_;
  DeferredLoggerOptions options_;
  unsigned fork_generation_;
  TickClock tick_clock_;  // The logger thread's, but for start().
  std::atomic<std::uint64_t> dropped_total_{0};
  std::mutex rings_mutex_;
  std::vector<std::shared_ptr<Ring>> rings_;
  std::mutex mutex_;  // Guards what follows; never taken on a caller's way.
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t requested_ = 0;  // Passes asked for by flush().
  std::uint64_t passed_ = 0;     // Passes made of those.
  bool stop_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

// The state of a logger from what its events hold (never null).
DeferredState& stateOf(DeferredCore* core) { return static_cast<DeferredState&>(*core); }

Ring* DeferredState::ringOfThisThread() {
  if (deferred_cached_logger == number) [[likely]]
    return static_cast<Ring*>(deferred_cached_ring);
  if (thread_rings == nullptr) {
    thread_guard.arm();
    thread_rings = new ThreadRings();  // NOLINT(cppcoreguidelines-owning-memory)
  }
  auto& entries = thread_rings->entries;
  // Rings of loggers that stopped are dropped here, so a thread does not collect them (but for
  // one an open event writes in).
  std::erase_if(entries, [](const ThreadRings::Entry& e) {
    return e.ring->orphaned.load(std::memory_order_acquire) && !e.ring->reserved;
  });
  Ring* ring = nullptr;
  for (const ThreadRings::Entry& e : entries) {
    if (e.logger == number) ring = e.ring.get();
  }
  if (ring == nullptr) {
    auto made = std::make_shared<Ring>(capacity, fork_generation_);
    ring = made.get();
    {
      const std::lock_guard lock(rings_mutex_);
      rings_.push_back(made);
    }
    entries.push_back({number, std::move(made)});
  }
  deferred_cached_logger = number;
  deferred_cached_ring = ring;
  return ring;
}

void DeferredState::begin(DeferredRecord& e, LogLevel level, const char* file, int line) {
  e.logger_ = this;
  Ring* ring = nullptr;
  if (deferred_cached_logger == number) [[likely]] {
    ring = static_cast<Ring*>(deferred_cached_ring);
  } else if (!thread_ended && !on_logger_thread && !inForkChild()) {
    ring = ringOfThisThread();
  }
  char* p = nullptr;
  std::size_t room = 0;
  if (ring != nullptr && !ring->reserved) [[likely]] {
    const std::uint64_t head = ring->head.load(std::memory_order_relaxed);
    const std::uint64_t tail = ring->tail.load(std::memory_order_acquire);
    const std::size_t at = head & (capacity - 1);
    const std::size_t free = capacity - (head - tail);
    const std::size_t to_end = capacity - at;
    p = ring->bytes + at;
    room = std::min(free, to_end);
    if (to_end < free && to_end < kRecordRoom && free - to_end >= kMinRoom) [[unlikely]] {
      // The end of the ring goes to the reader as a record of its own, committed now, so that
      // every record written in place starts at the ring's head.
      std::memcpy(p, &kSkipMarker, sizeof kSkipMarker);
      ring->head.store(head + to_end, std::memory_order_release);
      p = ring->bytes;
      room = free - to_end;
    }
    if (room >= kMinRoom) [[likely]] {
      ring->reserved = true;
      e.ring_ = ring;
    } else {
      p = nullptr;
    }
  }
  if (p == nullptr) {
    beginInScratch(e);
  } else {
    e.start_ = p;
    e.limit_ = p + room;
  }
  p = e.start_;
  recordRaw(p + kRecordLineAt, static_cast<std::int32_t>(line));
  recordRaw(p + kRecordFileAt, file);
  recordRaw(p + kRecordLevelAt, static_cast<std::uint8_t>(level));
  e.at_ = p + kRecordHeaderSize;
}

void DeferredState::beginInScratch(DeferredRecord& e) {
  DeferredScratch* scratch = acquireScratch();
  char* p = scratch->bytes.ensure(kScratchStart);
  e.scratch_ = scratch;
  e.ring_ = nullptr;
  e.start_ = p;
  e.limit_ = p + scratch->bytes.capacity();
}

void DeferredState::finish(DeferredRecord& e) {
  const std::uint32_t size = paddedRecordSize(static_cast<std::uint32_t>(e.at_ - e.start_));
  auto* ring = static_cast<Ring*>(e.ring_);
  if (ring != nullptr && !direct.load(std::memory_order_acquire) &&
      ring->generation == forkGeneration()) [[likely]] {
    recordRaw(e.start_, size);
    recordRaw(e.start_ + kRecordStampAt, stamp());
    // The record starts at the head (see begin()).
    const std::uint64_t head = ring->head.load(std::memory_order_relaxed);
    ring->reserved = false;
    ring->head.store(head + size, std::memory_order_release);
    e.at_ = nullptr;
    wake();
    return;
  }
  finishWhole(e, size);
}

void DeferredState::finishWhole(DeferredRecord& e, std::uint32_t size) {
  // In the scratch, or where this process has no reader for the ring: committed as a whole.
  const Moment now = moment();
  recordRaw(e.start_, size);
  recordRaw(e.start_ + kRecordStampAt, now.stamp);
  commit({e.start_, size}, now);
  e.release();
}

void DeferredState::commit(std::string_view record, Moment moment) {
  if (thread_ended || on_logger_thread || inForkChild()) {
    replay(record, moment.wall);
    return;
  }
  if (direct.load(std::memory_order_acquire)) {
    writeAfterOwnRing(record, moment.wall);
    return;
  }
  Ring& ring = *ringOfThisThread();
  if (record.size() > ring.capacity || ring.reserved) {
    // Too large for the ring, or an earlier event of this thread still open writes there in
    // place: written here, after everything this thread committed before it.
    writeAfterOwnRing(record, moment.wall);
    return;
  }
  const std::uint64_t head = ring.head.load(std::memory_order_relaxed);
  while (ring.capacity - (head - ring.tail.load(std::memory_order_acquire)) < record.size()) {
    if (options_.drop_when_full) {
      ring.dropped.fetch_add(1, std::memory_order_relaxed);
      dropped_total_.fetch_add(1, std::memory_order_relaxed);
      wake();
      return;
    }
    if (direct.load(std::memory_order_acquire)) {
      writeAfterOwnRing(record, moment.wall);
      return;
    }
    wake_.notify_one();
    sched_yield();
  }
  ring.copyIn(head, record);
  ring.head.store(head + record.size(), std::memory_order_release);
  wake();
}

void DeferredState::writeAfterOwnRing(std::string_view record, text::Instant time) {
  if (thread_rings != nullptr) {
    for (const ThreadRings::Entry& e : thread_rings->entries) {
      if (e.logger != number) continue;
      // Until the logger's thread has written what this thread recorded before, or has stopped
      // (then it wrote all it will).
      while (!e.ring->empty() && !e.ring->orphaned.load(std::memory_order_acquire)) {
        wake_.notify_one();
        sched_yield();
      }
    }
  }
  replay(record, time);
}

bool DeferredState::drain(Ring& ring, std::string& record) {
  const std::uint64_t head = ring.head.load(std::memory_order_acquire);
  std::uint64_t tail = ring.tail.load(std::memory_order_relaxed);
  const bool any = head != tail;
  while (tail != head) {
    const std::size_t at = tail & (ring.capacity - 1);
    std::uint32_t size = 0;
    std::memcpy(&size, ring.bytes + at, sizeof size);
    if (size == kSkipMarker) {
      tail += ring.capacity - at;
      ring.tail.store(tail, std::memory_order_release);
      continue;
    }
    std::string_view bytes(ring.bytes + at, size);
    if (ring.capacity - at < size) {  // A record copied in from a scratch may wrap.
      record.resize(size);
      ring.copyOut(tail, record.data(), size);
      bytes = record;
    }
    std::uint64_t stamp = 0;
    std::memcpy(&stamp, bytes.data() + kRecordStampAt, sizeof stamp);
    replay(bytes, wallOfStamp(stamp, ring));
    // Only once written: an empty ring tells its caller that its lines are out.
    tail += size;
    ring.tail.store(tail, std::memory_order_release);
  }
  // The count goes after the lines recorded before the drops, once the ring is read to its end.
  if (ring.dropped.load(std::memory_order_relaxed) == 0) return any;
  if (ring.head.load(std::memory_order_acquire) != tail) return true;
  reportDropped(ring.dropped.exchange(0, std::memory_order_relaxed));
  return true;
}

void DeferredState::run() {
  on_logger_thread = true;
  std::vector<std::shared_ptr<Ring>> rings;
  std::string record;
  int idle = 0;
  while (true) {
    std::uint64_t request = 0;
    bool stopping = false;
    {
      const std::lock_guard lock(mutex_);
      request = requested_;
      stopping = stop_;
    }
    {
      const std::lock_guard lock(rings_mutex_);
      rings = rings_;
    }
    bool any = false;
    if (use_ticks && !rings.empty()) tick_clock_.sampleNow();
    for (const auto& ring : rings) any = drain(*ring, record) || any;
    {
      // A ring whose thread ended, once read to its end, is freed.
      const std::lock_guard lock(rings_mutex_);
      std::erase_if(rings_, [](const std::shared_ptr<Ring>& r) {
        return r->closed.load(std::memory_order_acquire) && r->empty() &&
               r->dropped.load(std::memory_order_relaxed) == 0;
      });
    }
    rings.clear();
    std::unique_lock lock(mutex_);
    if (passed_ != request) {
      passed_ = request;
      done_.notify_all();
    }
    if (any) {
      idle = 0;
      continue;
    }
    if (stopping) break;
    if (requested_ != passed_ || stop_) continue;
    // Naps first, during which callers commit without waking the thread; then a longer sleep
    // that a caller ends (or, should its wake-up be missed, that ends by itself).
    if (++idle < kNapsBeforeSleep) {
      wake_.wait_for(lock, kNap);
    } else {
      sleeping.store(true);
      wake_.wait_for(lock, kSleep);
      sleeping.store(false);
    }
  }
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  passed_ = requested_;
  done_.notify_all();
}

text::Instant DeferredState::wallOfStamp(std::uint64_t stamp, Ring& ring) const {
  auto ns = static_cast<std::int64_t>(stamp);
  if (use_ticks) {
    // Never before the thread's line before it, whatever the calibration did in between.
    ns = std::max(tick_clock_.toNanoseconds(stamp), ring.last_time);
    ring.last_time = ns;
  }
  std::int64_t seconds = ns / 1'000'000'000;
  std::int64_t rest = ns % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --seconds;
  }
  return {seconds, static_cast<std::uint32_t>(rest)};
}

void DeferredState::replay(std::string_view record, text::Instant time) const {
  const char* at = record.data() + kRecordLineAt;
  const auto line = readRaw<std::int32_t>(at);
  at = record.data() + kRecordFileAt;
  const auto* file = readRaw<const char*>(at);
  const auto level = static_cast<LogLevel>(readRaw<std::uint8_t>(at));  // The header's last.
  const char* const end = record.data() + record.size();
  const ScopedWallClock clock(time);
  EventLogger child;  // For an event of a child: this logger with the child's members.
  const EventLogger* logger = &logger_;
  if (at != end && static_cast<std::uint8_t>(*at) == kBoundOp) {
    ++at;
    child = logger_;
    child.bound_ = RecordedValue<std::string_view>::read(at);
    logger = &child;
  }
  LogEvent event = logger->beginEvent(level, file, line);
  while (at < end) {
    const auto op = readRaw<std::uint8_t>(at);
    if (op == kMessageOp) {
      event.finish(RecordedValue<std::string_view>::read(at));
      return;
    }
    const bool member = replayMemberOf(op, at, event.fields_, RecordedMembers{});
    assert(member);  // Only members, after the bound ones, come before the message.
    static_cast<void>(member);
  }
}

void DeferredState::reportDropped(std::uint64_t count) const {
  LogSink* sink = logger_.sink();
  if (sink == nullptr) return;
  const CountLine report("dropped", count, wallClockSeconds(), "log lines dropped");
  const WriteResult r = sink->writeLine(LogLevel::kWarn, report.text());
  if (r.error) reportWriteFailure(r.error);
}

WriteResult DeferredState::flush() {
  if (!inForkChild()) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = ++requested_;
    wake_.notify_one();
    done_.wait(lock, [&] { return passed_ >= target || stopped_; });
  }
  LogSink* sink = logger_.sink();
  return sink != nullptr ? sink->flush() : WriteResult{};
}

void DeferredState::flushHeld(bool last) {
  if (inForkChild()) return;  // The parent's rings; its own exit drains them.
  static_cast<void>(flush());
  if (last) goDirect();
}

bool DeferredState::stop() {
  if (inForkChild()) {
    thread_.detach();  // Not there in this process.
    return false;
  }
  // Callers write their own lines from now on (each after its ring is written), so the rings
  // come to an end and the thread with them.
  goDirect();
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  const std::lock_guard lock(rings_mutex_);
  for (const auto& ring : rings_) ring->orphaned.store(true, std::memory_order_release);
  rings_.clear();
  return true;
}

}  // namespace internal

void detail::DeferredRecord::beginSlowly(DeferredCore* logger, LogLevel level, const char* file,
                                         int line) {
  internal::stateOf(logger).begin(*this, level, file, line);
}

char* detail::DeferredRecord::moreRoom(std::size_t n) {
  if (at_ == nullptr) return nullptr;
  const auto used = static_cast<std::size_t>(at_ - start_);
  text::detail::LineBuffer* bytes = nullptr;
  if (ring_ != nullptr) {
    // Out of room in the ring: the record so far moves to a scratch, and the ring is let go.
    scratch_ = internal::acquireScratch();
    bytes = &scratch_->bytes;
    char* to = bytes->ensure(used + n);
    std::memcpy(to, start_, used);
    bytes->commit(to + used);
    ring_->reserved = false;
    ring_ = nullptr;
  } else {
    bytes = &scratch_->bytes;
    bytes->commit(at_);  // The record starts the scratch: its size is what is written.
  }
  char* p = bytes->ensure(n);
  start_ = p - used;
  at_ = p;
  limit_ = start_ + bytes->capacity();
  return p;
}

void detail::DeferredRecord::commitSlowly() { internal::stateOf(logger_).finish(*this); }

void detail::DeferredRecord::wake(DeferredCore* logger) { internal::stateOf(logger).wakeNow(); }

void detail::DeferredRecord::release() {
  at_ = nullptr;
  if (ring_ != nullptr) {
    ring_->reserved = false;
  } else {
    internal::releaseScratch(scratch_);
  }
}

std::string_view detail::encodedBound(const ChildLogger& child) {
  return internal::DeferredState::boundOf(child.logger());
}

DeferredLogger::DeferredLogger(const EventLogger& logger, DeferredLoggerOptions options)
    : logger_(logger), state_(new internal::DeferredState(logger, options)) {}

DeferredLogger::~DeferredLogger() {
  internal::DeferredState& state = internal::stateOf(state_);
  if (internal::inStaticStorage(this)) {
    // Static objects destroyed later may still log through this logger: the state stays, and
    // their lines are written by their callers.
    state.stop();
    return;
  }
  if (state.stop()) delete &state;
}

WriteResult DeferredLogger::flush() const { return internal::stateOf(state_).flush(); }

std::uint64_t DeferredLogger::droppedLines() const {
  return internal::stateOf(state_).droppedLines();
}

}  // namespace hello::logging
