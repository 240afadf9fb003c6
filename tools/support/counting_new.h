// tests/counting_new.h: a program that links counting_new.cpp has its global operator new
// replaced by one that counts, so that a test or a benchmark can tell how many heap allocations a
// piece of code made.
#ifndef HELLO_TESTS_COUNTING_NEW_H_
#define HELLO_TESTS_COUNTING_NEW_H_

#include <atomic>
#include <cstdint>

namespace testing_support {
extern std::atomic<std::int64_t> heap_allocations;
}  // namespace testing_support

#endif  // HELLO_TESTS_COUNTING_NEW_H_
