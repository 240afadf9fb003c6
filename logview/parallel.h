// logview/parallel.h: a regular file read in batches of whole lines that several threads render
// at once, with the output in input order and byte for byte what one thread would write.
#ifndef HELLO_LOGVIEW_PARALLEL_H_
#define HELLO_LOGVIEW_PARALLEL_H_

#include <string_view>

#include "logview/stream.h"

namespace logview {

// Shows `fd` from where it stands to its end through `viewer`, with `threads` threads rendering
// (as many of them as can be started; with none, the calling thread renders); false (after
// saying why) when a read fails. The viewer's state (a line held from before, whether the last
// log line was shown) carries through, so continuation lines under -level, lines over the length
// limit and a byte-order mark at the start come out as they would in one pass: every decision
// that depends on earlier lines is made in order, as batches are merged.
bool viewInParallel(int fd, std::string_view name, Viewer& viewer, unsigned threads);

}  // namespace logview

#endif  // HELLO_LOGVIEW_PARALLEL_H_
