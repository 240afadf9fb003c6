// hello/logging/deferred_logger.h: a logger whose callers only record an event's values; one
// thread of the logger's own encodes the JSON lines and hands them to the sink.
//
//   hello::logging::DeferredLogger logger(hello::logging::EventLogger(&file).withTimestamp());
//   logger.beginEvent(hello::logging::LogLevel::kInfo).addInt("status", 200).finish("served");
//
// The API is that of an EventLogger event: the same adders, the same finish(). A caller copies
// the values raw (a key checked at compile time as its pointer and length, texts as their bytes,
// numbers in binary) and the time, read on the caller when the event is finished, into a ring of
// its thread's own (one producer, one consumer, no lock); the logger's thread replays each record
// through the given EventLogger's encoder with the recorded time, so a line is byte for byte the
// line that logger writes for the same event at the same time: level, bound members of a child,
// fields, caller, steps and message. Lines of one thread keep their order; lines of different
// threads are written as the thread finds them, each with its own time.
//
// When a thread's ring is full the caller waits for room (the default), or, with drop_when_full,
// the line is dropped and counted; the count is written as a line of its own,
// {"level":"warn","dropped":N,"time":"...","message":"log lines dropped"}. A record larger than the
// ring is written by its caller once its ring is empty. A thread that ends waits until its ring is
// written, and the ring is freed. When the process ends normally every ring is drained and later
// lines are written by their callers; so are the lines of a child made by fork(), where the
// logger's thread does not exist (the records left in the parent's rings are the parent's). A
// logger in static storage drains and stops its thread when destroyed, and later lines are
// written by their callers.
//
// Lifetime: texts and run-time keys are copied, so they need live only for the adder's call; a
// checked key and the caller's file are constants. The EventLogger given, its sink, its sampler and
// (for a child's logger()) its bound members must outlive the DeferredLogger. The sampler, if
// any, is consulted on the logger's thread; the level test is made on the caller.
#ifndef HELLO_LOGGING_DEFERRED_LOGGER_H_
#define HELLO_LOGGING_DEFERRED_LOGGER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <hello/logging/event.h>
#include <hello/logging/fields.h>
#include <hello/logging/level.h>
#include <hello/logging/writer.h>
#include <hello/text/civil.h>
#include <hello/text/detail/copy.h>

namespace hello::logging {

struct DeferredLoggerOptions {
  std::size_t ring_bytes = std::size_t{64} << 10;  // Per thread; rounded up to a power of two.
  bool drop_when_full = false;
  // The clock read on the caller when an event is finished; nullptr is the system's real-time
  // clock. For tests that need the time of a line to be known.
  text::Instant (*clock)() = nullptr;
};

namespace internal {
class DeferredState;
struct DeferredScratch;

namespace detail {
// NOLINTNEXTLINE(readability-redundant-declaration): see logging/internal/fork.h.
extern constinit std::atomic<unsigned> fork_generation;
}  // namespace detail

// What the inline paths of an event read of its logger (a DeferredState is one).
struct DeferredCore {
  DeferredCore(std::uint64_t logger_number, std::size_t ring_capacity, bool ticks)
      : number(logger_number), capacity(ring_capacity), use_ticks(ticks) {}

  std::uint64_t number;  // The logger's own, never reused: the key of a thread's cached ring.
  std::size_t capacity;  // Of each ring; a power of two.
  bool use_ticks;        // Records are stamped with the cycle counter.
  std::atomic<bool> direct{false};  // Callers write their lines themselves.
  // use_ticks and not direct, in one load: events committed inline (see commitInRing).
  std::atomic<bool> commit_inline{use_ticks};
  std::atomic<bool> sleeping{false};  // The logger's thread sleeps until woken.
};

// What the inline paths of an event read and write of a thread's ring (a DeferredRing is one):
// the thread writes, the logger's thread reads; each side owns one index and publishes it with
// one release store.
struct DeferredRingCore {  // NOLINT(clang-analyzer-optin.performance.Padding): the indexes on
                           // lines of their own
  DeferredRingCore(char* ring_bytes, std::size_t size, unsigned fork_generation)
      : bytes(ring_bytes), capacity(size), generation(fork_generation) {}

