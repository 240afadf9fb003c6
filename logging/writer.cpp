#include "logging/writer.h"

#include <unistd.h>

#include <cerrno>

namespace logging {

constinit FdWriter internal::standard_error_writer(STDERR_FILENO);

WriteResult FdWriter::write(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, std::error_code(errno, std::system_category())};
    }
    if (n == 0) return {done, std::make_error_code(std::errc::io_error)};  // Never loop in place.
    done += static_cast<std::size_t>(n);
  }
  return {done, {}};
}

}  // namespace logging
