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

// Standard output, buffered. When a write fails, what was buffered and everything after it is
// dropped, and the failure is kept for the program to act on: a reader that has gone (EPIPE)
// ends it quietly, any other failure with a diagnostic. Nothing here ends the process; the
// loops that read inputs stop once the output is closed.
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
  // Whether a write failed: nothing more is written.
  [[nodiscard]] bool closed() const { return error_ != 0; }
  // The errno of the write that failed; 0 while none has.
  [[nodiscard]] int error() const { return error_; }
  // Standard output is the pipe to `pager` (not owned; null for none).
  void setPager(Pager* pager) { pager_ = pager; }

 private:
  static constexpr std::size_t kFlushSize = std::size_t{64} * 1024;
  std::string buffer_;
  std::string* into_ = nullptr;
  int error_ = 0;
  Pager* pager_ = nullptr;
};

}  // namespace logview

#endif  // HELLO_LOGVIEW_OUTPUT_H_
