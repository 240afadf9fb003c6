#include "internal/clock.h"

#include <time.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <hello/text/detail/digits.h>

#include "internal/fork.h"

namespace hello::logging::internal {
namespace {

// Writes `value` (0-99) in two digits.
char* twoDigits(char* out, long value) {
  return text::detail::writeTwoDigits(out, static_cast<unsigned>(value));
}

constexpr std::string_view kMemberStart = R"(,"time":")";

// The fraction digits of each precision.
constexpr int fractionDigits(TimePrecision precision) {
  switch (precision) {
    case TimePrecision::kSeconds: return 0;
    case TimePrecision::kMillis: return 3;
    case TimePrecision::kMicros: return 6;
    case TimePrecision::kNanos: return 9;
  }
  return 0;
}

// The longest member: a head of 35 bytes (`,"time":"` and a year of eleven characters), a
// fraction of ten and a zone of seven, `+02:00"`.
constexpr std::size_t kLongestMember = kMemberStart.size() + kTimeTextCapacity + 1 + 10;

// The bytes an append copies, at least the longest member of its precision: a fixed size, so
// that the copy is a few moves with no length to branch on. The line has room for them; what
// lies past the member is overwritten by what follows.
constexpr std::size_t copySize(TimePrecision precision) {
  return fractionDigits(precision) <= 3 ? 48 : 56;
}

// A row holds one form and the slack that a copy of copySize() from its second byte reads.
constexpr std::size_t kRowSize = 64;
static_assert(kLongestMember <= copySize(TimePrecision::kNanos));
static_assert(copySize(TimePrecision::kNanos) + 1 <= kRowSize);

// The last second formatted on this thread in one zone: the whole member in each precision, the
// fraction's digits as zeros, `,"time":"2019-10-21T14:03:07.000+02:00"`. An event copies its row
// and writes its digits over the zeros.
struct SecondCache {
  std::int64_t seconds = INT64_MIN;
  std::uint32_t fraction_at = 0;  // The offset of the first fraction digit in the rows.
  std::uint32_t lengths[4] = {};  // Each precision's member, the comma included.
  char rows[4][kRowSize] = {};
};

struct TimeCache {
  SecondCache zones[2];        // Local, UTC.
  char member[kRowSize] = {};  // timeMember's text.
};

thread_local constinit TimeCache time_cache;

// Writes the `kDigits` decimal digits of `value`, which is below 10^kDigits, at `out`.
template <int kDigits>
[[gnu::always_inline]] inline void writeDigits(char* out, std::uint32_t value) {
  char* p = out + kDigits;
  for (int i = 0; i + 2 <= kDigits; i += 2) {
    p -= 2;
    text::detail::writeTwoDigits(p, value % 100);
    value /= 100;
  }
  if constexpr (kDigits % 2 != 0) *--p = static_cast<char>('0' + value);
}

// The time a ScopedWallClock gives this thread, while `wall_clock_set` is true.
thread_local constinit text::Instant wall_clock_value;
thread_local constinit bool wall_clock_set = false;

// `unix_seconds` broken down in `zone`, and its offset from UTC: in UTC when asked, or when the
// time is out of the platform's local range. The one place the C library's zone conversions are
// called, under the lock that keeps them out of a fork.
long breakDown(std::int64_t unix_seconds, TimeZone zone, std::tm& broken) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  const ZoneLock lock;
  if (zone == TimeZone::kLocal && localtime_r(&t, &broken) != nullptr) return broken.tm_gmtoff;
  gmtime_r(&t, &broken);
  return 0;
}

