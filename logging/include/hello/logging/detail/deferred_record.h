// hello/logging/detail/deferred_record.h: the record a DeferredLogger's caller writes for one
// event, and the parts of writing it that run inline: the record's bytes, each thread's cache of
// the ring it logs into, and the reserve and commit of the usual event. Installed because
// DeferredEvent (hello/logging/deferred_logger.h) writes its record inline; not for callers, who
// use its adders. A record belongs to the thread that began its event.
//
// A record is written where it will be read, in its thread's ring (or, when that has no room, in
// a scratch buffer, and copied in when finished):
//   header, kRecordHeaderSize bytes: u32 size of the whole record, padded to kRecordAlign; i32
//     line; u64 time stamp; const char* file; u8 level (at the kRecord...At offsets)
//   then operations, each an op byte and its values: first kBoundOp and a text when the event is
//   a deferred child's (the child's members, encoded); then each member as its kind's op (its
//   place in RecordedMembers after kFirstMemberOp) and the values its encoder takes, each laid out
//   as RecordedValue says; last kMessageOp and the message text.
// The logger's thread replays a member through its kind's encoder (hello/logging/fields.h), the
// one the synchronous logger uses, so a new kind of member is its encoder there and its entry in
// RecordedMembers here, with a RecordedValue for a type of value no member took before.
#ifndef HELLO_LOGGING_DETAIL_DEFERRED_RECORD_H_
#define HELLO_LOGGING_DETAIL_DEFERRED_RECORD_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <hello/logging/detail/lifecycle.h>
#include <hello/logging/fields.h>
#include <hello/logging/level.h>
#include <hello/text/detail/copy.h>