  char* bytes;
  std::size_t capacity;   // A power of two.
  unsigned generation;    // The process the ring was made in.
  bool reserved = false;  // An event of the thread writes in place; the thread's own.
  alignas(64) std::atomic<std::uint64_t> head{0};  // Bytes committed, in all; the caller's.
  alignas(64) std::atomic<std::uint64_t> tail{0};  // Bytes read, in all; the logger thread's.
};

// This thread's ring of the logger it logged through last, by the logger's number (0: none).
// Cleared when the thread ends; set only on a thread that is not a logger's own.
inline thread_local constinit std::uint64_t deferred_cached_logger = 0;
inline thread_local constinit DeferredRingCore* deferred_cached_ring = nullptr;

// The bytes of one event as its caller records them, written by the adders below straight into
// the thread's ring (or, when that has no room, into a scratch buffer):
//   header (kDeferredHeaderSize bytes): u32 size of the whole record, padded to 8 bytes; i32
//   line; u64 time stamp; const char* file; u8 level
//   then operations, each an op and its operands, the last one kMessage.
// A key is a u64 word, its size with kDeferredRuntimeKey set for a key made at run time, then
// for a checked key its pointer, for a run-time key its bytes. A text is a u64 size and the
// bytes, a number its binary value.
enum class DeferredOp : std::uint8_t {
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
  kBound,  // A deferred child's members, encoded, as a text; first, when there.
};
inline constexpr std::size_t kDeferredHeaderSize = 25;
// Where the header's members are.
inline constexpr std::size_t kDeferredLineAt = 4;
inline constexpr std::size_t kDeferredStampAt = 8;
inline constexpr std::size_t kDeferredFileAt = 16;
inline constexpr std::size_t kDeferredLevelAt = 24;
// An event begun inline needs this much contiguous room in its ring; one with less (near the
// ring's end, or in a ring nearly full) is begun out of line.
inline constexpr std::size_t kDeferredInlineRoom = 512;
inline constexpr std::uint64_t kDeferredRuntimeKey = std::uint64_t{1} << 63;

template <typename T>
char* deferredPut(char* p, const T& value) {
  // NOLINTBEGIN(bugprone-sizeof-expression): a pointer is recorded as its own bytes.
  std::memcpy(p, &value, sizeof(T));
  return p + sizeof(T);
  // NOLINTEND(bugprone-sizeof-expression)
}
constexpr std::size_t deferredKeyBytes(Key key) {
  return sizeof(std::uint64_t) + (key.checked() ? sizeof(const char*) : key.name().size());
}
inline char* deferredPutKey(char* p, Key key) {
  const std::string_view name = key.name();
  if (key.checked()) {
    p = deferredPut(p, std::uint64_t{name.size()});
    return deferredPut(p, name.data());
  }
  p = deferredPut(p, std::uint64_t{name.size()} | kDeferredRuntimeKey);
  text::detail::copyBytes(p, name.data(), name.size());
  return p + name.size();
}
inline char* deferredPutText(char* p, std::string_view text) {
  p = deferredPut(p, std::uint64_t{text.size()});
  text::detail::copyBytes(p, text.data(), text.size());
  return p + text.size();
}
}  // namespace internal

// One event being recorded, or an absent one (below the level), on which every call does nothing.
// Move-only; dropped without finish() it writes nothing. Belongs to the thread that began it.
//
// The record is written where it will be read: at beginEvent the event reserves the contiguous
// free space of its thread's ring, and each adder checks its bytes against the end of that room
// only. An event that outgrows the room (or that finds the ring full or taken by another open
// event of its thread) goes on in a per-thread scratch buffer and is copied in when finished.
class DeferredEvent {
 public:
  DeferredEvent() = default;
  DeferredEvent(DeferredEvent&& other) noexcept { take(other); }
  DeferredEvent& operator=(DeferredEvent&& other) noexcept {
    if (this == &other) return *this;
    if (at_ != nullptr) release();
    take(other);
    return *this;
  }
  DeferredEvent(const DeferredEvent&) = delete;
  DeferredEvent& operator=(const DeferredEvent&) = delete;
  ~DeferredEvent() {
    if (at_ != nullptr) release();
  }

  explicit operator bool() const { return at_ != nullptr; }

