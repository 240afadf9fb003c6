// logview/follow.h: -f: files shown as lines are appended to them, each followed by its path as
// `tail -F` follows it (a replaced file is read to its end, then the new one from its start; a
// truncated one from its new start), all of them in one loop until SIGINT or SIGTERM.
#ifndef HELLO_LOGVIEW_FOLLOW_H_
#define HELLO_LOGVIEW_FOLLOW_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logview/output.h"
#include "logview/stop.h"
#include "logview/stream.h"

namespace logview {

// True when a read of `fd` would block now.
[[nodiscard]] bool nothingReady(int fd);

// A followed file: where it has been read up to, and for a regular file the bytes just before
// that position. Those bytes must still be there when the file is read on: a file truncated and
// written past the position again between two looks at it (a copytruncate rotation, with the
// writer quick) holds other bytes there, and reading on from the position would show the end of
// one of its lines as a line. A file that holds exactly these bytes there again is taken as the
// same: with as many of them as kMarkBytes no log writer makes that by chance, and even then the
// byte before the position is the one it was, so the reading goes on at the start of a line
// exactly when it would have before.
struct Followed {
  int fd = -1;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t position = 0;
  std::string mark;        // The last bytes before `position`, kMarkBytes of them when there are.
  bool rewritten = false;  // Already known not to hold `mark` any more.
};

// The files of one -f, each with its own viewer, so that a line of one is never cut by another's.
// Lines show in the order they are read: a file with lines ready is read a few chunks at a time
// in turn with the others, and a file in the middle of a line over the length limit alone until
// that line's end.
class FollowSet {
 public:
  // Every viewer added writes to `out`.
  explicit FollowSet(Output& out) : out_(out) {}
  ~FollowSet();
  FollowSet(const FollowSet&) = delete;
  FollowSet& operator=(const FollowSet&) = delete;

  // Takes `fd`, open on `path`: a regular file is shown through `viewer` from where `fd` stands to
  // its end now, then followed; another file (a pipe, a terminal) is read as it has lines ready.
  // A last line without its line feed is held until the feed comes.
  void add(int fd, std::string path, Viewer& viewer);
  // Follows every file added until a stop is requested (SIGINT, SIGTERM, an output that has
  // gone; see stop.h), or until none is left that can be read; false (after saying why) when a
  // read failed.
  bool run();

 private:
  struct Entry {
    Followed file;
    std::string path;
    Viewer* viewer = nullptr;
    bool at_end = false;  // Not a regular file, and its writers have gone (for now).
  };
  enum class Turn : std::uint8_t { kIdle, kRead, kFailed };

  Turn readSome(Entry& entry);
  bool replaced(Entry& entry);

  Output& out_;
  std::vector<char> chunk_;     // What reads go to, once a file is added.
  std::vector<Entry> entries_;  // Only those still followed.
};

}  // namespace logview

#endif  // HELLO_LOGVIEW_FOLLOW_H_
