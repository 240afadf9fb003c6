// tests/counting_new.h: replaces the global operator new with one that counts, so that a test or
// a benchmark can tell how many heap allocations a piece of code made. Include it in exactly one
// file of a program.
#ifndef HELLO_TESTS_COUNTING_NEW_H_
#define HELLO_TESTS_COUNTING_NEW_H_

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace testing_support {
inline std::atomic<std::int64_t> heap_allocations{0};
}  // namespace testing_support

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  testing_support::heap_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#endif  // HELLO_TESTS_COUNTING_NEW_H_