  DeferredEvent& addText(Key key, std::string_view value) {
    put(1 + internal::deferredKeyBytes(key) + sizeof(std::uint64_t) + value.size(),
        [key, value](char* p) {
          return internal::deferredPutText(keyed(p, internal::DeferredOp::kText, key), value);
        });
    return *this;
  }
  DeferredEvent& addInt(Key key, std::int64_t value) {
    return addFixed(internal::DeferredOp::kInt, key, value);
  }
  DeferredEvent& addUint(Key key, std::uint64_t value) {
    return addFixed(internal::DeferredOp::kUint, key, value);
  }
  DeferredEvent& addFloat(Key key, double value) {
    return addFixed(internal::DeferredOp::kFloat, key, value);
  }
  DeferredEvent& addBool(Key key, bool value) {
    return addFixed(internal::DeferredOp::kBool, key, value);
  }
  DeferredEvent& addRawJson(Key key, std::string_view json) {
    put(1 + internal::deferredKeyBytes(key) + sizeof(std::uint64_t) + json.size(),
        [key, json](char* p) {
          return internal::deferredPutText(keyed(p, internal::DeferredOp::kRaw, key), json);
        });
    return *this;
  }
  // The error's category and value are recorded; its message is made on the logger's thread.
  DeferredEvent& addError(const std::error_code& error, Key key = "error") {
    const std::error_category* category = &error.category();
    const int value = error.value();
    constexpr std::size_t kBytes = sizeof(std::uintptr_t) + sizeof(int);  // Category, value.
    put(1 + internal::deferredKeyBytes(key) + kBytes, [key, category, value](char* p) {
      p = keyed(p, internal::DeferredOp::kErrorCode, key);
      return internal::deferredPut(internal::deferredPut(p, category), value);
    });
    return *this;
  }
  DeferredEvent& addError(const std::exception& error, Key key = "error") {
    return addText(key, error.what());
  }
  DeferredEvent& beginObject(Key key) {
    put(1 + internal::deferredKeyBytes(key),
        [key](char* p) { return keyed(p, internal::DeferredOp::kBeginObject, key); });
    return *this;
  }
  DeferredEvent& endObject() {
    put(1, [](char* p) { return internal::deferredPut(p, internal::DeferredOp::kEndObject); });
    return *this;
  }
  DeferredEvent& beginArray(Key key) {
    put(1 + internal::deferredKeyBytes(key),
        [key](char* p) { return keyed(p, internal::DeferredOp::kBeginArray, key); });
    return *this;
  }
  DeferredEvent& endArray() {
    put(1, [](char* p) { return internal::deferredPut(p, internal::DeferredOp::kEndArray); });
    return *this;
  }

  // Records the message and the time and commits the record to this thread's ring (or, where
  // the logger's thread is not there, writes the line at once). The event is absent afterwards.
  void finish(std::string_view message) {
    if (at_ == nullptr) return;
    // Seven bytes more, for the padding of the record's size to 8.
    put(1 + sizeof(std::uint64_t) + message.size() + 7, [message](char* p) {
      return internal::deferredPutText(internal::deferredPut(p, internal::DeferredOp::kMessage),
                                       message);
    });
    if (!commitInRing()) [[unlikely]]
      complete();
  }

 private:
  friend class DeferredLogger;
  friend class DeferredChild;
  friend class internal::DeferredState;

