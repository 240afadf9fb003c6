// tests/capture.h: fakes for the logging tests. A capture sink keeps every line and can be told to
// fail; a stderr capture reads what the code under test writes to file descriptor 2.
#ifndef HELLO_TESTS_CAPTURE_H_
#define HELLO_TESTS_CAPTURE_H_

#include <stdio.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <hello/logging/writer.h>

#include "process.h"

namespace testing_support {

// Keeps each line it is given; with `fail` set it keeps nothing and returns `error`.
class CaptureWriter final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult write(std::string_view bytes) override {
    const std::lock_guard lock(mutex);
    if (fail) return {0, error};
    lines.emplace_back(bytes);
    return {bytes.size(), {}};
  }
  std::mutex mutex;
  std::vector<std::string> lines;
  bool fail = false;
  std::error_code error = std::make_error_code(std::errc::no_space_on_device);
};

// Accepts and discards every line.
class NullWriter final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult write(std::string_view bytes) override { return {bytes.size(), {}}; }
};

// While alive, file descriptor 2 goes to a temporary file; `text()` reads what was written.
class StderrCapture {
 public:
  StderrCapture() : file_(tmpfile()), saved_(dup(STDERR_FILENO)) {
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() { return readWholeFile(fileno(file_)); }

 private:
  FILE* file_;
  int saved_;
};

}  // namespace testing_support

#endif  // HELLO_TESTS_CAPTURE_H_
