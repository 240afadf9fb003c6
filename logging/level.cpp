/*
 * Finds levels by name, ignoring ASCII case: parseLevel accepts only rows of kLevelNames marked
 * kOptionName, and findLevelName takes the accepted kinds as a bit mask.
 */
#include <hello/logging/level.h>

namespace hello::logging {

const detail::LevelName* detail::findLevelName(std::string_view text, std::uint8_t names) {
  char lower[16];  // Longer than the longest name.
  if (text.size() > sizeof lower) return nullptr;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Folded without the locale: 'W' becomes 'w', and bytes outside A to Z stay as they are.
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view folded(lower, text.size());
  for (const LevelName& row : kLevelNames) {
    // One bit in common with the mask is enough.
    if ((row.names & names) != 0 && row.name == folded) return &row;
  }
  return nullptr;
}

std::optional<LogLevel> parseLevel(std::string_view name) {
  const detail::LevelName* row = detail::findLevelName(name, detail::kOptionName);
  if (row == nullptr) return std::nullopt;
  return row->level;
}

std::optional<LogLevel> parseLevel(const char* name) {
  if (name == nullptr) return std::nullopt;  // A view of a null pointer would be undefined.
  return parseLevel(std::string_view(name));
}

}  // namespace hello::logging
