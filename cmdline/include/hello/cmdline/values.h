// hello/cmdline/values.h: the texts that option values are read from and shown as: integers,
// floating point and durations, with the reasons a text is refused. Pure functions; any thread
// may call them.
#ifndef HELLO_CMDLINE_VALUES_H_
#define HELLO_CMDLINE_VALUES_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace hello::cmdline {

// Why a value text was refused: the diagnostics say "parse error" or "value out of range".
enum class ValueError : std::uint8_t { kNone, kParse, kRange };

// Integers: decimal, or 0x, 0o, 0b in either letter case (a leading 0 alone is decimal), with an
// optional sign before the prefix ("-0x10"); the unsigned kind takes "+" only. No separators.
[[nodiscard]] ValueError parseInt(std::string_view text, std::int64_t& out);
[[nodiscard]] ValueError parseUint(std::string_view text, std::uint64_t& out);

// Floating point: decimal with an optional sign and exponent, "inf", "infinity" and "nan" in any
// letter case. Too large for a double is out of range; too small becomes the nearest double.
[[nodiscard]] ValueError parseFloat(std::string_view text, double& out);

// Durations: an optional sign, then one or more decimal numbers each with a unit ns, us, ms, s, m
// or h ("1.5s", "1h30m", "250ms", "-2m"), or "0" alone. Fractions are exact; parts below a
// nanosecond are dropped.
[[nodiscard]] ValueError parseDuration(std::string_view text, std::chrono::nanoseconds& out);

// The texts the usage shows for defaults, each of which reads back as the same value: the shortest
// round-trip decimal for a double ("0.5", "1e+100", "inf"), and the largest units first for a
// duration ("1h30m", "1.5s", "250ms", "-2m", "0").
[[nodiscard]] std::string formatFloat(double value);
[[nodiscard]] std::string formatDuration(std::chrono::nanoseconds value);

}  // namespace hello::cmdline

#endif  // HELLO_CMDLINE_VALUES_H_
