#include "logview/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <hello/logging/writer.h>
#include <hello/text/quote.h>
#include <hello/text/write.h>

#include "logview/pager.h"
#include "logview/progress.h"
#include "logview/stop.h"

namespace logview {

std::string shownName(std::string_view name) {
  std::string quoted = hello::text::quoted(name);
  // Unescaped, the quoted form is the name plus two quote marks: a 5-byte name gives 7 bytes,
  // matching from index 1.
  if (quoted.size() == name.size() + 2 && quoted.compare(1, name.size(), name) == 0) {
    return std::string(name);  // Nothing in it needs an escape.
  }
  return quoted;
}

std::string namePrefix(std::string_view name, bool color) {
  if (!color) return shownName(name) + ": ";
  return "\x1b[90m" + shownName(name) + ":\x1b[0m ";
}

void complain(std::string_view what, std::string_view reason) {
  eraseProgress();  // The message on a line of its own; the report shows again below it.
  std::string line = "logview: ";
  line += shownName(what);
  line += ": ";
  line += reason;
  line.push_back('\n');
  static_cast<void>(hello::text::writeAll(STDERR_FILENO, line));
}

void complainErrno(std::string_view what, int error) { complain(what, std::strerror(error)); }

void Output::flush() {
  if (buffer_.empty()) return;
  if (error_ != 0) {
    buffer_.clear();
    return;
  }
  if (into_ != nullptr) {
    into_->append(buffer_);
    buffer_.clear();
    return;
  }
  eraseProgressForOutput();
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
  if (result.error) {
    error_ = result.error.value();
    requestStop();  // Nothing more can be shown: the inputs need not be read on.
  }
}

}  // namespace logview
