// hello/logging/file_writer.h: log lines appended to a file, which a rotation tool may move away.
//
//   hello::logging::FileWriter file("/var/log/app.jsonl");
//   if (const std::error_code e = file.open()) { ... }
//   // In a SIGHUP handler: file.reopen();  (logrotate's postrotate: kill -HUP <pid>)
//
// Any number of threads may write through one writer; each request is written whole before the
// next starts, and a line cut short by a full disk is ended before the next (see FdWriter). It is
// a SafeByteSink (hello/logging/sink.h): a writer in static storage stays open until the process
// ends, so that static objects destroyed after it may still log through it, and when the process
// ends normally the lines of other threads are written whole or not at all.
#ifndef HELLO_LOGGING_FILE_WRITER_H_
#define HELLO_LOGGING_FILE_WRITER_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>

#include <hello/logging/sink.h>
#include <hello/logging/writer.h>

namespace hello::logging {

class FileWriter final : public SafeByteSink {
 public:
  // Nothing is opened until open(). `mode` is for a file that does not exist yet (the umask
  // applies as usual).
  explicit FileWriter(std::string path, mode_t mode = 0644);

  // Opens the path for appending, creating the file if needed, close-on-exec. Returns the
  // system's error, or none.
  std::error_code open();

  // Asks for the path to be opened afresh before the next line: safe to call from a signal
  // handler (it only sets a flag). When the new open fails, lines go on to the old file and that
  // line's write reports the error.
  void reopen() noexcept;

  // One write per request (a batch's lines in one). A writer that is not open reports EBADF.
  WriteResult write(std::string_view bytes) override;
  WriteResult writeLine(LogLevel level, std::string_view line) override;

  [[nodiscard]] const std::string& path() const;

 private:
  struct State;
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_FILE_WRITER_H_
