// hello/logging/level.h: severities and the process-wide level threshold. Any thread may read or
// set the threshold; it is one atomic 32-bit cell.
#ifndef HELLO_LOGGING_LEVEL_H_
#define HELLO_LOGGING_LEVEL_H_

#include <atomic>
#include <cstdint>
#include <optional>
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

// Reads a level's name in any letter case: "debug", "info", "warn" (or "warning"), "error",
// "fatal", "panic" and "disabled"; nothing for any other text. For an environment variable or an
// option: parseLevel(getenv("LOG_LEVEL")).
[[nodiscard]] std::optional<LogLevel> parseLevel(std::string_view name);
// The same for a C string; a null pointer (an unset variable) reads as nothing, as an unknown name.
[[nodiscard]] std::optional<LogLevel> parseLevel(const char* name);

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
