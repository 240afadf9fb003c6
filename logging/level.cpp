/*
 * Converts log levels to lower-case names and back. Parsing ignores ASCII case and also takes
 * "warning" and "disabled", which levelName does not return, so a name need not survive the round
 * trip.
 */
#include <hello/logging/level.h>

namespace hello::logging {

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug: return "debug";
    case LogLevel::kInfo: return "info";
    case LogLevel::kWarn: return "warn";
    case LogLevel::kError: return "error";
    case LogLevel::kFatal: return "fatal";
    case LogLevel::kPanic: return "panic";
    // kDisabled ends here too and gets an empty view.
    default: return {};
  }
}

std::optional<LogLevel> parseLevel(std::string_view name) {
  struct Named {
    std::string_view name;
    LogLevel level;
  };
  static constexpr Named kNames[] = {
      {"debug", LogLevel::kDebug},  {"info", LogLevel::kInfo},         {"warn", LogLevel::kWarn},
      {"warning", LogLevel::kWarn}, {"error", LogLevel::kError},       {"fatal", LogLevel::kFatal},
      {"panic", LogLevel::kPanic},  {"disabled", LogLevel::kDisabled},
  };
  for (const Named& n : kNames) {
    // Equal lengths keep n.name[i] in range below and stop a mere prefix such as "warn" from
    // matching "warning".
    if (n.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      // Folded by hand, so the locale has no influence.
      const char c =
          name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
      same = c == n.name[i];
    }
    if (same) return n.level;
  }
  return std::nullopt;
}

std::optional<LogLevel> parseLevel(const char* name) {
  if (name == nullptr) return std::nullopt;  // A view of a null pointer would be undefined.
  return parseLevel(std::string_view(name));
}

}  // namespace hello::logging
