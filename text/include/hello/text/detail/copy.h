// hello/text/detail/copy.h: memcpy, with the short copies of keys, values and line pieces (up to 32
// bytes) done inline by two overlapping moves of fixed size instead of a call. Installed: the
// deferred logger's public header records its events with it.
#ifndef HELLO_TEXT_DETAIL_COPY_H_
#define HELLO_TEXT_DETAIL_COPY_H_

#include <cstddef>
#include <cstring>

namespace hello::text::detail {

[[gnu::always_inline]] inline void copyBytes(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 16 && n <= 32) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n != 0) {
    std::memcpy(to, from, n);
  }
}

}  // namespace hello::text::detail

#endif  // HELLO_TEXT_DETAIL_COPY_H_