  static char* keyed(char* p, internal::DeferredOp op, Key key) {
    return internal::deferredPutKey(internal::deferredPut(p, op), key);
  }
  template <typename T>
  DeferredEvent& addFixed(internal::DeferredOp op, Key key, T value) {
    put(1 + internal::deferredKeyBytes(key) + sizeof(T),
        [op, key, value](char* p) { return internal::deferredPut(keyed(p, op, key), value); });
    return *this;
  }
  // Writes `n` bytes at most with `write`, which returns where it ended: one compare against the
  // end of the room, and a call out of line when that is short (or the event is absent).
  template <typename Write>
  void put(std::size_t n, Write write) {
    if (static_cast<std::size_t>(limit_ - at_) >= n) [[likely]] {
      at_ = write(at_);
      return;
    }
    if (char* p = moreRoom(n); p != nullptr) at_ = write(p);
  }
  // Room for `n` more bytes, moving the record to the scratch buffer or growing that; nullptr
  // for an absent event.
  char* moreRoom(std::size_t n);
  // The usual beginning: this thread's cached ring for the logger is free and has room to its
  // end. False, with nothing done, for everything else (begun out of line then).
  bool beginInRing(internal::DeferredCore* core, LogLevel level, const char* file, int line) {
    internal::DeferredRingCore* ring = internal::deferred_cached_ring;
    if (internal::deferred_cached_logger != core->number || ring->reserved) return false;
    const std::uint64_t head = ring->head.load(std::memory_order_relaxed);
    const std::uint64_t tail = ring->tail.load(std::memory_order_acquire);
    const std::size_t capacity = ring->capacity;
    const std::size_t at = head & (capacity - 1);
    const std::size_t free = capacity - (head - tail);
    const std::size_t to_end = capacity - at;
    const std::size_t room = free < to_end ? free : to_end;
    if (room < internal::kDeferredInlineRoom) return false;
    char* p = ring->bytes + at;
    // The bytes first: a store through char* may alias the members, which the adders read next.
    internal::deferredPut(p + internal::kDeferredLineAt, static_cast<std::int32_t>(line));
    internal::deferredPut(p + internal::kDeferredFileAt, file);
    internal::deferredPut(p + internal::kDeferredLevelAt, static_cast<std::uint8_t>(level));
    ring->reserved = true;
    ring_ = ring;
    state_ = core;
    start_ = p;
    limit_ = p + room;
    at_ = p + internal::kDeferredHeaderSize;
    return true;
  }
  // The usual commit of a finished record written in place (which starts at the ring's head),
  // stamped with the cycle counter: its header, one release store of the ring's head, and a
  // wake-up only when the logger's thread sleeps. False, with nothing done, for everything else
  // (committed out of line then).
  bool commitInRing() {
#if defined(__x86_64__)
    // Read before the stores below, which may alias them.
    internal::DeferredRingCore* ring = ring_;
    internal::DeferredCore* core = state_;
    char* start = start_;
    const char* end = at_;
    if (ring == nullptr || !core->commit_inline.load(std::memory_order_acquire) ||
        ring->generation != internal::detail::fork_generation.load(std::memory_order_relaxed)) {
      return false;
    }
    const auto size = static_cast<std::uint32_t>((end - start + 7) & ~std::ptrdiff_t{7});
    const std::uint64_t head = ring->head.load(std::memory_order_relaxed);
    internal::deferredPut(start, size);
    internal::deferredPut(start + internal::kDeferredStampAt,
                          static_cast<std::uint64_t>(__builtin_ia32_rdtsc()));
    ring->reserved = false;
    ring->head.store(head + size, std::memory_order_release);
    at_ = nullptr;
    if (core->sleeping.load(std::memory_order_relaxed)) [[unlikely]]
      wake(core);
    return true;
#else
    return false;
#endif
  }
  static void wake(internal::DeferredCore* core);
  void complete();
  void release();
  void take(DeferredEvent& other) {
    at_ = std::exchange(other.at_, nullptr);
    limit_ = std::exchange(other.limit_, nullptr);
    start_ = other.start_;
    ring_ = other.ring_;
    scratch_ = other.scratch_;
    state_ = other.state_;
  }

  char* at_ = nullptr;     // Where the next bytes go; null for an absent event.
  char* limit_ = nullptr;  // The end of the room reserved.
  char* start_ = nullptr;  // The record's first byte.
  internal::DeferredRingCore* ring_ = nullptr;    // The ring written in place, or null.
  internal::DeferredScratch* scratch_ = nullptr;  // The scratch written, when not in the ring.
  internal::DeferredCore* state_ = nullptr;
};

class DeferredChildBuilder;
class DeferredChild;

namespace internal {
// Begins an event out of line, where DeferredEvent::beginInRing does not.
void beginDeferredEvent(DeferredEvent& event, DeferredCore* state, LogLevel level, const char* file,
                        int line);
// The child's encoded members, `,"k":v...`.
std::string_view deferredBound(const ChildLogger& child);
}  // namespace internal

class DeferredLogger {
 public:
  // Starts the thread. `logger` gives the sink, the level, the steps, the caller and bound
  // members; it is copied.
  explicit DeferredLogger(const EventLogger& logger, DeferredLoggerOptions options = {});
  ~DeferredLogger();  // Writes every recorded line and ends the thread.
  DeferredLogger(const DeferredLogger&) = delete;
  DeferredLogger& operator=(const DeferredLogger&) = delete;

  [[nodiscard]] bool enabled(LogLevel level) const { return logger_.enabled(level); }

  // Begins an event, or an absent one when `level` is not enabled; the call site is recorded for
  // loggers that add the caller.
  [[nodiscard]] DeferredEvent beginEvent(LogLevel level, SourceFile file = __builtin_FILE(),
                                         int line = __builtin_LINE()) const {
    DeferredEvent event;  // The one returned: made in place.
    if (enabled(level) && !event.beginInRing(state_, level, file.path(), line)) [[unlikely]]
      internal::beginDeferredEvent(event, state_, level, file.path(), line);
    return event;
  }

  // Starts a child: members bound once, written on every event of the child as a ChildLogger of
  // this logger's EventLogger writes them (see ChildLogger).
  [[nodiscard]] DeferredChildBuilder child() const;

  // Returns when every line recorded before the call is written, with the sink's flush result.
  WriteResult flush() const;  // NOLINT(modernize-use-nodiscard): often called for its effect

  // Lines dropped so far because a ring was full.
  [[nodiscard]] std::uint64_t droppedLines() const;

