#include "tools/support/counting_new.h"

#include <cstdlib>
#include <new>

std::atomic<std::int64_t> testing_support::heap_allocations{0};

// malloc and free stand behind the replaced operators, so the compiler's pairing check is moot.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  testing_support::heap_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
