// hello/logging/level.h: severities, the one table of level names, and the process-wide level
// threshold. Any thread may read or set the threshold; it is one atomic 32-bit cell.
#ifndef HELLO_LOGGING_LEVEL_H_
#define HELLO_LOGGING_LEVEL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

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

// The levels of every logger, in rank: the logger's own (LogLevel's, one step up) and trace below
// them, which other loggers have; kNone for a line of no known level. What a viewer reads a line's
// level as, and filters by.
enum class Severity : std::int8_t {
  kNone = -1,
  kTrace,
  kDebug,
  kInfo,
  kWarn,
  kError,
  kFatal,
  kPanic
};

// The severity of a logger's level; kNone for kNoLevel, kDisabled and above.
[[nodiscard]] constexpr Severity severityOf(LogLevel level) {
  return level <= LogLevel::kPanic ? static_cast<Severity>(static_cast<int>(level) + 1)
                                   : Severity::kNone;
}

// Which names a reading of a level's name takes (see kLevelNames).
enum class LevelNames : std::uint8_t {
  kOwn = 1,       // The logger's six, exactly as it writes them: "debug" ... "panic".
  kOption = 2,    // The names an option or a variable may give, in any letter case.
  kAnyLogger = 4  // Every logger's vocabulary, in any letter case.
};

namespace detail {
struct LevelName {
  std::string_view name;  // In lower case.
  Severity severity;
  std::uint8_t names;  // The LevelNames that take it.
  LogLevel level;      // The logger's level it stands for (kOption names); kNoLevel for none.
};
inline constexpr auto kOwnName = static_cast<std::uint8_t>(LevelNames::kOwn);
inline constexpr auto kOptionName = static_cast<std::uint8_t>(LevelNames::kOption);
inline constexpr auto kAnyLoggerName = static_cast<std::uint8_t>(LevelNames::kAnyLogger);
inline constexpr std::uint8_t kEveryName = kOwnName | kOptionName | kAnyLoggerName;
}  // namespace detail

// The one table of level names: the logger's own six first, in the order of their levels, then the
// names other loggers give the same severities, then the option-only "disabled". A name another
// logger uses is one row here.
inline constexpr detail::LevelName kLevelNames[] = {
    {"debug", Severity::kDebug, detail::kEveryName, LogLevel::kDebug},
    {"info", Severity::kInfo, detail::kEveryName, LogLevel::kInfo},
    {"warn", Severity::kWarn, detail::kEveryName, LogLevel::kWarn},
    {"error", Severity::kError, detail::kEveryName, LogLevel::kError},
    {"fatal", Severity::kFatal, detail::kEveryName, LogLevel::kFatal},
    {"panic", Severity::kPanic, detail::kEveryName, LogLevel::kPanic},
    {"warning", Severity::kWarn, detail::kOptionName | detail::kAnyLoggerName, LogLevel::kWarn},
    {"trace", Severity::kTrace, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"information", Severity::kInfo, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"notice", Severity::kInfo, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"err", Severity::kError, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"critical", Severity::kFatal, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"crit", Severity::kFatal, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"alert", Severity::kFatal, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"emerg", Severity::kFatal, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"emergency", Severity::kFatal, detail::kAnyLoggerName, LogLevel::kNoLevel},
    // Names of other scales, each read as the nearest of ours: below debug (winston's and tslog's
    // silly, Python's NOTSET, log4j's ALL), between debug and info (winston's verbose and http),
    // beside info (loguru's SUCCESS; consola's log, success, fail, ready, start and box, which it
    // ranks with info), and the levels a logger writes whatever its threshold (log4js's MARK,
    // log4j's OFF, Ruby's UNKNOWN, written ANY, and consola's silent) as fatal.
    {"silly", Severity::kTrace, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"notset", Severity::kTrace, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"all", Severity::kTrace, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"verbose", Severity::kDebug, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"http", Severity::kDebug, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"success", Severity::kInfo, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"log", Severity::kInfo, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"fail", Severity::kInfo, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"ready", Severity::kInfo, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"start", Severity::kInfo, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"box", Severity::kInfo, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"mark", Severity::kFatal, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"off", Severity::kFatal, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"unknown", Severity::kFatal, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"any", Severity::kFatal, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"silent", Severity::kFatal, detail::kAnyLoggerName, LogLevel::kNoLevel},
    {"disabled", Severity::kNone, detail::kOptionName, LogLevel::kDisabled},
};

// The name written as the value of the level member: "debug" ... "panic"; empty for kNoLevel,
// kDisabled and every number above.
[[nodiscard]] constexpr std::string_view levelName(LogLevel level) {
  return level <= LogLevel::kPanic ? kLevelNames[static_cast<int>(level)].name : std::string_view();
}

namespace detail {
inline constexpr std::size_t kOwnNames = 6;  // The first rows of kLevelNames.

// The own level of `N` bytes that `text` names, its rows picked out of the table when this is
// compiled: each a compare of a constant length with a constant, as one or two loads.
template <std::size_t N, std::size_t... kRows>
[[nodiscard]] inline Severity ownOfLength(const char* text,
                                          std::index_sequence<kRows...> /*rows*/) {
  Severity found = Severity::kNone;
  static_cast<void>(((kLevelNames[kRows].name.size() == N &&
                      std::memcmp(text, kLevelNames[kRows].name.data(), N) == 0 &&
                      (found = kLevelNames[kRows].severity, true)) ||
                     ...));
  return found;
}

// The logger's own level named exactly `text`. Inline and without a call, as it is asked of every
// line a viewer reads.
[[nodiscard]] inline Severity ownSeverity(std::string_view text) {
  constexpr auto kRows = std::make_index_sequence<kOwnNames>();
  switch (text.size()) {
    case 4: return ownOfLength<4>(text.data(), kRows);
    case 5: return ownOfLength<5>(text.data(), kRows);
    default: return Severity::kNone;
  }
}
static_assert(
    [] {
      for (std::size_t i = 0; i < kOwnNames; ++i) {
        if (kLevelNames[i].name.size() < 4 || kLevelNames[i].name.size() > 5) return false;
      }
      return true;
    }(),
    "ownSeverity reads own names of four and five bytes");
// A name of the table in any letter case, among `names`; the row, or nullptr.
[[nodiscard]] const LevelName* findLevelName(std::string_view text, std::uint8_t names);
}  // namespace detail

// Reads a level's name among `names`: kOwn exactly as the logger writes it (so "INFO" is no own
// level), the others in any letter case. kNone for any other text.
[[nodiscard]] inline Severity readLevelName(std::string_view name, LevelNames names) {
  if (names == LevelNames::kOwn) return detail::ownSeverity(name);
  const detail::LevelName* found = detail::findLevelName(name, static_cast<std::uint8_t>(names));
  return found != nullptr ? found->severity : Severity::kNone;
}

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