 private:
  EventLogger logger_;
  internal::DeferredCore* state_;
};

// A child of a DeferredLogger, made by DeferredLogger::child()...build(): its events carry the
// members bound when it was built, right after "level", byte for byte as the synchronous
// ChildLogger writes them:
//
//   DeferredChild request = deferred.child().addText("request_id", id).addInt("worker", 2).build();
//   request.beginEvent(LogLevel::kInfo).addInt("status", 200).finish("served");
//
// The members are encoded once, at build(); each event copies those bytes into its record, so a
// record never refers to the child, and the child may go before its lines are written. The
// DeferredLogger must outlive it.
class DeferredChild {
 public:
  DeferredChild(const DeferredChild& other)
      : child_(other.child_), state_(other.state_), bound_(internal::deferredBound(child_)) {}
  DeferredChild(DeferredChild&& other) noexcept
      : child_(std::move(other.child_)),
        state_(other.state_),
        bound_(internal::deferredBound(child_)) {}
  DeferredChild& operator=(DeferredChild other) noexcept {
    child_ = std::move(other.child_);
    state_ = other.state_;
    bound_ = internal::deferredBound(child_);
    return *this;
  }
  ~DeferredChild() = default;

  [[nodiscard]] bool enabled(LogLevel level) const { return child_.enabled(level); }
  [[nodiscard]] DeferredEvent beginEvent(LogLevel level, SourceFile file = __builtin_FILE(),
                                         int line = __builtin_LINE()) const {
    DeferredEvent event;  // The one returned: made in place.
    if (!enabled(level)) return event;
    if (!event.beginInRing(state_, level, file.path(), line)) [[unlikely]]
      internal::beginDeferredEvent(event, state_, level, file.path(), line);
    // The members, encoded, first.
    event.put(1 + sizeof(std::uint64_t) + bound_.size(), [this](char* p) {
      return internal::deferredPutText(internal::deferredPut(p, internal::DeferredOp::kBound),
                                       bound_);
    });
    return event;
  }
  // A child of this child, with its members and more.
  [[nodiscard]] DeferredChildBuilder child() const;

 private:
  friend class DeferredChildBuilder;
  DeferredChild(ChildLogger child, internal::DeferredCore* state)
      : child_(std::move(child)), state_(state), bound_(internal::deferredBound(child_)) {}

  ChildLogger child_;  // Owns the encoded members.
  internal::DeferredCore* state_;
  std::string_view bound_;  // Into child_'s bytes: set anew on every copy and move.
};

// Collects a DeferredChild's members with the adders of an event; build() makes the child,
// closing any object or array left open.
class DeferredChildBuilder {
 public:
  DeferredChildBuilder(const EventLogger& parent, internal::DeferredCore* state)
      : builder_(parent), state_(state) {}

  DeferredChildBuilder& addText(Key key, std::string_view value) {
    builder_.addText(key, value);
    return *this;
  }
  DeferredChildBuilder& addInt(Key key, std::int64_t value) {
    builder_.addInt(key, value);
    return *this;
  }
  DeferredChildBuilder& addUint(Key key, std::uint64_t value) {
    builder_.addUint(key, value);
    return *this;
  }
  DeferredChildBuilder& addFloat(Key key, double value) {
    builder_.addFloat(key, value);
    return *this;
  }
  DeferredChildBuilder& addBool(Key key, bool value) {
    builder_.addBool(key, value);
    return *this;
  }
  DeferredChildBuilder& addRawJson(Key key, std::string_view json) {
    builder_.addRawJson(key, json);
    return *this;
  }
  DeferredChildBuilder& addError(const std::error_code& error, Key key = "error") {
    builder_.addError(error, key);
    return *this;
  }
  DeferredChildBuilder& addError(const std::exception& error, Key key = "error") {
    builder_.addError(error, key);
    return *this;
  }
  DeferredChildBuilder& beginObject(Key key) {
    builder_.beginObject(key);
    return *this;
  }
  DeferredChildBuilder& endObject() {
    builder_.endObject();
    return *this;
  }
  DeferredChildBuilder& beginArray(Key key) {
    builder_.beginArray(key);
    return *this;
  }
  DeferredChildBuilder& endArray() {
    builder_.endArray();
    return *this;
  }

  [[nodiscard]] DeferredChild build() { return {builder_.build(), state_}; }

 private:
  ChildBuilder builder_;
  internal::DeferredCore* state_;
};

inline DeferredChildBuilder DeferredLogger::child() const { return {logger_, state_}; }
inline DeferredChildBuilder DeferredChild::child() const { return {child_.logger(), state_}; }

}  // namespace hello::logging

#endif  // HELLO_LOGGING_DEFERRED_LOGGER_H_
