// logview/index.h: the index of a large regular file, kept in the user's cache, that tells for
// each segment of the file (about 256 KiB of whole lines) what its lines hold: the span of their
// times, their levels, how many they are. With it, -level and -since/-until pass over the segments
// that hold no line they keep, without reading them. The index only ever changes the speed: one
// that cannot be read, written or trusted is made anew or done without.
//
// It lives in $XDG_CACHE_HOME/logview (else ~/.cache/logview), one file per indexed file, named
// by the file's device and inode ("<device>-<inode>.idx" in hexadecimal). It holds a header (a
// version, the file's device and inode, how much of the file it covers, hashes of the first and
// last 4 KiB of that part, a checksum of all it holds) and a fixed-size record per segment. It is
// trusted while the device and inode match, the file is at least as long as the part it covers
// and the two hashes match; a file that grew since keeps it, and the index is extended over what
// was appended. It is written under a temporary name in the same directory, then renamed, so
// that two logviews building one index leave one whole index.
#ifndef HELLO_LOGVIEW_INDEX_H_
#define HELLO_LOGVIEW_INDEX_H_

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hello/cmdline/options.h>

#include "logview/choice.h"
#include "logview/line.h"
#include "logview/policy.h"

namespace logview {

// -index: use and build the index (auto), do neither (never), or build it anew (rebuild).
enum class IndexUse : std::uint8_t { kAuto, kNever, kRebuild };

inline constexpr ChoiceOption<IndexUse, 3>::Names kIndexNames{{
    {"auto", IndexUse::kAuto},
    {"never", IndexUse::kNever},
    {"rebuild", IndexUse::kRebuild},
}};
class IndexOption final : public ChoiceOption<IndexUse, 3> {
 public:
  IndexOption() : ChoiceOption(kIndexNames, "index choice") {}
};

// What a segment's lines hold. The file's lines are cut into segments at line ends; a last line
// without its line feed is in none.
struct Segment {
  enum Flags : std::uint16_t {
    kHasLog = 1,    // It holds a log line.
    kInOrder = 2,   // The times of its log lines never go back.
    kLeading = 4,   // It begins with lines that are not log lines: they go with the line before.
    kUntimed = 8,   // A log line of it has no time.
    kWrapped = 16,  // It holds a container's wrapper line, which may join lines across segments.
  };
  std::uint64_t start = 0;  // In the file.
  std::uint32_t length = 0;
  std::uint32_t lines = 0;
  std::int64_t min_time = 0;  // Of its log lines with a time (nanoseconds since the epoch).
  std::int64_t max_time = 0;
  std::uint32_t longest = 0;  // Its longest line, without the line feed.
  std::uint16_t levels = 0;   // Bit 1 + Severity of each level its log lines have (bit 0: none).
  std::uint16_t flags = 0;
};

// The index of one file.
struct FileIndex {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::vector<Segment> segments;  // In file order, each starting where the one before ends.
  [[nodiscard]] std::uint64_t covered() const {
    return segments.empty() ? 0 : segments.back().start + segments.back().length;
  }
  // The lines of the part covered, each ended by its line feed.
  [[nodiscard]] std::uint64_t lines() const;
};

// From what size a file is indexed, and how large its segments are: 64 MiB and 256 KiB, or for
// tests LOGVIEW_INDEX_MIN_BYTES and LOGVIEW_INDEX_SEGMENT_BYTES from the environment (read once),
// so that small files are indexed in many segments.
struct IndexSizes {
  std::uint64_t min_file = std::uint64_t{64} << 20;
  std::uint64_t segment = std::uint64_t{256} << 10;
};
[[nodiscard]] IndexSizes indexSizes();

// The index file's path for the file `st` describes; empty when there is no cache directory
// (neither XDG_CACHE_HOME nor HOME is set).
[[nodiscard]] std::string indexPath(const struct stat& st);

// The index at `path`, when it is whole and holds for `fd` (described by `st`) as it is now.
[[nodiscard]] std::optional<FileIndex> loadIndex(const std::string& path, int fd,
                                                 const struct stat& st);

// Writes `index` of `fd` to `path` (making the cache directory), under a temporary name renamed
// into place; false when it could not be written, leaving nothing behind.
bool saveIndex(const std::string& path, const FileIndex& index, int fd);

// Adds to `index` the segments of `fd` from where it ends up to the end of the last whole line
// before `size`, read on `threads` threads; false when a read fails.
bool extendIndex(FileIndex& index, int fd, std::uint64_t size, unsigned threads);

// The index of the regular file `fd` as `use` asks: loaded, and extended over what was appended
// and saved again; nothing for a file under the size, with kNever or kRebuild, or when no index
// holds for the file (then the read that shows it may build one: IndexBuild).
[[nodiscard]] std::optional<FileIndex> indexFor(int fd, const struct stat& st, IndexUse use,
                                                unsigned threads);

// The index kept for the regular file `fd` (described by `st`) when `use` is kAuto and it still
// holds for the file as it is now; none is built, extended or saved here (for -n, which reads only
// a part of the file).
[[nodiscard]] std::optional<FileIndex> keptIndex(int fd, const struct stat& st, IndexUse use);

// The offset just after the `number`th line feed of the part of `fd` that `index` covers (0 for
// none), found from the segments' line counts and a read, through `chunk`, of the one segment
// that holds it; nothing when the part holds fewer line feeds or the read fails.
[[nodiscard]] std::optional<std::uint64_t> afterLineFeed(const FileIndex& index, int fd,
                                                         std::uint64_t number,
                                                         std::vector<char>& chunk);

// Gathers segments from the lines of a file as they are read, in file order, from where it
// starts: each line's length and what the viewer read of it (LineFacts). A segment ends at the
// first line end at or past the next multiple of `segment_bytes` in the file, so that lines
// gathered in parts (the batches of the parallel path, each from a line start) and put together
// in order are cut as lines gathered in one go. The facts are those scanning the lines gives
// (fuzz/index_fuzz.cpp checks both), but for a line read only in part: one over the length
// limit, passed through unread, leaves its segment with every level and an untimed line, so that
// no filter passes over it.
class SegmentGatherer {
 public:
  SegmentGatherer(std::uint64_t at, std::uint64_t segment_bytes)
      : at_(at), segment_bytes_(std::max<std::uint64_t>(segment_bytes, 1)) {
    open();
  }
  // Bytes of a line whose end is still to come: a byte-order mark, a piece of a long line.
  void partial(std::size_t bytes) { pending_ += bytes; }
  // The end of a line: its last `bytes` (without the line feed), and what they held. Inline, as
  // it is told of every line: a log line with a time here, any other by otherLine().
  void endLine(std::size_t bytes, const LineFacts& facts) {
    const std::uint64_t line = pending_ + bytes;  // Without its line feed.
    pending_ = 0;
    at_ += line + 1;
    ++open_.lines;
    longest_ = std::max(longest_, line);
    if (facts.kind == LineFacts::kLog && facts.time) [[likely]] {
      const std::int64_t time = *facts.time;
      has_log_ = true;
      out_of_order_ = out_of_order_ || time < open_.max_time;
      open_.levels |= static_cast<std::uint16_t>(1U << (static_cast<int>(facts.level) + 1));
      open_.min_time = std::min(open_.min_time, time);
      open_.max_time = std::max(open_.max_time, time);
    } else {
      otherLine(facts);
    }
    if (at_ >= boundary_) [[unlikely]] {
      close();
    }
  }
  // What another gatherer gathered from the lines that follow. It must start where this one
  // stands (at a line start); otherwise this one has failed.
  void append(const SegmentGatherer& part);
  // Ends the segment being gathered (every line of it ended), and hands over the segments, with
  // no line gathered again.
  [[nodiscard]] std::vector<Segment> finish();
  // Lost track of the file (it shrank while it was read, say): its segments are not to be kept.
  void fail() { failed_ = true; }
  [[nodiscard]] bool failed() const { return failed_; }
  // How far the bytes taken reach, the start of a line still to end included.
  [[nodiscard]] std::uint64_t reached() const { return at_ + pending_; }
  [[nodiscard]] std::uint64_t segmentBytes() const { return segment_bytes_; }
  // Starts again at `at`, with no segment.
  void restart(std::uint64_t at);

