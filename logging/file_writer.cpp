/*
 * Appends log bytes to the file at a path, through a descriptor kept in a state object handed to
 * the base sink. Construction opens nothing: open() does that at once and reports failure, while
 * reopen() only raises a flag that the next write acts on. Batches and single lines both end in
 * writeBytes, which first swaps the descriptor if asked.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include <hello/logging/file_writer.h>

#include "internal/descriptor.h"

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

// The writer's state: its file, the flag a signal handler sets, and whether a failed write left
// part of a line behind.
struct FileWriter::State final : SinkState {
  State(std::string file_path, mode_t file_mode) : path(std::move(file_path)), mode(file_mode) {}
  ~State() override {
    if (fd >= 0) ::close(fd);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  WriteResult write(const LogBatch& batch) override { return writeBytes(batch.bytes); }
  WriteResult writeLine(const LogRecord& record) final { return writeBytes(record.line); }

  WriteResult writeBytes(std::string_view bytes) {
    std::error_code reopen_error;
    // The plain load spares the usual write an atomic exchange. The flag is cleared before the
    // file is opened, so a request arriving during the open stays set for the next write.
    if (reopen_asked.load(std::memory_order_relaxed) && reopen_asked.exchange(false)) {
      const int next = openForAppending(path, mode);
      if (next < 0) {
        // The old descriptor, if there is one, stays in use and still takes these bytes; another
        // attempt needs a new request.
        reopen_error = {errno, std::system_category()};
      } else {
        if (fd >= 0) ::close(fd);
        fd = next;
        mid_line = false;  // A new file.
      }
    }
    if (fd < 0) return {0, std::make_error_code(std::errc::bad_file_descriptor)};
    const WriteResult result = internal::writeLines(fd, bytes, mid_line);
    // The write's own error wins; a failed reopen is reported even when all bytes were written.
    return {result.count, result.error ? result.error : reopen_error};
  }

  std::string path;
  mode_t mode;
  int fd = -1;
  bool mid_line = false;
  std::atomic<bool> reopen_asked{false};  // Set by a signal handler.
};

FileWriter::FileWriter(std::string path, mode_t mode)
    : SafeByteSink(std::make_unique<State>(std::move(path), mode)) {}

WriteResult FileWriter::write(std::string_view bytes) {
  return writeLineTo<State>(LogLevel::kNoLevel, bytes);
}

WriteResult FileWriter::writeLine(LogLevel level, std::string_view line) {
  return writeLineTo<State>(level, line);
}

const std::string& FileWriter::path() const { return state<State>().path; }

void FileWriter::reopen() noexcept {
  state<State>().reopen_asked.store(true, std::memory_order_relaxed);
}

std::error_code FileWriter::open() {
  return locked([this]() -> std::error_code {
    auto& s = state<State>();
    // Opened before the old descriptor is closed, so a failure leaves the current file in use.
    const int fd = openForAppending(s.path, s.mode);
    if (fd < 0) return {errno, std::system_category()};
    if (s.fd >= 0) ::close(s.fd);
    s.fd = fd;
    s.mid_line = false;
    // This open also satisfies a reopen still pending.
    s.reopen_asked.store(false, std::memory_order_relaxed);
    return {};
  });
}

}  // namespace hello::logging
