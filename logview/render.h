// logview/render.h: one line of a saved log as logview shows it. A log line from outside may hold
// anything, so everything shown without quotes is escaped: no line can move the cursor, reorder,
// hide or fake text on the screen. Any thread may call these.
#ifndef HELLO_LOGVIEW_RENDER_H_
#define HELLO_LOGVIEW_RENDER_H_

#include <string>
#include <string_view>
#include <vector>

#include "logview/times.h"

namespace logview {

// The levels in filtering order; lines without a known level have none.
enum class Level : int { kNone = -1, kTrace, kDebug, kInfo, kWarn, kError, kFatal, kPanic };

struct ViewOptions {
  bool color = false;
  Level min_level = Level::kNone;   // Set by -level: only lines at it or above are shown.
  std::vector<std::string> fields;  // -fields: only these top-level fields (when not empty).
  std::vector<std::string> omit;    // -omit: never these.
  TimeDisplay time = TimeDisplay::kClock;
  bool utc = false;
};

enum class LineKind {
  kShown,        // A log line, shown: its console line was appended.
  kFiltered,     // A log line below -level, or of no known level under -level: nothing appended.
  kPassThrough,  // Not exactly one JSON object: nothing appended; see appendPassThrough.
};

// Renders `line` (without its line feed) when it is exactly one JSON object, white space around
// it aside, appending its console line and a line feed when it is shown.
LineKind renderLine(std::string_view line, const ViewOptions& options, std::string& out);

// Appends a line that is passed through: escaped as shown text, then a line feed.
void appendPassThrough(std::string& out, std::string_view line);

// Appends `text` with every character the quoted form would escape written as that escape,
// without quotes, except the tab, the space, '"' and '\': "a\x1b[2J" gives `a\x1b[2J`, U+202E
// gives `\u202e`, a byte that is not UTF-8 gives `\xff`.
void appendShownText(std::string& out, std::string_view text);

}  // namespace logview

#endif  // HELLO_LOGVIEW_RENDER_H_
