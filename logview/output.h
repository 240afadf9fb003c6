// logview/output.h: standard output, buffered, and the program's diagnostics.
#ifndef HELLO_LOGVIEW_OUTPUT_H_
#define HELLO_LOGVIEW_OUTPUT_H_

#include <string>
#include <string_view>

namespace logview {

class Pager;

// Writes `logview: WHAT: REASON` to standard error; `what` is a file name or a subject, written in
// the quoted form when it holds anything the quoted form escapes.
void complain(std::string_view what, std::string_view reason);
void complainErrno(std::string_view what, int error);

// A file name as diagnostics show it: as it is, or in the quoted form when it holds anything the
// quoted form escapes.
[[nodiscard]] std::string shownName(std::string_view name);
// What -names puts before each output line of the input `name`: its shown name and ": ", the name
// and colon dark grey in colour.
[[nodiscard]] std::string namePrefix(std::string_view name, bool color);

// Standard output, buffered. A reader that has gone ends the program quietly with the status of
// the inputs so far (after waiting for the pager, when that was the reader); another failure says
// so and ends it with status 1.
class Output {
 public:
  Output() = default;
  // What is flushed is appended to `into` rather than written (for tests and fuzzers).
  explicit Output(std::string* into) : into_(into) {}

  std::string& buffer() { return buffer_; }
  void flush();
  void flushIfFull() {
    if (buffer_.size() >= kFlushSize) flush();
  }
  void setStatusIfGone(int status) { status_if_gone_ = status; }
  // Standard output is the pipe to `pager` (not owned; null for none).
  void setPager(Pager* pager) { pager_ = pager; }

 private:
  static constexpr std::size_t kFlushSize = std::size_t{64} * 1024;
  std::string buffer_;
  std::string* into_ = nullptr;
  int status_if_gone_ = 0;
  Pager* pager_ = nullptr;
};

}  // namespace logview

#endif  // HELLO_LOGVIEW_OUTPUT_H_
