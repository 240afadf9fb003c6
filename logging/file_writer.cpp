#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <hello/logging/file_writer.h>
#include <hello/text/write.h>

#include "logging/internal/exit_gate.h"

namespace hello::logging {
namespace {

int openForAppending(const std::string& path, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

FileWriter::FileWriter(std::string path, mode_t mode) : path_(std::move(path)), mode_(mode) {}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code FileWriter::open() {
  const std::lock_guard lock(mutex_);
  const int fd = openForAppending(path_, mode_);
  if (fd < 0) return {errno, std::system_category()};
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  reopen_.store(false, std::memory_order_relaxed);
  return {};
}

WriteResult FileWriter::write(std::string_view bytes) {
  const internal::ExitGate gate;
  if (!gate.open()) return {bytes.size(), {}};  // The process is ending: not at all.
  const std::lock_guard lock(mutex_);
  std::error_code reopen_error;
  if (reopen_.load(std::memory_order_relaxed) && reopen_.exchange(false)) {
    const int fd = openForAppending(path_, mode_);
    if (fd < 0) {
      reopen_error = {errno, std::system_category()};
    } else {
      if (fd_ >= 0) ::close(fd_);
      fd_ = fd;
    }
  }
  if (fd_ < 0) return {0, std::make_error_code(std::errc::bad_file_descriptor)};
  const text::WriteAllResult result = text::writeAll(fd_, bytes);
  return {result.count, result.error ? result.error : reopen_error};
}

}  // namespace hello::logging