 private:
  // What a line other than a log line with a time adds to the open segment.
  void otherLine(const LineFacts& facts);
  // Opens a segment where the next line starts.
  void open();
  // The open segment, its length and longest line told.
  [[nodiscard]] Segment settled() const;
  // Takes `segment`, which starts where this gatherer stands, as the open segment or its
  // continuation.
  void take(const Segment& segment);
  // Keeps the open segment, when it holds a line, and opens the next.
  void close();

  // Ended; while none of a segment's log lines has a time, its min_time is above its max_time.
  std::vector<Segment> segments_;
  // Opened where the next line starts; holds the lines since, but for its length (up to at_),
  // its longest line (longest_) and two of its flags, told when it is kept.
  Segment open_;
  std::uint64_t longest_ = 0;
  // Its flags kHasLog and (unset) kInOrder, told when it is kept.
  bool has_log_ = false;
  bool out_of_order_ = false;
  std::uint64_t boundary_ = 0;  // The open segment ends at the first line end at or past it.
  std::uint64_t at_;
  std::uint64_t pending_ = 0;
  std::uint64_t segment_bytes_;
  bool failed_ = false;
};

// What scanning `line` (without its line feed) gives the index, as the viewer's reading of it
// gives: its facts read with the scanning policy, or that it is a wrapper line, or one over
// `max_line`, left unread.
[[nodiscard]] LineFacts scannedFacts(std::string_view line, const ViewPolicy& policy,
                                     std::size_t max_line);

// The segments of `lines` (whole lines, from `at` in a file) scanned as SegmentGatherer cuts
// them: what the viewer's reading of them is checked against.
[[nodiscard]] std::vector<Segment> scanSegments(std::string_view lines, std::uint64_t at,
                                                std::uint64_t segment_bytes, std::size_t max_line);

// The index of a file built by the read that shows it: begun only when the cache can be written
// (its directory made and a temporary file created there), gathered as the lines are read, and
// written (renamed into place) once the file has been read to its end.
class IndexBuild {
 public:
  // A build for the regular file `fd` (read from its start) when `use` asks for one: the file is
  // large enough, no index holds for it (indexFor gave none) and the cache can be written.
  [[nodiscard]] static std::unique_ptr<IndexBuild> begin(int fd, const struct stat& st,
                                                         IndexUse use);
  ~IndexBuild();
  IndexBuild(const IndexBuild&) = delete;
  IndexBuild& operator=(const IndexBuild&) = delete;

