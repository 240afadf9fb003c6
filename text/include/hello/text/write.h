// hello/text/write.h: writing a whole buffer to a file descriptor. Any thread may call it; it
// holds no lock, so callers that share a descriptor serialise their requests themselves.
#ifndef HELLO_TEXT_WRITE_H_
#define HELLO_TEXT_WRITE_H_

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string_view>
#include <system_error>

namespace hello::text {

struct WriteAllResult {
  std::size_t count = 0;  // Bytes written before the error, or all of them.
  std::error_code error;  // The system's error; empty when every byte is out.
};

namespace detail {
// writeAll after a first write that returned `first` (with errno as it left it) and did not
// take everything.
WriteAllResult finishWrite(int fd, std::string_view bytes, ssize_t first);
}  // namespace detail

// Writes every byte of `bytes` to `fd`, going on after partial and interrupted writes. A
// descriptor in non-blocking mode that is full (EAGAIN) is waited for with poll() and written
// on, just as a blocking write would wait; the descriptor's flags are never changed. Stops at
// the first other error, and treats a write that accepts nothing as an I/O error rather than
// trying again forever. The common case, one write that takes every byte, is inline.
inline WriteAllResult writeAll(int fd, std::string_view bytes) {
  if (bytes.empty()) return {};
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  if (n == static_cast<ssize_t>(bytes.size())) [[likely]] {
    return {bytes.size(), {}};
  }
  return detail::finishWrite(fd, bytes, n);
}

}  // namespace hello::text

#endif  // HELLO_TEXT_WRITE_H_
