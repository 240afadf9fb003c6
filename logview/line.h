// logview/line.h: one line of a saved log as the viewer shows it, the same on the streaming and
// the parallel path: a JSON line, a logfmt line read as JSON, or the inner line of a container
// wrapper, in the console form or, with -raw, as the bytes it was read as.
#ifndef HELLO_LOGVIEW_LINE_H_
#define HELLO_LOGVIEW_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logview/policy.h"

namespace logview {

class Stats;

// How the lines that are shown are written.
enum class Written : std::uint8_t {
  kConsole,     // In the console form (pass-through lines escaped).
  kRaw,         // -raw: each as the bytes it was read as, with a line feed.
  kRawEscaped,  // -raw on a terminal: those bytes escaped as shown text.
};

// What a container runtime's wrapper around a line said of it.
struct Wrapper {
  // The wrapper's time text: the line's time when it has none of its own (or a null one), read
  // and shown as a line's time text is. Empty for none.
  std::string_view time;
  // A log line came before it in its input: plain text then goes with that line, as a raw trace
  // on standard error does, shown below it as its stack trace's lines are (indented, escaped).
  bool follows_log = false;
};

// What a line is to the lines after it.
enum class Outcome : std::uint8_t {
  kLogShown,   // A log line, shown (its text appended): the lines that follow it show.
  kLogHidden,  // A log line filtered out (nothing appended): the lines that follow it do not.
  // Not a log line of its own (a pass-through line, a log line the filter leaves to the line
  // before it, wrapped plain text after a log line): its text was appended, to be shown exactly
  // when the lines that follow the log line before it are.
  kFollows,
  // Plain text in a wrapper that no log line came before (Wrapper::follows_log unset), shown as
  // the message of a line of its own: to the lines after it as kFollows. After a log line it
  // would have been shown otherwise.
  kText,
};

// What the index of a file keeps of a line: whether it is a log line, and its level and time, as
// viewLine reads them with `policy`; or that it is a container's wrapper line, or one passed
// through unread (over the length limit), which the index does not read.
struct LineFacts {
  enum Kind : std::uint8_t { kOther, kLog, kWrapped, kUnread };
  Kind kind = kOther;
  Severity level = Severity::kNone;  // Of a log line.
  std::optional<std::int64_t> time;
};

// Appends the lines of `raw` (one line, or several separated by line feeds), each with a line
// feed: escaped as shown text (the no-spoofing rule) for kRawEscaped, as they are otherwise.
void appendRaw(std::string& out, std::string_view raw, Written written);

// Views `text` (a line without its line feed) with `policy` and appends what it shows to `out`:
// its console line, or `raw` in the written form. A log line is read, judged by the policy's
// level and filter, and shown if kept; a line that is not one passes through. `wrapper` is what a
// container wrapper said of it, when the line came in one (`raw` is then the wrapper lines): plain
// text in a wrapper shows below the log line before it, or, when none came before it, as the
// message of a line with the wrapper's time and no level.
Outcome viewLine(std::string_view text, const ViewPolicy& policy, Written written, std::string& out,
                 std::string_view raw, const Wrapper* wrapper = nullptr);
// viewLine that tells `facts` too what the line holds, as readFacts tells it: for the index
// being built as the line is shown.
Outcome viewLine(std::string_view text, const ViewPolicy& policy, Written written, std::string& out,
                 std::string_view raw, const Wrapper* wrapper, LineFacts& facts);

// Starts this thread's choice of reading (ReadChoice) afresh, as a new thread's: for a caller that
// needs the same readings from one run to the next (a fuzz target replaying an input).
void resetReadChoice();

// -stats: judges `text` as viewLine does and counts what it would show instead: a log line that
// is kept into `kept`; one that goes with the line before it, and a line that is not a log line,
// into `follows` when that is not null (when the lines that follow the log line before it show).
Outcome tallyLine(std::string_view text, const ViewPolicy& policy, const Wrapper* wrapper,
                  Stats& kept, Stats* follows);

// What the index keeps of `text` (a line without its line feed), as viewLine reads it with
// `policy`.
[[nodiscard]] LineFacts readFacts(std::string_view text, const ViewPolicy& policy);

}  // namespace logview

#endif  // HELLO_LOGVIEW_LINE_H_
