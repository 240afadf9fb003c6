// logview/view.h: one line of a saved log as logview shows it. Any thread may call these.
#ifndef HELLO_LOGVIEW_VIEW_H_
#define HELLO_LOGVIEW_VIEW_H_

#include <string>
#include <string_view>

namespace logview {

// Appends the console form of `line` (without its line feed) to `out`, followed by a line feed.
// A line that is not a JSON object (or null), an empty one included, is written through as it
// is. Either way no raw control byte of the line reaches `out`: controls other than the tab, and
// bytes that are not UTF-8, are written as escapes (\x1b, \n, \u0085, \xff).
void renderLine(std::string_view line, bool color, std::string& out);

// Appends `text` with every C0 control but the tab, DEL, every C1 control (U+0080 to U+009F) and
// every byte that does not begin well-formed UTF-8 written as the quoted form writes it, without
// quotes: "a\x1b[2Jb" gives `a\x1b[2Jb`, "\n" gives `\n`, "\xC2\x85" gives `\u0085`.
void appendEscapedControls(std::string& out, std::string_view text);

}  // namespace logview

#endif  // HELLO_LOGVIEW_VIEW_H_
