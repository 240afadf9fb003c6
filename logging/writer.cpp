#include <unistd.h>

#include <type_traits>

#include <hello/logging/writer.h>
#include <hello/text/write.h>

#include "logging/internal/exit_gate.h"

namespace hello::logging {

constinit FdWriter internal::standard_error_writer(STDERR_FILENO);
static_assert(std::is_trivially_destructible_v<FdWriter>, "writers must outlive static objects");

WriteResult FdWriter::write(std::string_view bytes) {
  const internal::ExitGate gate;
  if (!gate.open()) return {bytes.size(), {}};  // The process is ending: not at all.
  const std::lock_guard lock(mutex_);
  const text::WriteAllResult result = text::writeAll(fd_, bytes);
  return {result.count, result.error};
}

}  // namespace hello::logging
