#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <hello/cmdline/values.h>

namespace hello::cmdline {
namespace {

// Room for a sum of parts before its range is checked, and for exact fractions.
__extension__ typedef __int128 Wide;  // NOLINT(modernize-use-using): __extension__ needs it.

// The magnitude of an integer text after its sign: the prefix picks the base.
ValueError parseMagnitude(std::string_view digits, std::uint64_t& out) {
  int base = 10;
  if (digits.size() >= 2 && digits[0] == '0') {
    switch (digits[1]) {
      case 'x':
      case 'X': base = 16; break;
      case 'o':
      case 'O': base = 8; break;
      case 'b':
      case 'B': base = 2; break;
      default: break;
    }
    if (base != 10) digits.remove_prefix(2);
  }
  // from_chars takes no sign for an unsigned number, so a second sign is a parse error too.
  if (digits.empty()) return ValueError::kParse;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), out, base);
  if (end != digits.data() + digits.size()) return ValueError::kParse;
  if (error == std::errc::result_out_of_range) return ValueError::kRange;
  return error == std::errc() ? ValueError::kNone : ValueError::kParse;
}

struct Unit {
  std::string_view name;
  std::int64_t nanoseconds;
};

constexpr Unit kUnits[] = {
    {"ns", 1},
    {"us", 1'000},
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
};

// Fraction digits read exactly: 10^25 times the largest unit still fits in 128 bits, and digits
// after the 25th move the result by less than 1e-12 ns.
constexpr std::size_t kFractionDigits = 25;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ValueError parseInt(std::string_view text, std::int64_t& out) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t magnitude = 0;
  if (const ValueError e = parseMagnitude(text, magnitude); e != ValueError::kNone) return e;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > kMax + (negative ? 1 : 0)) return ValueError::kRange;
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return ValueError::kNone;
}

ValueError parseUint(std::string_view text, std::uint64_t& out) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t magnitude = 0;
  if (const ValueError e = parseMagnitude(text, magnitude); e != ValueError::kNone) return e;
  out = magnitude;
  return ValueError::kNone;
}

ValueError parseDuration(std::string_view text, std::chrono::nanoseconds& out) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (text == "0") {
    out = std::chrono::nanoseconds(0);
    return ValueError::kNone;
  }
  if (text.empty()) return ValueError::kParse;
  constexpr Wide kLimit = static_cast<Wide>(std::numeric_limits<std::int64_t>::max()) + 1;
  Wide total = 0;
  bool out_of_range = false;
  while (!text.empty()) {
    std::size_t i = 0;
    Wide whole = 0;
    std::size_t whole_digits = 0;
    // Saturates one past the limit: the limit itself is the magnitude of the most negative value,
    // so only a number above it is out of range whatever its sign.
    for (; i < text.size() && isDigit(text[i]); ++i, ++whole_digits) {
      whole = std::min(whole * 10 + (text[i] - '0'), kLimit + 1);
    }
    std::string_view fraction;
    if (i < text.size() && text[i] == '.') {
      const std::size_t start = ++i;
      while (i < text.size() && isDigit(text[i])) ++i;
      fraction = text.substr(start, i - start);
    }
    if (whole_digits == 0 && fraction.empty()) return ValueError::kParse;
    std::size_t unit_end = i;
    while (unit_end < text.size() && !isDigit(text[unit_end]) && text[unit_end] != '.') ++unit_end;
    const std::string_view unit_name = text.substr(i, unit_end - i);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (u.name == unit_name) unit = &u;
    }
    if (unit == nullptr) return ValueError::kParse;
    // Decimal arithmetic, truncated to whole nanoseconds at the end.
    Wide fraction_value = 0;
    Wide scale = 1;
    for (std::size_t d = 0; d < fraction.size() && d < kFractionDigits; ++d) {
      fraction_value = fraction_value * 10 + (fraction[d] - '0');
      scale *= 10;
    }
    total += whole * unit->nanoseconds + fraction_value * unit->nanoseconds / scale;
    if (whole > kLimit || total > kLimit) out_of_range = true;
    if (out_of_range) total = kLimit + 1;  // Stays out of range; keep reading for parse errors.
    text.remove_prefix(unit_end);
  }
  if (out_of_range || total > kLimit || (!negative && total == kLimit)) return ValueError::kRange;
  out = std::chrono::nanoseconds(static_cast<std::int64_t>(negative ? -total : total));
  return ValueError::kNone;
}

std::string formatDuration(std::chrono::nanoseconds value) {
  if (value.count() == 0) return "0";
  std::string text;
  Wide n = value.count();
  if (n < 0) {
    text.push_back('-');
    n = -n;
  }
  const auto append = [&text](Wide number) {
    char digits[48];
    auto u = static_cast<std::uint64_t>(number);
    text.append(digits, std::to_chars(digits, digits + sizeof digits, u).ptr);
  };
  // Whole parts with an optional fraction: "1.5" of a unit worth `unit` nanoseconds.
  const auto append_decimal = [&](Wide amount, std::int64_t unit, std::string_view name) {
    append(amount / unit);
    if (Wide rest = amount % unit; rest != 0) {
      std::string fraction;
      for (std::int64_t scale = unit / 10; scale > 0 && rest != 0; scale /= 10) {
        fraction.push_back(static_cast<char>('0' + static_cast<int>(rest / scale)));
        rest %= scale;
      }
      text.push_back('.');
      text += fraction;
    }
    text += name;
  };
  constexpr std::int64_t kSecond = 1'000'000'000;
  if (n < kSecond) {
    if (n < 1'000) {
      append_decimal(n, 1, "ns");
    } else if (n < 1'000'000) {
      append_decimal(n, 1'000, "us");
    } else {
      append_decimal(n, 1'000'000, "ms");
    }
    return text;
  }
  constexpr Wide kMinute = Wide{60} * kSecond;
  const Wide hours = n / (kMinute * 60);
  const Wide minutes = n / kMinute % 60;
  const Wide seconds = n % kMinute;
  if (hours != 0) {
    append(hours);
    text.push_back('h');
  }
  if (minutes != 0) {
    append(minutes);
    text.push_back('m');
  }
  if (seconds != 0) append_decimal(seconds, kSecond, "s");
  return text;
}

}  // namespace hello::cmdline
