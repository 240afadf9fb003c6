#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <hello/text/write.h>

namespace hello::text {

WriteAllResult detail::finishWrite(int fd, std::string_view bytes, ssize_t first) {
  std::size_t done = 0;
  for (ssize_t n = first;; n = ::write(fd, bytes.data() + done, bytes.size() - done)) {
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      if (done == bytes.size()) return {done, {}};
      continue;
    }
    if (n == 0) return {done, std::make_error_code(std::errc::io_error)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Full for now: wait until the reader makes room. An error or hang-up shows on the next
      // write, with the system's own reason.
      pollfd p{fd, POLLOUT, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      continue;
    }
    return {done, std::error_code(errno, std::system_category())};
  }
}

}  // namespace hello::text
