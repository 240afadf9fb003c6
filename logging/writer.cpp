#include <unistd.h>

#include <type_traits>

#include <hello/logging/writer.h>
#include <hello/text/write.h>

#include "internal/descriptor.h"
#include "internal/exit_gate.h"
#include "internal/final_flush.h"
#include "internal/fork.h"

namespace hello::logging {
namespace {

// The locks of the descriptor writers, one per descriptor number (numbers beyond the table share):
// two writers on one descriptor take turns too. Kept here rather than in each writer so that the
// writer's header shows no locking, and the standard-error writer stays a constant.
constexpr std::size_t kFdLocks = 64;
constinit internal::ForkSafeMutex fd_locks[kFdLocks];

internal::ForkSafeMutex& lockOf(int fd) { return fd_locks[static_cast<unsigned>(fd) % kFdLocks]; }

}  // namespace

constinit FdWriter internal::standard_error_writer(STDERR_FILENO);
static_assert(std::is_trivially_destructible_v<FdWriter>, "writers must outlive static objects");

WriteResult internal::writeLines(int fd, std::string_view bytes, bool& mid_line) {
  if (mid_line) [[unlikely]] {
    const text::WriteAllResult end = text::writeAll(fd, "\n");
    if (end.error) return {0, end.error};
    mid_line = false;
  }
  const text::WriteAllResult result = text::writeAll(fd, bytes);
  if (result.error && result.count != 0 && bytes[result.count - 1] != '\n') mid_line = true;
  return {result.count, result.error};
}

WriteResult FdWriter::write(std::string_view bytes) {
  const internal::ExitGate gate;
  if (!gate.open()) return {bytes.size(), {}};  // The process is ending: not at all.
  const internal::ForkSafeLock lock(lockOf(fd_));
  return internal::writeLines(fd_, bytes, mid_line_);
}

WriteResult LogSink::writeBatch(const LogBatch& batch) {
  std::error_code first;
  for (const LogRecord& record : batch.records) {
    const WriteResult r = writeLine(record.level, record.line);
    if (r.error && !first) first = r.error;
  }
  return {batch.bytes.size(), first};
}

void flushAllWriters() { internal::FinalFlush::flushAll(false); }

}  // namespace hello::logging
