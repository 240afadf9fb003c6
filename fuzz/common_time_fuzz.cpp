// Any bytes as a time text, through the reader of the commonest form by its fixed places
// (parseCommonTime) and the general reading (parseTimeText, then instantOf), which stays the
// definition: whenever the fixed places read a text, the general reading in the syntax its caller
// uses (the logger's own with a fraction, and every logger's, when a fraction is allowed; the
// logger's own without one when not) reads it to the same fields, and the instant given with
// them is instantOf's; the same fields come without the instant asked for. And the fixed places
// read every text of their form: every one the logger's own syntax reads, and every one it reads
// with a fraction of at most nine digits.
#include <cstdint>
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
  return 0;
}
