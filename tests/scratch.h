// tests/scratch.h: a directory of a test's own, removed with what it holds when the test ends.
#ifndef HELLO_TESTS_SCRATCH_H_
#define HELLO_TESTS_SCRATCH_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* tmp = getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hello-XXXXXX";
    path_ = mkdtemp(name.data()) != nullptr ? name : std::string();
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Empty when no directory could be made.
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file holding `text`, in a directory of its own, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& text) : path_(dir_.path() + "/input.log") {
    std::ofstream(path_, std::ios::binary) << text;
  }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  ScratchDirectory dir_;
  std::string path_;
};

// The whole file at `path`, or nothing when it cannot be read.
inline std::string readFileAt(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace testing_support

#endif  // HELLO_TESTS_SCRATCH_H_
