// logview/parallel.h: a regular file read in batches of whole lines that several threads render
// at once, with the output in input order and byte for byte what one thread would write.
#ifndef HELLO_LOGVIEW_PARALLEL_H_
#define HELLO_LOGVIEW_PARALLEL_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "logview/stream.h"

namespace logview {

// How a file is cut: it is mapped a window at a time (a whole number of pages), and each window
// is cut into batches of about `batch` bytes, each ending at a line feed.
struct ParallelSizes {
  std::size_t batch = std::size_t{256} << 10;
  std::size_t window = std::size_t{8} << 20;
  // Called on the reading thread after each batch is handed to the threads, with the number
  // handed so far (for tests, which change the file there); none by default.
  std::function<void(std::size_t)> handed;
};

// The sizes in force: the defaults, or for tests LOGVIEW_BATCH_BYTES and LOGVIEW_WINDOW_BYTES
// from the environment (read once; the window rounded up to whole pages), so that a small file
// crosses many batches and windows.
[[nodiscard]] ParallelSizes parallelSizes();

// A size a test sets in the environment variable `name` (a whole number above 0), else
// `fallback`; the index's sizes are read the same way.
[[nodiscard]] std::uint64_t sizeFromEnvironment(const char* name, std::uint64_t fallback);

// Shows `fd` from where it stands to its end through `viewer`, with `threads` threads rendering
// (as many of them as can be started; with none, the calling thread renders); false (after
// saying why) when a read fails. A file that shrinks while it is read shows what it held up to its
// new end (a line cut there as a last line without its line feed), then ends as if it had ended
// there: no error, and `fd` is left at that end. The viewer's state (a line held from before,
// whether the last log line was shown) carries through, so continuation lines under -level, lines
// over the length limit and a byte-order mark at the start come out as they would in one pass:
// every decision that depends on earlier lines is made in order, as batches are merged.
//
// With `until` (not -1), the file is shown only up to there, as if it ended there; it must be at
// a line end (the index passes over what lies between such ranges).
bool viewInParallel(int fd, std::string_view name, Viewer& viewer, unsigned threads,
                    const ParallelSizes& sizes = parallelSizes(), off_t until = -1);

}  // namespace logview

#endif  // HELLO_LOGVIEW_PARALLEL_H_
