// hello/logging/file_writer.h: log lines appended to a file, which a rotation tool may move away.
//
//   hello::logging::FileWriter file("/var/log/app.jsonl");
//   if (const std::error_code e = file.open()) { ... }
//   // In a SIGHUP handler: file.reopen();  (logrotate's postrotate: kill -HUP <pid>)
//
// Any number of threads may write through one writer; each request is written whole before the
// next starts.
#ifndef HELLO_LOGGING_FILE_WRITER_H_
#define HELLO_LOGGING_FILE_WRITER_H_

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include <hello/logging/writer.h>

namespace hello::logging {

class FileWriter final : public ByteWriter {
 public:
  // Nothing is opened until open(). `mode` is for a file that does not exist yet (the umask
  // applies as usual).
  explicit FileWriter(std::string path, mode_t mode = 0644);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Opens the path for appending, creating the file if needed, close-on-exec. Returns the
  // system's error, or none.
  std::error_code open();

  // Asks for the path to be opened afresh before the next line: safe to call from a signal
  // handler (it only sets a flag). When the new open fails, lines go on to the old file and that
  // line's write reports the error.
  void reopen() noexcept { reopen_.store(true, std::memory_order_relaxed); }

  // One write per request. A writer that is not open reports EBADF.
  WriteResult write(std::string_view bytes) override;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  mode_t mode_;
  int fd_ = -1;
  std::atomic<bool> reopen_{false};
  std::mutex mutex_;
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_FILE_WRITER_H_
