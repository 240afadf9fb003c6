// hello/logging/level.h: severities and the process-wide level threshold. Any thread may read or
// set the threshold; it is one atomic 32-bit cell.
#ifndef HELLO_LOGGING_LEVEL_H_
#define HELLO_LOGGING_LEVEL_H_

#include <atomic>
#include <cstdint>
#include <string_view>

namespace hello::logging {

// Severities rise with their numbers. kNoLevel events carry no level member; kDisabled events (and
// numbers above it) are never written.
enum class LogLevel : std::uint8_t {
  kDebug = 0,
  kInfo = 1,
  kWarn = 2,
  kError = 3,
  kFatal = 4,
  kPanic = 5,
  kNoLevel = 6,
  kDisabled = 7,
};

// The name written as the value of the level member: "debug" ... "panic"; empty for kNoLevel,
// kDisabled and every number above.
[[nodiscard]] std::string_view levelName(LogLevel level);

namespace internal {
inline constinit std::atomic<std::uint32_t> level_threshold{0};
}  // namespace internal

// Every event below the threshold is dropped, whatever its logger allows. It starts at kDebug.
inline void setLevelThreshold(LogLevel level) {
  internal::level_threshold.store(static_cast<std::uint32_t>(level), std::memory_order_relaxed);
}

// The threshold's low 8 bits, read with one relaxed atomic load.
[[nodiscard]] inline LogLevel levelThreshold() {
  return static_cast<LogLevel>(internal::level_threshold.load(std::memory_order_relaxed) & 0xFFU);
}

}  // namespace hello::logging

#endif  // HELLO_LOGGING_LEVEL_H_
