#include "logview/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <hello/logging/writer.h>
#include <hello/text/quote.h>
#include <hello/text/write.h>

namespace logview {

void complain(std::string_view what, std::string_view reason) {
  std::string line = "logview: ";
  const std::string quoted = hello::text::quoted(what);
  if (quoted.size() == what.size() + 2 && quoted.compare(1, what.size(), what) == 0) {
    line += what;  // Nothing in it needs an escape.
  } else {
    line += quoted;
  }
  line += ": ";
  line += reason;
  line.push_back('\n');
  static_cast<void>(hello::text::writeAll(STDERR_FILENO, line));
}

void complainErrno(std::string_view what, int error) { complain(what, std::strerror(error)); }

void Output::flush() {
  if (buffer_.empty()) return;
  if (into_ != nullptr) {
    into_->append(buffer_);
    buffer_.clear();
    return;
  }
  const hello::text::WriteAllResult result = hello::text::writeAll(STDOUT_FILENO, buffer_);
  buffer_.clear();
  if (!result.error) return;
  if (result.error.value() == EPIPE) std::_Exit(status_if_gone_);
  complainErrno("standard output", result.error.value());
  std::_Exit(1);
}

}  // namespace logview