namespace hello::logging {

class ChildLogger;

namespace internal {
class DeferredState;
}  // namespace internal

namespace detail {

// ---- The record's bytes

inline constexpr std::size_t kRecordLineAt = 4;
inline constexpr std::size_t kRecordStampAt = 8;
inline constexpr std::size_t kRecordFileAt = 16;
inline constexpr std::size_t kRecordLevelAt = 24;
inline constexpr std::size_t kRecordHeaderSize = 25;
static_assert(kRecordLineAt == sizeof(std::uint32_t) &&
              kRecordStampAt == kRecordLineAt + sizeof(std::int32_t) &&
              kRecordFileAt == kRecordStampAt + sizeof(std::uint64_t) &&
              kRecordLevelAt == kRecordFileAt + sizeof(const char*) &&
              kRecordHeaderSize == kRecordLevelAt + sizeof(std::uint8_t));
// Records start on this many bytes of their ring; a record's size is padded to it.
inline constexpr std::size_t kRecordAlign = 8;
constexpr std::uint32_t paddedRecordSize(std::uint32_t size) {
  return (size + kRecordAlign - 1) & ~std::uint32_t{kRecordAlign - 1};
}
// The contiguous room an event expects to fit in: one begun inline needs this much before the end
// of its ring, and one begun out of line with less left there starts at the ring's beginning.
inline constexpr std::size_t kRecordRoom = 512;

// The ops that are not members.
inline constexpr std::uint8_t kMessageOp = 0;
inline constexpr std::uint8_t kBoundOp = 1;
inline constexpr std::uint8_t kFirstMemberOp = 2;

template <typename... Kinds>
struct KindList {};
// The kinds of member (hello/logging/fields.h) a record holds, by op: kFirstMemberOp, then on.
using RecordedMembers =
    KindList<internal::TextMember, internal::IntMember, internal::UintMember, internal::FloatMember,
             internal::BoolMember, internal::RawMember, internal::ErrorMember,
             internal::ObjectBegin, internal::ObjectEnd, internal::ArrayBegin, internal::ArrayEnd>;

// The place of `Kind` in the list, or the list's length when it is not there.
template <typename Kind, typename... Kinds>
constexpr std::size_t placeOf(KindList<Kinds...> /*kinds*/) {
  const bool same[] = {std::is_same_v<Kind, Kinds>..., true};
  std::size_t place = 0;
  while (!same[place]) ++place;
  return place;
}
template <typename... Kinds>
constexpr std::size_t lengthOf(KindList<Kinds...> /*kinds*/) {
  return sizeof...(Kinds);
}
template <typename Kind>
constexpr std::uint8_t memberOp() {
  constexpr std::size_t kPlace = placeOf<Kind>(RecordedMembers{});
  static_assert(kPlace < lengthOf(RecordedMembers{}), "each kind of member is in RecordedMembers");
  return static_cast<std::uint8_t>(kFirstMemberOp + kPlace);
}

// A value's own bytes, at `p`; returns the end. readRaw takes them back and moves `at` past them.
template <typename T>
char* recordRaw(char* p, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  // NOLINTBEGIN(bugprone-sizeof-expression): a pointer is recorded as its own bytes.
  std::memcpy(p, &value, sizeof(T));
  return p + sizeof(T);
  // NOLINTEND(bugprone-sizeof-expression)
}
template <typename T>
T readRaw(const char*& at) {
  T value;
  // NOLINTBEGIN(bugprone-sizeof-expression): a pointer is read back from its own bytes.
  std::memcpy(&value, at, sizeof(T));
  at += sizeof(T);
  // NOLINTEND(bugprone-sizeof-expression)
  return value;
}

// How a value of a type that encoders take is recorded: bytes(value) is its size in the record,
// write(p, value) puts it at `p` and returns the end, and read(at) takes it back, moving `at`
// past it. Every read stays within the record, which its own caller wrote.
template <typename T>
struct RecordedValue;

// A number or a boolean: its binary value.
template <typename T>
requires std::is_arithmetic_v<T>
struct RecordedValue<T> {
  static constexpr std::size_t bytes(T /*value*/) { return sizeof(T); }
  static char* write(char* p, T value) { return recordRaw(p, value); }
  static T read(const char*& at) { return readRaw<T>(at); }
};

// A text: its size as a u64, then its bytes.
template <>
struct RecordedValue<std::string_view> {
  static constexpr std::size_t bytes(std::string_view value) {
    return sizeof(std::uint64_t) + value.size();
  }
  static char* write(char* p, std::string_view value) {
    p = recordRaw(p, std::uint64_t{value.size()});
    text::detail::copyBytes(p, value.data(), value.size());
    return p + value.size();
  }
  static std::string_view read(const char*& at) {
    const auto size = readRaw<std::uint64_t>(at);
    const std::string_view value(at, size);
    at += size;
    return value;
  }
};

// A key: its size word as the key holds it (the top bit marks a key made at run time), then, for
// a key checked when compiled, the address of its text (the caller's constant), and for one made
// at run time its bytes. It is read back as the same kind of key, so a checked one is copied
// without escaping when replayed.
template <>
struct RecordedValue<Key> {
  static constexpr std::size_t bytes(Key key) {
    return sizeof(std::size_t) + (key.checked() ? sizeof(const char*) : key.name().size());
  }
  static char* write(char* p, Key key) {
    // The key told apart first: a store through char* may alias it.
    const std::string_view name = key.name();
    if (key.checked()) return recordRaw(recordRaw(p, std::size_t{name.size()}), name.data());
    p = recordRaw(p, std::size_t{name.size() | Key::kRuntime});
    text::detail::copyBytes(p, name.data(), name.size());
    return p + name.size();
  }
  static Key read(const char*& at) {
    const auto word = readRaw<std::size_t>(at);
    if ((word & Key::kRuntime) == 0) return {readRaw<const char*>(at), word};
    const char* name = at;
    at += word & ~Key::kRuntime;
    return {name, word};
  }
};

// An error code: its category's address and its value. The message is made when it is replayed.
template <>
struct RecordedValue<std::error_code> {
  static constexpr std::size_t bytes(const std::error_code& /*error*/) {
    return sizeof(const std::error_category*) + sizeof(int);
  }
  static char* write(char* p, const std::error_code& error) {
    // Both read first: a store through char* may alias the error.
    const std::error_category* category = &error.category();
    const int value = error.value();
    return recordRaw(recordRaw(p, category), value);
  }
  static std::error_code read(const char*& at) {
    const auto* category = readRaw<const std::error_category*>(at);
    return {readRaw<int>(at), *category};
  }
};

// The values a member of `Kind` is recorded with: those its encoder takes after the state.
template <typename... Values>
struct ValueList {};
template <typename Encoder>
struct EncoderValues;
template <typename... Params>
struct EncoderValues<void (*)(internal::FieldState&, Params...)> {
  using Type = ValueList<std::remove_cvref_t<Params>...>;
};
template <typename Kind>
using ValuesOf = typename EncoderValues<decltype(&Kind::encode)>::Type;

// ---- The logger and the ring, as the inline paths see them

// What the inline paths of an event read of its logger (the logger's state is one).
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

// What the inline paths of an event read and write of a thread's ring (the ring is one): the
// thread writes, the logger's thread reads; each side owns one index and publishes it with one
// release store.
struct DeferredRingCore {  // NOLINT(clang-analyzer-optin.performance.Padding): the indexes on
                           // lines of their own
  DeferredRingCore(char* ring_bytes, std::size_t size, unsigned made_in)
      : bytes(ring_bytes), capacity(size), generation(made_in) {}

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

struct DeferredScratch;  // A buffer for a record that is not written in its ring.

// ---- The record being written

// The record of one event being written, or none (an absent event, or one committed): what a
// DeferredEvent holds, and the sink of its adders. Move-only; one dropped before it is committed
// gives its room back, and nothing of it is written.
//
// The record is written where it will be read: when the event begins it reserves the contiguous
// free room of its thread's ring, and each operation checks its bytes against the end of that
// room only. A record that outgrows the room (or that finds the ring full or taken by another
// open event of its thread) goes on in a per-thread scratch buffer and is copied in when
// committed.
class DeferredRecord {
 public:
  // Not `= default`: with that here and in DeferredEvent, GCC clears a new event with rep stos,
  // a dozen instructions more than its member stores.
  // NOLINTNEXTLINE(modernize-use-equals-default)
  DeferredRecord() {}
  DeferredRecord(DeferredRecord&& other) noexcept { take(other); }
  DeferredRecord& operator=(DeferredRecord&& other) noexcept {
    if (this == &other) return *this;
    if (at_ != nullptr) release();
    take(other);
    return *this;
  }
  DeferredRecord(const DeferredRecord&) = delete;
  DeferredRecord& operator=(const DeferredRecord&) = delete;
  ~DeferredRecord() {
    if (at_ != nullptr) release();
  }

