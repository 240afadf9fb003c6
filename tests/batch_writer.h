// tests/batch_writer.h: a destination for the writers that hold lines back, which keeps each batch
// it is given and can hold a write until the test lets it go.
#ifndef HELLO_TESTS_BATCH_WRITER_H_
#define HELLO_TESTS_BATCH_WRITER_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <hello/logging/writer.h>

namespace testing_support {

// Keeps every batch it is given, and for each flush how many batches it had by then; a flush
// returns `flush_error`. With `hold`, each write waits until release().
class BatchWriter final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult flush() override {
    const std::lock_guard lock(mutex);
    flushed_after.push_back(batches.size());
    return {0, flush_error};
  }
  hello::logging::WriteResult write(std::string_view bytes) override {
    std::unique_lock lock(mutex);
    entered = true;
    released.notify_all();
    released.wait(lock, [this] { return !hold; });
    batches.emplace_back(bytes);
    return {bytes.size(), {}};
  }
  void release() {
    {
      const std::lock_guard lock(mutex);
      hold = false;
    }
    released.notify_all();
  }
  std::vector<std::string> snapshot() {
    const std::lock_guard lock(mutex);
    return batches;
  }
  std::mutex mutex;
  std::condition_variable released;
  // Returns once a write is waiting in a hold.
  void awaitHeldWrite() {
    std::unique_lock lock(mutex);
    released.wait(lock, [this] { return entered; });
  }
  bool hold = false;
  bool entered = false;
  std::vector<std::string> batches;
  std::vector<std::size_t> flushed_after;
  std::error_code flush_error;
};

// A line of `length` bytes: `c` repeated, then a line feed.
inline std::string lineOf(char c, std::size_t length) { return std::string(length - 1, c) + "\n"; }

}  // namespace testing_support

#endif  // HELLO_TESTS_BATCH_WRITER_H_
