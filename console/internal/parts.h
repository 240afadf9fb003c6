// console/internal/parts.h: the pieces a console line is made of (colours, the level's part, the
// caller path, the quoting test and the form of field values). Pure functions; any thread may
// call them.
#ifndef HELLO_CONSOLE_INTERNAL_PARTS_H_
#define HELLO_CONSOLE_INTERNAL_PARTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <hello/console/json_reader.h>
#include <hello/console/renderer.h>
#include <hello/text/line_buffer.h>

#include "compact_json.h"

namespace hello::console::internal {

// Select-graphic-rendition codes of the console form.
enum class Sgr : std::uint8_t {
  kBold = 1,
  kRed = 31,
  kGreen = 32,
  kYellow = 33,
  kMagenta = 35,
  kCyan = 36,
  kDarkGray = 90,
};

// Appends ESC [ code m, and ESC [ 0 m.
void openColor(LineBuffer& out, Sgr code);
inline void closeColor(LineBuffer& out) { out.append(std::string_view("\x1b[0m", 4)); }

// Appends the level part: TRC in magenta, DBG yellow, INF green, WRN red, ERR, FTL and PNC bold
// red; "???" in bold for a line of no known level. Colour sequences only when `color` is on.
void appendLevelPart(LineBuffer& out, Level level, bool color);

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
// when it needs quoting and as it is otherwise, any other value as compact JSON in `style`.
// `scratch` holds the quoted form on its way, so nothing is allocated once it has grown.
void appendFieldValue(LineBuffer& out, const JsonDocument& doc, const JsonNode& value,
                      const CompactStyle& style, std::string& scratch);

}  // namespace hello::console::internal

#endif  // HELLO_CONSOLE_INTERNAL_PARTS_H_
