// logview/merge.h: -sort: several inputs, each in time order, shown as one, in time order.
#ifndef HELLO_LOGVIEW_MERGE_H_
#define HELLO_LOGVIEW_MERGE_H_

#include <span>
#include <string_view>

#include "logview/stream.h"

namespace logview {

class InputReader;
struct FileIndex;

struct MergeInput {
  int fd = -1;
  std::string_view name;     // For diagnostics.
  Viewer* viewer = nullptr;  // The input's own: its lines' state (-level, a held line) is its own.
  // What reads `fd`: the bytes taken to learn its format first, a compressed input decompressed
  // (logview/input.h). Null: `fd` is read as it is.
  InputReader* reader = nullptr;
  // The index of a plain regular file read from its start, when its segments may be passed over
  // (logview/index.h): then a segment that holds no line the viewer keeps is not read, as when the
  // file is read alone. Null: every byte is read.
  const FileIndex* index = nullptr;
};

// Shows the inputs from where each `fd` stands to its end, merged by time: of the log lines that
// are next in each input, the one with the earliest time shows first, the earlier input on a tie.
// A line without a time (a line that is not a log line, a log line without a time member, one
// that the level filters out) goes with the line before it in its input; those before an input's
// first line with a time show at once, in input order. Each input holds about one line (at most
// the viewer's length limit) and a read buffer, whatever its size. With `hold_last`, a last line
// without its line feed stays held in its viewer, for a follow to finish it; otherwise it shows.
// False (after saying why) when a read failed; the other inputs are still shown.
bool mergeByTime(std::span<const MergeInput> inputs, bool hold_last);

}  // namespace logview

#endif  // HELLO_LOGVIEW_MERGE_H_
