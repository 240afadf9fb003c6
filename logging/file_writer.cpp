#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <hello/logging/file_writer.h>

#include "internal/descriptor.h"
#include "internal/exit_gate.h"
#include "internal/fork.h"
#include "internal/lasting.h"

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

// On the heap, so that a writer in static storage can leave it in place when it is destroyed.
struct FileWriter::State {
  std::string path;
  mode_t mode;
  int fd = -1;
  bool mid_line = false;
  std::atomic<bool> reopen{false};  // Set by a signal handler.
  internal::ForkSafeMutex mutex{internal::forkGeneration()};
};

FileWriter::FileWriter(std::string path, mode_t mode)
    : state_(new State{.path = std::move(path), .mode = mode}) {}

FileWriter::~FileWriter() {
  if (internal::inStaticStorage(this)) return;  // Open, for whatever logs later in the exit.
  if (state_->fd >= 0) ::close(state_->fd);
  delete state_;
}

const std::string& FileWriter::path() const { return state_->path; }

void FileWriter::reopen() noexcept { state_->reopen.store(true, std::memory_order_relaxed); }

std::error_code FileWriter::open() {
  const internal::ForkSafeLock lock(state_->mutex);
  const int fd = openForAppending(state_->path, state_->mode);
  if (fd < 0) return {errno, std::system_category()};
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = fd;
  state_->mid_line = false;
  state_->reopen.store(false, std::memory_order_relaxed);
  return {};
}

WriteResult FileWriter::write(std::string_view bytes) {
  const internal::ExitGate gate;
  if (!gate.open()) return {bytes.size(), {}};  // The process is ending: not at all.
  State& s = *state_;
  const internal::ForkSafeLock lock(s.mutex);
  std::error_code reopen_error;
  if (s.reopen.load(std::memory_order_relaxed) && s.reopen.exchange(false)) {
    const int fd = openForAppending(s.path, s.mode);
    if (fd < 0) {
      reopen_error = {errno, std::system_category()};
    } else {
      if (s.fd >= 0) ::close(s.fd);
      s.fd = fd;
      s.mid_line = false;  // A new file.
    }
  }
  if (s.fd < 0) return {0, std::make_error_code(std::errc::bad_file_descriptor)};
  const WriteResult result = internal::writeLines(s.fd, bytes, s.mid_line);
  return {result.count, result.error ? result.error : reopen_error};
}

}  // namespace hello::logging
