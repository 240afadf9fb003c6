// logging/internal/report.h: what the library itself says about lines: the diagnostic of a failed
// write, and the line that counts the lines a writer left out. Any thread may call these.
#ifndef HELLO_LOGGING_INTERNAL_REPORT_H_
#define HELLO_LOGGING_INTERNAL_REPORT_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "internal/clock.h"

namespace hello::logging::internal {

// Writes `logging: could not write event: <reason>` and a line feed to standard error: the one
// diagnostic of an event whose write failed.
void reportWriteFailure(const std::error_code& error);

// The line that says how many lines were left out, with its line feed:
//   {"level":"warn","<name>":<count>,"time":"<the second's time>","message":"<message>"}
// built on the stack, so that a report from a caller's path allocates nothing.
class CountLine {
 public:
  // `name` and `message` are constants of the library's, at most kMaxText bytes each.
  CountLine(std::string_view name, std::uint64_t count, std::int64_t unix_seconds,
            std::string_view message);

  [[nodiscard]] std::string_view text() const { return {bytes_.data(), size_}; }

  static constexpr std::size_t kMaxText = 40;

 private:
  std::array<char, 64 + 2 * kMaxText + 24 + kTimeTextCapacity> bytes_;
  std::size_t size_ = 0;
};

}  // namespace hello::logging::internal

#endif  // HELLO_LOGGING_INTERNAL_REPORT_H_