// Formats a new second into `c`: once a second per thread, kept out of line so that the look-up
// below stays small enough to inline into every event.
[[gnu::noinline]] const SecondCache& fill(SecondCache& c, std::int64_t unix_seconds,
                                          TimeZone zone) {
  std::tm broken{};
  const long offset = breakDown(unix_seconds, zone, broken);
  char text[kTimeTextCapacity];
  const std::size_t length = formatTime(broken, offset, text);
  const std::size_t zone_length = offset == 0 ? 1 : 6;
  const std::string_view head(text, length - zone_length);
  const std::string_view zone_text(text + length - zone_length, zone_length);
  for (const TimePrecision precision : {TimePrecision::kSeconds, TimePrecision::kMillis,
                                        TimePrecision::kMicros, TimePrecision::kNanos}) {
    const auto index = static_cast<std::size_t>(precision);
    char* row = c.rows[index];
    char* p = row;
    p += kMemberStart.copy(p, kMemberStart.size());
    p += head.copy(p, head.size());
    if (const int digits = fractionDigits(precision); digits != 0) {
      *p++ = '.';
      std::memset(p, '0', static_cast<std::size_t>(digits));
      p += digits;
    }
    p += zone_text.copy(p, zone_text.size());
    *p++ = '"';
    c.lengths[index] = static_cast<std::uint32_t>(p - row);
  }
  c.fraction_at = static_cast<std::uint32_t>(kMemberStart.size() + head.size() + 1);
  c.seconds = unix_seconds;
  return c;
}

template <TimeZone kZone>
const SecondCache& second(std::int64_t unix_seconds) {
  SecondCache& c = time_cache.zones[kZone == TimeZone::kUtc ? 1 : 0];
  if (c.seconds == unix_seconds) [[likely]]
    return c;
  return fill(c, unix_seconds, kZone);
}

// Writes the member of `t` at `out`, which has room for copySize(kPrecision) bytes, without its
// comma when `first`, and returns its end.
template <TimePrecision kPrecision, TimeZone kZone>
[[gnu::always_inline]] inline char* writeTimeMember(char* out, text::Instant t, bool first) {
  const SecondCache& c = second<kZone>(t.seconds);
  constexpr auto kIndex = static_cast<std::size_t>(kPrecision);
  const std::size_t skip = first ? 1 : 0;
  std::memcpy(out, c.rows[kIndex] + skip, copySize(kPrecision));
  char* fraction = out + c.fraction_at - skip;
  if constexpr (kPrecision == TimePrecision::kMillis) {
    writeDigits<3>(fraction, t.nanoseconds / 1'000'000);
  } else if constexpr (kPrecision == TimePrecision::kMicros) {
    writeDigits<6>(fraction, t.nanoseconds / 1'000);
  } else if constexpr (kPrecision == TimePrecision::kNanos) {
    writeDigits<9>(fraction, t.nanoseconds);
  }
  return out + c.lengths[kIndex] - skip;
}

template <TimeZone kZone>
char* writeTimeMember(char* out, text::Instant t, TimePrecision precision) {
  switch (precision) {
    case TimePrecision::kSeconds:
      return writeTimeMember<TimePrecision::kSeconds, kZone>(out, t, false);
    case TimePrecision::kMillis:
      return writeTimeMember<TimePrecision::kMillis, kZone>(out, t, false);
    case TimePrecision::kMicros:
      return writeTimeMember<TimePrecision::kMicros, kZone>(out, t, false);
    case TimePrecision::kNanos: return writeTimeMember<TimePrecision::kNanos, kZone>(out, t, false);
  }
  return out;
}

constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

}  // namespace

std::size_t formatTime(const std::tm& local, long utc_offset_seconds, char* out) {
  char* p = out;
  const long year = local.tm_year + 1900L;
  if (year >= 0 && year <= 9999) {
    p = twoDigits(p, year / 100);
    p = twoDigits(p, year % 100);
  } else {  // Outside RFC 3339's range: the number as it is, rather than a wrong one.
    p = std::to_chars(p, out + 12, year).ptr;
  }
  *p++ = '-';
  p = twoDigits(p, local.tm_mon + 1L);
  *p++ = '-';
  p = twoDigits(p, local.tm_mday);
  *p++ = 'T';
  p = twoDigits(p, local.tm_hour);
  *p++ = ':';
  p = twoDigits(p, local.tm_min);
  *p++ = ':';
  p = twoDigits(p, local.tm_sec);
  if (utc_offset_seconds == 0) {
    *p++ = 'Z';
  } else {
    *p++ = utc_offset_seconds < 0 ? '-' : '+';
    const long magnitude = std::labs(utc_offset_seconds) / 60;
    p = twoDigits(p, magnitude / 60 % 100);  // An offset of a hundred hours or more: its last two.
    *p++ = ':';
    p = twoDigits(p, magnitude % 60);
  }
  return static_cast<std::size_t>(p - out);
}