  [[nodiscard]] SegmentGatherer& gatherer() { return gatherer_; }
  // Writes the index once the read ended at the file's end, `held` bytes of a last line without
  // its line feed still held by the viewer (in no segment); false (leaving nothing behind) when it
  // did not, or the index could not be written.
  bool finish(std::uint64_t held);

 private:
  IndexBuild(int fd, const struct stat& st, std::string path, std::string temporary, int out);
  int fd_;
  std::uint64_t device_;
  std::uint64_t inode_;
  std::string path_;
  std::string temporary_;
  int out_;  // The temporary file, open.
  SegmentGatherer gatherer_;
};

// Whether `segment` holds no line that `policy` keeps and is whole to itself (no wrapped line, no
// line that `max_line` passes through unread): then reading it would show nothing of its own.
[[nodiscard]] bool cannotMatch(const Segment& segment, const ViewPolicy& policy,
                               std::size_t max_line);

// For a reading at `at`, the start of a line, in the part of a file that `index` covers: the end
// of the segment that starts there when reading it would show nothing of it (cannotMatch, and
// when its first lines go with the log line before, that line is not shown: `follows_shown`
// false). `next`, the first segment not behind the reading, moves on (to the end when `at` is
// past them all). Nothing when the segment is to be read, or `at` starts none.
[[nodiscard]] std::optional<std::uint64_t> passOverAt(const FileIndex& index, std::size_t& next,
                                                      std::uint64_t at, const ViewPolicy& policy,
                                                      std::size_t max_line, bool follows_shown);

}  // namespace logview

#endif  // HELLO_LOGVIEW_INDEX_H_