  // False when there is none: operations on it do nothing.
  [[nodiscard]] bool active() const { return at_ != nullptr; }

  // Starts the record of an event of `logger`: inline when this thread's cached ring for the
  // logger is free and has kRecordRoom bytes to its end, else out of line.
  void begin(DeferredCore* logger, LogLevel level, const char* file, int line) {
    if (!beginInRing(logger, level, file, line)) [[unlikely]]
      beginSlowly(logger, level, file, line);
  }

  // A member of `Kind`: its op, then the values its encoder takes.
  template <typename Kind, typename... Values>
  void put(const Values&... values) {
    putMember(memberOp<Kind>(), ValuesOf<Kind>{}, values...);
  }
  // The members of a deferred child, encoded: the first operation, when there.
  void putBound(std::string_view bound) { putText(kBoundOp, bound, 0); }
  // The message: the last operation, with room for padding the record's size.
  void putMessage(std::string_view message) { putText(kMessageOp, message, kRecordAlign - 1); }

  // Commits the finished record to its thread's ring (or, where the logger's thread is not there,
  // writes the line at once); there is none afterwards. Inline for a record written in place and
  // stamped with the cycle counter: its header, one release store of the ring's head, and a
  // wake-up only when the logger's thread sleeps.
  void commit() {
    if (!commitInRing()) [[unlikely]]
      commitSlowly();
  }

 private:
  friend class internal::DeferredState;

  template <typename... Params>
  void putMember(std::uint8_t op, ValueList<Params...> /*values*/,
                 const std::type_identity_t<Params>&... values) {
    reserve(sizeof op + (RecordedValue<Params>::bytes(values) + ... + 0), [op, values...](char* p) {
      p = recordRaw(p, op);
      ((p = RecordedValue<Params>::write(p, values)), ...);
      return p;
    });
  }
  void putText(std::uint8_t op, std::string_view value, std::size_t more) {
    reserve(sizeof op + RecordedValue<std::string_view>::bytes(value) + more, [op, value](char* p) {
      return RecordedValue<std::string_view>::write(recordRaw(p, op), value);
    });
  }
  // Writes `n` bytes at most with `write`, which returns where it ended: one compare against the
  // end of the room, and a call out of line when that is short (or there is no record).
  template <typename Write>
  void reserve(std::size_t n, Write write) {
    if (static_cast<std::size_t>(limit_ - at_) >= n) [[likely]] {
      at_ = write(at_);
      return;
    }
    if (char* p = moreRoom(n); p != nullptr) at_ = write(p);
  }
  // Room for `n` more bytes, moving the record to the scratch buffer or growing that; nullptr
  // when there is no record.
  char* moreRoom(std::size_t n);

