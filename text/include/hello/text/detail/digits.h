// hello/text/detail/digits.h: the two decimal digits of each number 0-99, looked up rather than
// divided out: every time written or shown has a few of them.
#ifndef HELLO_TEXT_DETAIL_DIGITS_H_
#define HELLO_TEXT_DETAIL_DIGITS_H_

#include <array>
#include <cstddef>
#include <cstring>

namespace hello::text::detail {

inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes `value` (0-99) as two digits at `out` and returns the end.
inline char* writeTwoDigits(char* out, unsigned value) {
  std::memcpy(out, &kDigitPairs[2 * static_cast<std::size_t>(value)], 2);
  return out + 2;
}

}  // namespace hello::text::detail

#endif  // HELLO_TEXT_DETAIL_DIGITS_H_
