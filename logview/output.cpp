#include "logview/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <hello/logging/writer.h>
#include <hello/text/quote.h>
#include <hello/text/write.h>

#include "logview/pager.h"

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
  hello::text::WriteAllResult result = hello::text::writeAll(STDOUT_FILENO, buffer_);
  if (pager_ != nullptr) {
    pager_->took(std::string_view(buffer_).substr(0, result.count));
    if (result.error.value() == EPIPE && pager_->takeBack()) {
      // The pager never started: what it was given has been written directly, and so is the rest.
      pager_ = nullptr;
      result = hello::text::writeAll(STDOUT_FILENO, std::string_view(buffer_).substr(result.count));
    }
  }
  buffer_.clear();
  if (!result.error) return;
  if (pager_ != nullptr) pager_->finish();
  if (result.error.value() == EPIPE) std::_Exit(status_if_gone_);
  complainErrno("standard output", result.error.value());
  std::_Exit(1);
}

}  // namespace logview
