#include "internal/parts.h"

#include <algorithm>

#include <hello/text/quote.h>

namespace hello::console::internal {

void openColor(LineBuffer& out, Sgr code) {
  using std::string_view_literals::operator""sv;
  switch (code) {
    case Sgr::kBold: out += "\x1b[1m"sv; break;
    case Sgr::kRed: out += "\x1b[31m"sv; break;
    case Sgr::kGreen: out += "\x1b[32m"sv; break;
    case Sgr::kYellow: out += "\x1b[33m"sv; break;
    case Sgr::kMagenta: out += "\x1b[35m"sv; break;
    case Sgr::kCyan: out += "\x1b[36m"sv; break;
    case Sgr::kDarkGray: out += "\x1b[90m"sv; break;
  }
}

void appendLevelPart(LineBuffer& out, Level level, bool color) {
  struct Style {
    std::string_view abbreviation;
    Sgr color;
    bool bold;
  };
  static constexpr Style kUnknown = {"???", Sgr::kBold, false};
  static constexpr Style kStyles[] = {
      {"TRC", Sgr::kMagenta, false}, {"DBG", Sgr::kYellow, false}, {"INF", Sgr::kGreen, false},
      {"WRN", Sgr::kRed, false},     {"ERR", Sgr::kRed, true},     {"FTL", Sgr::kRed, true},
      {"PNC", Sgr::kRed, true},
  };
  const Style& style = level == Level::kNone ? kUnknown : kStyles[static_cast<int>(level)];
  if (color && style.bold) openColor(out, Sgr::kBold);
  if (color) openColor(out, style.color);
  out += style.abbreviation;
  if (color) closeColor(out);
  if (color && style.bold) closeColor(out);
}

std::string_view trimCaller(std::string_view path, std::string_view working_directory) {
  if (working_directory.empty()) return path;
  if (path.starts_with(working_directory) &&
      (path.size() == working_directory.size() || path[working_directory.size()] == '/' ||
       working_directory.ends_with('/'))) {
    path.remove_prefix(working_directory.size());
  }
  if (path.starts_with('/')) path.remove_prefix(1);
  return path;
}

bool needsQuoting(std::string_view text) {
  // One pass; values are short, and most need no quotes.
  return std::ranges::any_of(text, [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x21 || c > 0x7E || c == '"' || c == '\\';
  });
}

void appendFieldValue(LineBuffer& out, const JsonDocument& doc, const JsonNode& value,
                      const CompactStyle& style, std::string& scratch) {
  if (value.kind != JsonKind::kString) {
    appendCompactJson(out, doc, value, style);
    return;
  }
  const std::string_view text = doc.text(value);
  if (!needsQuoting(text)) {
    out += text;
    return;
  }
  scratch.clear();
  text::appendQuoted(scratch, text);
  out += scratch;
}

}  // namespace hello::console::internal