std::size_t formatLocalTime(std::int64_t unix_seconds, char* out) {
  std::tm local{};
  const long offset = breakDown(unix_seconds, TimeZone::kLocal, local);
  return formatTime(local, offset, out);
}

text::Instant wallClock() {
  if (wall_clock_set) [[unlikely]]
    return wall_clock_value;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec)};
}

std::int64_t wallClockSeconds() { return wallClock().seconds; }

// A reading of a second or more past the whole seconds keeps its digits below the second (the
// fraction's digits are its last ones), so that the append may take it as the clock gives it.
ScopedWallClock::ScopedWallClock(text::Instant t)
    : saved_(wall_clock_value), was_set_(wall_clock_set) {
  wall_clock_value = {t.seconds, t.nanoseconds % kNanosPerSecond};
  wall_clock_set = true;
}

ScopedWallClock::~ScopedWallClock() {
  wall_clock_value = saved_;
  wall_clock_set = was_set_;
}

std::string_view timeMember(text::Instant t, TimeFormat format) {
  t.nanoseconds %= kNanosPerSecond;
  char* const out = time_cache.member;
  const char* end = format.zone == TimeZone::kUtc
                        ? writeTimeMember<TimeZone::kUtc>(out, t, format.precision)
                        : writeTimeMember<TimeZone::kLocal>(out, t, format.precision);
  return {out, static_cast<std::size_t>(end - out)};
}

std::string_view cachedTimeMember(std::int64_t unix_seconds) {
  return timeMember({unix_seconds, 0}, {});
}

// An append that grows the line or formats a new second, out of line: the usual one then calls
// nothing and saves no registers.
template <TimePrecision kPrecision, TimeZone kZone>
[[gnu::noinline]] void appendTimeMemberSlowly(text::detail::LineBuffer& line, text::Instant t) {
  char* const out = line.ensure(copySize(kPrecision));
  line.commit(writeTimeMember<kPrecision, kZone>(out, t, line.size() <= 1));
}

template <TimePrecision kPrecision, TimeZone kZone>
[[gnu::hot]] void appendTimeMember(text::detail::LineBuffer& line, text::Instant t) {
  const SecondCache& c = time_cache.zones[kZone == TimeZone::kUtc ? 1 : 0];
  char* const out = line.room(copySize(kPrecision));
  if (out != nullptr && c.seconds == t.seconds) [[likely]] {
    line.commit(writeTimeMember<kPrecision, kZone>(out, t, line.size() <= 1));
    return;
  }
  appendTimeMemberSlowly<kPrecision, kZone>(line, t);
}

template void appendTimeMember<TimePrecision::kSeconds, TimeZone::kLocal>(text::detail::LineBuffer&,
                                                                          text::Instant);
template void appendTimeMember<TimePrecision::kMillis, TimeZone::kLocal>(text::detail::LineBuffer&,
                                                                         text::Instant);
template void appendTimeMember<TimePrecision::kMicros, TimeZone::kLocal>(text::detail::LineBuffer&,
                                                                         text::Instant);
template void appendTimeMember<TimePrecision::kNanos, TimeZone::kLocal>(text::detail::LineBuffer&,
                                                                        text::Instant);
template void appendTimeMember<TimePrecision::kSeconds, TimeZone::kUtc>(text::detail::LineBuffer&,
                                                                        text::Instant);
template void appendTimeMember<TimePrecision::kMillis, TimeZone::kUtc>(text::detail::LineBuffer&,
                                                                       text::Instant);
template void appendTimeMember<TimePrecision::kMicros, TimeZone::kUtc>(text::detail::LineBuffer&,
                                                                       text::Instant);
template void appendTimeMember<TimePrecision::kNanos, TimeZone::kUtc>(text::detail::LineBuffer&,
                                                                      text::Instant);

}  // namespace hello::logging::internal
