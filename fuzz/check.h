// fuzz/check.h: the one way a fuzz target reports a broken property: say which, then abort.
#ifndef HELLO_FUZZ_CHECK_H_
#define HELLO_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define HELLO_FUZZ_CHECK(condition)                                                         \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace fuzz_support {

// The value of a lower-case hexadecimal digit (the only case the code under test writes), or -1.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace fuzz_support

#endif  // HELLO_FUZZ_CHECK_H_
