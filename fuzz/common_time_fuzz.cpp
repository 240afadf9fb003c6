// Any bytes as a time text, through the reader of the commonest form by its fixed places
// (parseCommonTime) and the general reading (parseTimeText, then instantOf), which stays the
// definition: whenever the fixed places read a text, the general reading in the syntax its caller
// uses (the logger's own with a fraction, and every logger's, when a fraction is allowed; the
// logger's own without one when not) reads it to the same fields, and the instant given with
// them is instantOf's; the same fields come without the instant asked for. And the fixed places
// read every text of their form: every one the logger's own syntax reads, and every one it reads
// with a fraction of at most nine digits. The fixed places keep the date, the hour, the minute
// and the zone of the text they read last, and read a text that shares them from its seconds on:
// each text with one byte from the minute's first digit on put in place of another is read right
// after the text itself, and held to the general reading the same way.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "check.h"
#include "console/internal/time.h"

namespace {

namespace internal = hello::console::internal;
using internal::Instant;
using internal::TimeReading;
using internal::TimeSyntax;

auto fields(const TimeReading& r) {
  return std::make_tuple(r.year, r.month, r.day, r.hour, r.minute, r.second, r.offset_seconds,
                         r.has_offset, r.nanoseconds);
}

// Checks what parseCommonTime reads with `fraction` against the general reading; whether it read.
bool checkCommonTime(std::string_view text, bool fraction) {
  TimeReading fixed;
  Instant instant{.seconds = -1, .nanoseconds = 1};
  if (!internal::parseCommonTime(text, fraction, fixed, &instant)) {
    TimeReading again;
    HELLO_FUZZ_CHECK(!internal::parseCommonTime(text, fraction, again, nullptr));
    return false;
  }
  TimeReading without_instant;
  HELLO_FUZZ_CHECK(internal::parseCommonTime(text, fraction, without_instant, nullptr));
  HELLO_FUZZ_CHECK(fields(without_instant) == fields(fixed));
  HELLO_FUZZ_CHECK(fixed.has_offset);
  for (const TimeSyntax syntax :
       {TimeSyntax::kOwn, TimeSyntax::kOwnWithFraction, TimeSyntax::kAnyLogger}) {
    if ((syntax == TimeSyntax::kOwn) == fraction) continue;
    TimeReading general;
    HELLO_FUZZ_CHECK(internal::parseTimeText(text, syntax, general));
    HELLO_FUZZ_CHECK(fields(general) == fields(fixed));
    HELLO_FUZZ_CHECK(internal::instantOf(general) == instant);
  }
  return true;
}

// The number of fraction digits of a text the logger's own syntax with a fraction reads: the
// bytes between "SS." and the zone ("Z" or "+hh:mm").
std::size_t fractionDigits(std::string_view text) {
  if (text[19] != '.') return 0;
  const std::size_t zone = text.back() == 'Z' ? 1 : 6;
  return text.size() - zone - 20;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool without_fraction = checkCommonTime(text, false);
  const bool with_fraction = checkCommonTime(text, true);
  HELLO_FUZZ_CHECK(with_fraction || !without_fraction);
  TimeReading own;
  if (internal::parseTimeText(text, TimeSyntax::kOwn, own)) HELLO_FUZZ_CHECK(without_fraction);
  if (internal::parseTimeText(text, TimeSyntax::kOwnWithFraction, own) &&
      fractionDigits(text) <= 9) {
    HELLO_FUZZ_CHECK(with_fraction);
  }
  // Bytes that matter to a time text in any of its places, and one that is never right.
  static constexpr char kBytes[] = {'0', '1', '2', '5', '6', '9', ':', '.', 'Z', '+', '-', 'x'};
  std::string changed(text);
  for (std::size_t i = 14; i < changed.size() && i < 40; ++i) {
    for (const char c : kBytes) {
      changed[i] = c;
      for (const bool fraction : {false, true}) {
        static_cast<void>(checkCommonTime(text, fraction));
        static_cast<void>(checkCommonTime(changed, fraction));
      }
    }
    changed[i] = text[i];
  }
  return 0;
}
