// hello/logging/console_parts.h: the pieces a console line is made of (colours, the level's
// abbreviation, the caller path, the quoting test for values), shared by the library's renderer
// and by viewers that build their own. Pure functions; any thread may call them.
#ifndef HELLO_LOGGING_CONSOLE_PARTS_H_
#define HELLO_LOGGING_CONSOLE_PARTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <hello/logging/compact_json.h>
#include <hello/logging/json_reader.h>
#include <hello/logging/line_buffer.h>

namespace hello::logging {

// Select-graphic-rendition codes of the console form.
enum class Sgr : std::uint8_t {
  kBold = 1,
  kRed = 31,
  kGreen = 32,
  kYellow = 33,
  kCyan = 36,
  kDarkGray = 90,
};

// Appends ESC [ code m, and ESC [ 0 m.
void openColor(LineBuffer& out, Sgr code);
inline void closeColor(LineBuffer& out) { out.append(std::string_view("\x1b[0m", 4)); }

// How a level shows: its abbreviation, its colour, and whether that is wrapped again in bold.
struct LevelStyle {
  std::string_view abbreviation;
  Sgr color = Sgr::kBold;
  bool bold = false;
};

// The style of a level member's text, matched exactly: "debug" gives DBG in yellow, "error" ERR in
// bold red; any other text gives "???" in bold, as does a missing level (unknownLevelStyle).
[[nodiscard]] LevelStyle levelStyle(std::string_view level);
[[nodiscard]] constexpr LevelStyle unknownLevelStyle() { return {"???", Sgr::kBold, false}; }

// Appends the level part in `style`, with colour sequences when `color` is on.
void appendLevelPart(LineBuffer& out, const LevelStyle& style, bool color);

// The caller as the console shows it: `working_directory` is removed when the path is that
// directory or continues below it with "/", then one leading "/" is removed. With the working
// directory /tmp/a, "/tmp/a/b.cpp:5" gives "b.cpp:5" and "/tmp/ab/c.cpp:5" gives "tmp/ab/c.cpp:5".
// An empty working directory (one that could not be determined) removes nothing at all.
[[nodiscard]] std::string_view trimCaller(std::string_view path,
                                          std::string_view working_directory);

// True when a field value is shown in the quoted form: some byte is outside 0x21 to 0x7E, or is
// a double quote or a backslash. The empty text needs no quotes.
[[nodiscard]] bool needsQuoting(std::string_view text);

// Appends a field's value as the console form shows it after its "=": a text in the quoted form
// when it needs quoting and as it is otherwise, any other value as compact JSON whose texts
// `write_text` writes. `scratch` holds the quoted form on its way, so nothing is allocated once it
// has grown.
void appendFieldValue(LineBuffer& out, const JsonDocument& doc, const JsonNode& value,
                      JsonTextWriter write_text, std::string& scratch);

}  // namespace hello::logging

#endif  // HELLO_LOGGING_CONSOLE_PARTS_H_