  // The usual beginning: this thread's cached ring for the logger is free and has room to its
  // end. False, with nothing done, for everything else.
  bool beginInRing(DeferredCore* logger, LogLevel level, const char* file, int line) {
    DeferredRingCore* ring = deferred_cached_ring;
    if (deferred_cached_logger != logger->number || ring->reserved) return false;
    const std::uint64_t head = ring->head.load(std::memory_order_relaxed);
    const std::uint64_t tail = ring->tail.load(std::memory_order_acquire);
    const std::size_t capacity = ring->capacity;
    const std::size_t at = head & (capacity - 1);
    const std::size_t free = capacity - (head - tail);
    const std::size_t to_end = capacity - at;
    const std::size_t room = free < to_end ? free : to_end;
    if (room < kRecordRoom) return false;
    char* p = ring->bytes + at;
    // The bytes first: a store through char* may alias the members, which the adders read next.
    recordRaw(p + kRecordLineAt, static_cast<std::int32_t>(line));
    recordRaw(p + kRecordFileAt, file);
    recordRaw(p + kRecordLevelAt, static_cast<std::uint8_t>(level));
    ring->reserved = true;
    ring_ = ring;
    logger_ = logger;
    start_ = p;
    at_ = p + kRecordHeaderSize;
    limit_ = p + room;
    return true;
  }
  void beginSlowly(DeferredCore* logger, LogLevel level, const char* file, int line);

  // The usual commit of a record written in place (which starts at the ring's head), stamped with
  // the cycle counter. False, with nothing done, for everything else.
  bool commitInRing() {
#if defined(__x86_64__)
    // Read before the stores below, which may alias them.
    DeferredRingCore* ring = ring_;
    DeferredCore* logger = logger_;
    char* start = start_;
    const char* end = at_;
    if (ring == nullptr || !logger->commit_inline.load(std::memory_order_acquire) ||
        ring->generation != forkGeneration()) {
      return false;
    }
    const std::uint32_t size = paddedRecordSize(static_cast<std::uint32_t>(end - start));
    const std::uint64_t head = ring->head.load(std::memory_order_relaxed);
    recordRaw(start, size);
    recordRaw(start + kRecordStampAt, static_cast<std::uint64_t>(__builtin_ia32_rdtsc()));
    ring->reserved = false;
    ring->head.store(head + size, std::memory_order_release);
    at_ = nullptr;
    if (logger->sleeping.load(std::memory_order_relaxed)) [[unlikely]]
      wake(logger);
    return true;
#else
    return false;
#endif
  }
  void commitSlowly();
  static void wake(DeferredCore* logger);
  void release();
  void take(DeferredRecord& other) {
    at_ = std::exchange(other.at_, nullptr);
    limit_ = std::exchange(other.limit_, nullptr);
    start_ = other.start_;
    ring_ = other.ring_;
    scratch_ = other.scratch_;
    logger_ = other.logger_;
  }

  // In this order, which is not the order of their meaning, so that the inline begin's stores to
  // neighbours are not merged into vector stores (which cost the caller more instructions).
  char* at_ = nullptr;                // Where the next bytes go; null when there is no record.
  DeferredRingCore* ring_ = nullptr;  // The ring written in place, or null.
  char* limit_ = nullptr;             // The end of the room reserved.
  DeferredCore* logger_ = nullptr;
  char* start_ = nullptr;               // The record's first byte.
  DeferredScratch* scratch_ = nullptr;  // The scratch written, when not in the ring.
};

// A child's members as its events carry them, encoded: `,"k":v...`.
std::string_view encodedBound(const ChildLogger& child);

}  // namespace detail
}  // namespace hello::logging

#endif  // HELLO_LOGGING_DETAIL_DEFERRED_RECORD_H_
