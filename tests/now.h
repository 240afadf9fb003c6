// tests/now.h: the wall clock in whole seconds, read as the logger reads it. time() is coarser:
// it can still say the last second for a few milliseconds after the logger's clock has moved on.
#ifndef HELLO_TESTS_NOW_H_
#define HELLO_TESTS_NOW_H_

#include <chrono>
#include <cstdint>

namespace testing_support {

inline std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace testing_support

#endif  // HELLO_TESTS_NOW_H_
