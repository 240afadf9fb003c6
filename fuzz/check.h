// fuzz/check.h: the one way a fuzz target reports a broken property: say which, then abort.
#ifndef HELLO_FUZZ_CHECK_H_
#define HELLO_FUZZ_CHECK_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#define HELLO_FUZZ_CHECK(condition)                                                         \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace fuzz_support {

// The input as an argument vector: its pieces between NUL bytes.
inline std::vector<std::string_view> splitOnNul(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The length of the well-formed UTF-8 sequence at the start of `s` (RFC 3629: shortest form, no
// surrogates, nothing above U+10FFFF), judged from the code point it spells; 0 when there is none.
// Written here, byte by byte, so that no target judges the code under test by that code.
inline std::size_t wellFormedLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(s[i]));
  };
  const unsigned lead = b(0);
  std::size_t n = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0)
    n = 2;
  else if ((lead & 0xF0) == 0xE0)
    n = 3;
  else if ((lead & 0xF8) == 0xF0)
    n = 4;
  else
    return 0;
  if (s.size() < n) return 0;
  std::uint32_t code = lead & (0x7FU >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(i) & 0x3F);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// The value of a lower-case hexadecimal digit (the only case the code under test writes), or -1.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The diagnostic of a rejected command line: `output` must end with the usage text, after at most
// one diagnostic ending in a line feed (an argument's own bytes may hold more); the diagnostic
// without that line feed, or empty for a request for help.
inline std::string_view rejectionDiagnostic(std::string_view output, std::string_view usage) {
  HELLO_FUZZ_CHECK(output.size() >= usage.size() && output.ends_with(usage));
  const std::string_view diagnostic = output.substr(0, output.size() - usage.size());
  if (diagnostic.empty()) return diagnostic;
  HELLO_FUZZ_CHECK(diagnostic.ends_with('\n'));
  return diagnostic.substr(0, diagnostic.size() - 1);
}

}  // namespace fuzz_support

#endif  // HELLO_FUZZ_CHECK_H_
