#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <hello/logging/deferred_logger.h>
#include <hello/text/line_buffer.h>

#include "internal/clock.h"
#include "internal/final_flush.h"
#include "internal/fork.h"
#include "internal/lasting.h"

namespace hello::logging {
namespace internal {

// The bytes of one event as its caller records them:
//   header: u32 size of what follows the size, u8 level, i64 seconds, u32 nanoseconds,
//           const char* file, i32 line
//   then operations, each a tag and its operands, the last one kMessage.
// A key is a u8 (0: checked, then its pointer and length; 1: run time, then its bytes as a
// text), a text a size_t length and the bytes, a number its binary value.
struct DeferredScratch {
  text::internal::LineBuffer bytes;
  bool busy = false;
};

namespace {

enum class Op : std::uint8_t {
  kText,
  kInt,
  kUint,
  kFloat,
  kBool,
  kRaw,
  kErrorCode,
  kBeginObject,
  kEndObject,
  kBeginArray,
  kEndArray,
  kMessage,
};

constexpr std::size_t kHeaderSize = sizeof(std::uint32_t) + 1 + sizeof(std::int64_t) +
                                    sizeof(std::uint32_t) + sizeof(const char*) +
                                    sizeof(std::int32_t);
// A scratch that grew past this for one huge event gives its memory back afterwards.
constexpr std::size_t kKeptScratchCapacity = std::size_t{1} << 20;
constexpr std::chrono::milliseconds kNap{1};
constexpr std::chrono::milliseconds kSleep{20};
constexpr int kNapsBeforeSleep = 20;

// Appends one operation with a single room check: `most` bytes at most.
class Out {
 public:
  Out(text::internal::LineBuffer& line, std::size_t most) : line_(line), p_(line.ensure(most)) {}
  ~Out() { line_.commit(p_); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  template <typename T>
  Out& put(const T& value) {
    // NOLINTBEGIN(bugprone-sizeof-expression): a pointer is recorded as its own bytes.
    std::memcpy(p_, &value, sizeof(T));
    p_ += sizeof(T);
    // NOLINTEND(bugprone-sizeof-expression)
    return *this;
  }
  Out& text(std::string_view t) {
    put(t.size());
    if (!t.empty()) std::memcpy(p_, t.data(), t.size());
    p_ += t.size();
    return *this;
  }
  Out& key(Key key) {
    if (key.checked()) return put(char{0}).put(key.name().data()).put(key.name().size());
    return put(char{1}).text(key.name());
  }

 private:
  text::internal::LineBuffer& line_;
  char* p_;
};

// The room a key takes in a record.
std::size_t keyBytes(Key key) {
  return 1 + sizeof(std::size_t) + (key.checked() ? sizeof(const char*) : key.name().size());
}

// Reads a record back; every read stays within the record, which its own caller wrote.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  T get() {
    T value;
    // NOLINTBEGIN(bugprone-sizeof-expression): a pointer is read back from its own bytes.
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    // NOLINTEND(bugprone-sizeof-expression)
    return value;
  }
  std::string_view text() {
    const auto size = get<std::size_t>();
    const std::string_view t = bytes_.substr(at_, size);
    at_ += size;
    return t;
  }
  // Replayed as a run-time key: a checked key has nothing to escape, so its bytes are the same.
  Key key() {
    if (get<char>() == 0) {
      const char* data = get<const char*>();
      const auto size = get<std::size_t>();
      return runtimeKey({data, size});
    }
    return runtimeKey(text());
  }
  [[nodiscard]] bool done() const { return at_ >= bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// One thread's ring of records: the thread writes, the logger's thread reads. Each side owns one
// index and publishes it with one release store.
struct Ring {  // NOLINT(clang-analyzer-optin.performance.Padding): the indexes on lines of their
               // own
  Ring(std::size_t size, unsigned fork_generation)
      : bytes(new char[size]), capacity(size), generation(fork_generation) {}

  void copyIn(std::uint64_t at, std::string_view data) const {
    const std::size_t start = at & (capacity - 1);
    const std::size_t first = std::min(data.size(), capacity - start);
    std::memcpy(bytes.get() + start, data.data(), first);
    std::memcpy(bytes.get(), data.data() + first, data.size() - first);
  }
  void copyOut(std::uint64_t at, char* out, std::size_t size) const {
    const std::size_t start = at & (capacity - 1);
    const std::size_t first = std::min(size, capacity - start);
    std::memcpy(out, bytes.get() + start, first);
    std::memcpy(out + first, bytes.get(), size - first);
  }
  [[nodiscard]] bool empty() const {
    return tail.load(std::memory_order_acquire) == head.load(std::memory_order_acquire);
  }

  std::unique_ptr<char[]> bytes;
  std::size_t capacity;                            // A power of two.
  unsigned generation;                             // The process the ring was made in.
  alignas(64) std::atomic<std::uint64_t> head{0};  // Bytes committed, in all; the caller's.
  alignas(64) std::atomic<std::uint64_t> tail{0};  // Bytes read, in all; the logger thread's.
  std::atomic<std::uint64_t> dropped{0};           // Lines dropped, not yet reported.
  std::atomic<bool> closed{false};                 // Its thread ended.
  std::atomic<bool> orphaned{false};               // Its logger stopped: nobody reads it.
};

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
thread_local constinit std::uint64_t cached_logger = 0;
thread_local constinit Ring* cached_ring = nullptr;
thread_local constinit DeferredScratch* thread_scratch = nullptr;

// Ends this thread's rings when the thread ends; later events of the thread (from other
// thread-exit handlers, or at exit from static destructors) are written by the thread itself.
struct ThreadRingsGuard {
  ThreadRingsGuard() = default;
  ThreadRingsGuard(const ThreadRingsGuard&) = delete;
  ThreadRingsGuard& operator=(const ThreadRingsGuard&) = delete;
  ~ThreadRingsGuard() {
    thread_ended = true;
    cached_logger = 0;
    cached_ring = nullptr;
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
class DeferredState final : public FinalFlush {
 public:
  DeferredState(const EventLogger& logger, DeferredLoggerOptions options)
      : logger_(logger),
        options_(options),
        capacity_(ringCapacity(options.ring_bytes)),
        number_(next_logger_number.fetch_add(1, std::memory_order_relaxed)),
        fork_generation_(forkGeneration()) {
    enrol();
    thread_ = std::thread([this] { run(); });
  }
  ~DeferredState() { withdraw(); }
  DeferredState(const DeferredState&) = delete;
  DeferredState& operator=(const DeferredState&) = delete;

  void commit(std::string_view record);
  WriteResult flush();
  void flushHeld(bool last) override;
  bool stop();
  [[nodiscard]] std::uint64_t droppedLines() const {
    return dropped_total_.load(std::memory_order_relaxed);
  }
  [[nodiscard]] bool inForkChild() const { return forkGeneration() != fork_generation_; }
  [[nodiscard]] DeferredTime clock() const {
    if (options_.clock != nullptr) return options_.clock();
    const WallTime t = wallClock();
    return {t.seconds, t.nanoseconds};
  }

 private:
  void run();
  bool drain(Ring& ring, std::string& record);
  void replay(std::string_view record) const;
  void reportDropped(std::uint64_t count) const;
  void writeAfterOwnRing(std::string_view record);
  Ring* ringOfThisThread();
  void wake() {
    if (sleeping_.load(std::memory_order_relaxed)) wake_.notify_one();
  }

  EventLogger logger_;
  DeferredLoggerOptions options_;
  std::size_t capacity_;
  std::uint64_t number_;
  unsigned fork_generation_;
  std::atomic<bool> direct_{false};  // Callers write their lines themselves.
  std::atomic<bool> sleeping_{false};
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

Ring* DeferredState::ringOfThisThread() {
  if (cached_logger == number_) [[likely]]
    return cached_ring;
  if (thread_rings == nullptr) {
    thread_guard.arm();
    thread_rings = new ThreadRings();  // NOLINT(cppcoreguidelines-owning-memory)
  }
  auto& entries = thread_rings->entries;
  // Rings of loggers that stopped are dropped here, so a thread does not collect them.
  std::erase_if(entries, [](const ThreadRings::Entry& e) {
    return e.ring->orphaned.load(std::memory_order_acquire);
  });
  Ring* ring = nullptr;
  for (const ThreadRings::Entry& e : entries) {
    if (e.logger == number_) ring = e.ring.get();
  }
  if (ring == nullptr) {
    auto made = std::make_shared<Ring>(capacity_, fork_generation_);
    ring = made.get();
    {
      const std::lock_guard lock(rings_mutex_);
      rings_.push_back(made);
    }
    entries.push_back({number_, std::move(made)});
  }
  cached_logger = number_;
  cached_ring = ring;
  return ring;
}

void DeferredState::commit(std::string_view record) {
  if (thread_ended || on_logger_thread || inForkChild()) {
    replay(record);
    return;
  }
  if (direct_.load(std::memory_order_acquire)) {
    writeAfterOwnRing(record);
    return;
  }
  Ring& ring = *ringOfThisThread();
  if (record.size() > ring.capacity) {
    // Too large for the ring: written here, after everything this thread recorded before it.
    while (!ring.empty() && !direct_.load(std::memory_order_acquire)) {
      wake_.notify_one();
      sched_yield();
    }
    replay(record);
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
    if (direct_.load(std::memory_order_acquire)) {
      writeAfterOwnRing(record);
      return;
    }
    wake_.notify_one();
    sched_yield();
  }
  ring.copyIn(head, record);
  ring.head.store(head + record.size(), std::memory_order_release);
  wake();
}

void DeferredState::writeAfterOwnRing(std::string_view record) {
  if (thread_rings != nullptr) {
    for (const ThreadRings::Entry& e : thread_rings->entries) {
      if (e.logger != number_) continue;
      // Until the logger's thread has written what this thread recorded before, or has stopped
      // (then it wrote all it will).
      while (!e.ring->empty() && !e.ring->orphaned.load(std::memory_order_acquire)) {
        wake_.notify_one();
        sched_yield();
      }
    }
  }
  replay(record);
}

bool DeferredState::drain(Ring& ring, std::string& record) {
  const std::uint64_t head = ring.head.load(std::memory_order_acquire);
  std::uint64_t tail = ring.tail.load(std::memory_order_relaxed);
  const bool any = head != tail;
  while (tail != head) {
    std::uint32_t size = 0;
    ring.copyOut(tail, reinterpret_cast<char*>(&size), sizeof size);
    record.resize(sizeof size + size);
    ring.copyOut(tail, record.data(), record.size());
    replay(record);
    // Only once written: an empty ring tells its caller that its lines are out.
    tail += record.size();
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
      sleeping_.store(true);
      wake_.wait_for(lock, kSleep);
      sleeping_.store(false);
    }
  }
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  passed_ = requested_;
  done_.notify_all();
}

void DeferredState::replay(std::string_view record) const {
  Reader in(record);
  static_cast<void>(in.get<std::uint32_t>());
  const auto level = static_cast<LogLevel>(in.get<std::uint8_t>());
  WallTime time;
  time.seconds = in.get<std::int64_t>();
  time.nanoseconds = in.get<std::uint32_t>();
  const char* file = in.get<const char*>();
  const auto line = in.get<std::int32_t>();
  const ScopedWallClock clock(time);
  LogEvent event = logger_.beginEvent(level, file, line);
  while (!in.done()) {
    switch (in.get<Op>()) {
      case Op::kText: {
        const Key key = in.key();
        event.addText(key, in.text());
        break;
      }
      case Op::kInt: {
        const Key key = in.key();
        event.addInt(key, in.get<std::int64_t>());
        break;
      }
      case Op::kUint: {
        const Key key = in.key();
        event.addUint(key, in.get<std::uint64_t>());
        break;
      }
      case Op::kFloat: {
        const Key key = in.key();
        event.addFloat(key, in.get<double>());
        break;
      }
      case Op::kBool: {
        const Key key = in.key();
        event.addBool(key, in.get<bool>());
        break;
      }
      case Op::kRaw: {
        const Key key = in.key();
        event.addRawJson(key, in.text());
        break;
      }
      case Op::kErrorCode: {
        const Key key = in.key();
        const auto* category = in.get<const std::error_category*>();
        const int value = in.get<int>();
        event.addError(std::error_code(value, *category), key);
        break;
      }
      case Op::kBeginObject: event.beginObject(in.key()); break;
      case Op::kEndObject: event.endObject(); break;
      case Op::kBeginArray: event.beginArray(in.key()); break;
      case Op::kEndArray: event.endArray(); break;
      case Op::kMessage: event.finish(in.text()); return;
    }
  }
}

void DeferredState::reportDropped(std::uint64_t count) const {
  std::string report = R"({"level":"warn","dropped":)";
  char digits[24];
  report.append(digits, std::to_chars(digits, digits + sizeof digits, count).ptr);
  report += cachedTimeMember(wallClockSeconds());
  report += R"(,"message":"log lines dropped"})";
  report.push_back('\n');
  LogSink* sink = logger_.sink();
  if (sink == nullptr) return;
  const WriteResult r = sink->writeLine(LogLevel::kWarn, report);
  if (r.error) {
    std::string diagnostic = "logging: could not write event: " + r.error.message() + "\n";
    static_cast<void>(standardError().write(diagnostic));
  }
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
  if (last) direct_.store(true, std::memory_order_release);
}

bool DeferredState::stop() {
  if (inForkChild()) {
    thread_.detach();  // Not there in this process.
    return false;
  }
  // Callers write their own lines from now on (each after its ring is written), so the rings
  // come to an end and the thread with them.
  direct_.store(true, std::memory_order_release);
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

using internal::DeferredScratch;
using internal::keyBytes;
using internal::Op;
using internal::Out;

DeferredEvent::DeferredEvent(DeferredEvent&& other) noexcept
    : record_(std::exchange(other.record_, nullptr)), state_(other.state_) {}

DeferredEvent& DeferredEvent::operator=(DeferredEvent&& other) noexcept {
  if (this == &other) return *this;
  if (record_ != nullptr) release();
  record_ = std::exchange(other.record_, nullptr);
  state_ = other.state_;
  return *this;
}

void DeferredEvent::release() { internal::releaseScratch(std::exchange(record_, nullptr)); }

DeferredEvent& DeferredEvent::addText(Key key, std::string_view value) {
  if (record_ == nullptr) return *this;
  Out(record_->bytes, 1 + keyBytes(key) + sizeof(std::size_t) + value.size())
      .put(Op::kText)
      .key(key)
      .text(value);
  return *this;
}

namespace {
template <typename T>
void addFixed(DeferredScratch* record, Op op, Key key, const T& value) {
  Out(record->bytes, 1 + keyBytes(key) + sizeof(T)).put(op).key(key).put(value);
}
}  // namespace

DeferredEvent& DeferredEvent::addInt(Key key, std::int64_t value) {
  if (record_ != nullptr) addFixed(record_, Op::kInt, key, value);
  return *this;
}

DeferredEvent& DeferredEvent::addUint(Key key, std::uint64_t value) {
  if (record_ != nullptr) addFixed(record_, Op::kUint, key, value);
  return *this;
}

DeferredEvent& DeferredEvent::addFloat(Key key, double value) {
  if (record_ != nullptr) addFixed(record_, Op::kFloat, key, value);
  return *this;
}

DeferredEvent& DeferredEvent::addBool(Key key, bool value) {
  if (record_ != nullptr) addFixed(record_, Op::kBool, key, value);
  return *this;
}

DeferredEvent& DeferredEvent::addRawJson(Key key, std::string_view json) {
  if (record_ == nullptr) return *this;
  Out(record_->bytes, 1 + keyBytes(key) + sizeof(std::size_t) + json.size())
      .put(Op::kRaw)
      .key(key)
      .text(json);
  return *this;
}

DeferredEvent& DeferredEvent::addError(const std::error_code& error, Key key) {
  if (record_ == nullptr) return *this;
  Out(record_->bytes, 1 + keyBytes(key) + sizeof(const std::error_category*) + sizeof(int))
      .put(Op::kErrorCode)
      .key(key)
      .put(&error.category())
      .put(error.value());
  return *this;
}

DeferredEvent& DeferredEvent::addError(const std::exception& error, Key key) {
  return addText(key, error.what());
}

DeferredEvent& DeferredEvent::beginObject(Key key) {
  if (record_ != nullptr) Out(record_->bytes, 1 + keyBytes(key)).put(Op::kBeginObject).key(key);
  return *this;
}

DeferredEvent& DeferredEvent::endObject() {
  if (record_ != nullptr) Out(record_->bytes, 1).put(Op::kEndObject);
  return *this;
}

DeferredEvent& DeferredEvent::beginArray(Key key) {
  if (record_ != nullptr) Out(record_->bytes, 1 + keyBytes(key)).put(Op::kBeginArray).key(key);
  return *this;
}

DeferredEvent& DeferredEvent::endArray() {
  if (record_ != nullptr) Out(record_->bytes, 1).put(Op::kEndArray);
  return *this;
}

void DeferredEvent::complete(std::string_view message) {
  text::internal::LineBuffer& bytes = record_->bytes;
  Out(bytes, 1 + sizeof(std::size_t) + message.size()).put(Op::kMessage).text(message);
  const DeferredTime now = state_->clock();
  // The header's size and time, now that they are known.
  char* header = bytes.ensure(0) - bytes.size();
  const auto size = static_cast<std::uint32_t>(bytes.size() - sizeof(std::uint32_t));
  std::memcpy(header, &size, sizeof size);
  std::memcpy(header + sizeof size + 1, &now.seconds, sizeof now.seconds);
  std::memcpy(header + sizeof size + 1 + sizeof now.seconds, &now.nanoseconds,
              sizeof now.nanoseconds);
  state_->commit(bytes.view());
  release();
}

DeferredLogger::DeferredLogger(const EventLogger& logger, DeferredLoggerOptions options)
    : logger_(logger), state_(new internal::DeferredState(logger, options)) {}

DeferredLogger::~DeferredLogger() {
  if (internal::inStaticStorage(this)) {
    // Static objects destroyed later may still log through this logger: the state stays, and
    // their lines are written by their callers.
    state_->stop();
    return;
  }
  if (state_->stop()) delete state_;
}

DeferredEvent DeferredLogger::startEvent(LogLevel level, const char* file, int line) const {
  DeferredEvent event;
  event.record_ = internal::acquireScratch();
  event.state_ = state_;
  internal::Out(event.record_->bytes, internal::kHeaderSize)
      .put(std::uint32_t{0})  // The size and the time are set by finish().
      .put(static_cast<std::uint8_t>(level))
      .put(std::int64_t{0})
      .put(std::uint32_t{0})
      .put(file)
      .put(static_cast<std::int32_t>(line));
  return event;
}

WriteResult DeferredLogger::flush() const { return state_->flush(); }

std::uint64_t DeferredLogger::droppedLines() const { return state_->droppedLines(); }

}  // namespace hello::logging
