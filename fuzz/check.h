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

#endif  // HELLO_FUZZ_CHECK_H_
