// logview/logfmt.h: lines of `key=value` pairs, as many loggers write them, read as the JSON
// object they stand for, so that the console renderer shows them like JSON lines:
//
//   time=2026-12-21T16:53:02Z level=warn msg="disk \"/\" full" free=0.5
// reads as
//   {"time":"2026-12-21T16:53:02Z","level":"warn","msg":"disk \"/\" full","free":0.5}
//
// A line is read this way only when all of it is such pairs, separated by spaces or tabs (white
// space at its end aside), and one of its keys names a part of a console line: level, lvl,
// severity or levelname; msg or message; time, ts or timestamp. A key is one or more printable
// ASCII characters other than '=' and '"'; every key has its '=' (a bare word makes the line plain
// text, so that no sentence is misread). A value is empty, bare (any bytes but white space and
// '"'; it becomes a JSON number when all of it reads as one, a text otherwise), or in double
// quotes, with the escapes \" \\ \/ \b \f \n \r \t and \uXXXX (any other escape makes the line
// plain text); a quoted value is always a text. Bytes that are not UTF-8 are kept as they are, for
// the renderer to show as \xNN.
#ifndef HELLO_LOGVIEW_LOGFMT_H_
#define HELLO_LOGVIEW_LOGFMT_H_

#include <string>
#include <string_view>

namespace logview {

// Whether a line starting with `first` may be a logfmt line: the first byte of a key. A line
// starting with '{' is read as JSON only.
[[nodiscard]] constexpr bool mayBeLogfmt(char first) {
  return first > ' ' && first < '\x7f' && first != '=' && first != '"' && first != '{';
}

// Writes the JSON object that `line` stands for to `json` (replacing what it held) and returns
// true; false, with `json` holding anything, when `line` is not a logfmt line with a part's key.
// `json` is reused from one call to the next, so nothing is allocated once it has grown.
[[nodiscard]] bool logfmtToJson(std::string_view line, std::string& json);

}  // namespace logview

#endif  // HELLO_LOGVIEW_LOGFMT_H_
