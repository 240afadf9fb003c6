#include "logview/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logview/follow.h"
#include "logview/index.h"
#include "logview/input.h"
#include "logview/merge.h"
#include "logview/names.h"
#include "logview/parallel.h"
#include "logview/progress.h"
#include "logview/stats.h"
#include "logview/stop.h"
#include "logview/stream.h"

namespace logview {
namespace {

constexpr std::size_t kChunkSize = std::size_t{64} * 1024;
constexpr std::string_view kStandardInput = "standard input";

// Says why `what` failed, after what was shown before it; nothing once standard output has
// failed, as the run is ending then.
void complainAfterOutput(Output& out, std::string_view what, std::string_view reason) {
  out.flush();  // Keep the order of what was shown and what went wrong.
  if (!out.closed()) complain(what, reason);
}

// Reads `fd` to its end through the viewer, or until a stop is requested; false (after saying
// why) when a read fails.
bool readToEnd(int fd, std::string_view name, Viewer& viewer, std::vector<char>& chunk) {
  while (!stopRequested()) {
    if (!viewer.output().buffer().empty() && nothingReady(fd)) viewer.output().flush();
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      complainAfterOutput(viewer.output(), name, std::strerror(error));
      return false;
    }
    if (n == 0) return true;
    viewer.feed({chunk.data(), static_cast<std::size_t>(n)});
    progressRead(static_cast<std::size_t>(n));
  }
  return true;
}

// The offset where the last `count` lines of `fd` begin (a last line without its line feed
// counts), read backwards from the end; with an index, only what it does not cover is read so, and
// the rest is found from its line counts.
off_t lastLinesStart(int fd, std::uint64_t count, std::vector<char>& chunk,
                     const FileIndex* index) {
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size <= 0 || count == 0) return size < 0 ? 0 : size;
  const off_t covered = index != nullptr ? static_cast<off_t>(index->covered()) : 0;
  off_t at = size;
  std::uint64_t seen = 0;
  bool last_byte = true;
  while (at > covered) {
    const off_t from = std::max(covered, at - static_cast<off_t>(chunk.size()));
    const auto length = static_cast<std::size_t>(at - from);
    if (pread(fd, chunk.data(), length, from) != static_cast<ssize_t>(length)) return 0;
    for (std::size_t i = length; i-- > 0;) {
      if (chunk[i] != '\n') {
        last_byte = false;
        continue;
      }
      if (last_byte) {  // The final line feed ends the last line; it starts none.
        last_byte = false;
        continue;
      }
      if (++seen == count) return from + static_cast<off_t>(i) + 1;
    }
    at = from;
  }
  if (covered == 0) return 0;
  // The line feeds of the covered part that start a line, counted back from its end: the last of
  // them, unless it ends the file, is the next one.
  const std::uint64_t feeds = index->lines() - (last_byte ? 1 : 0);
  const std::uint64_t wanted = count - seen;
  if (wanted > feeds) return 0;
  const std::optional<std::uint64_t> start = afterLineFeed(*index, fd, feeds - wanted + 1, chunk);
  return start ? static_cast<off_t>(*start) : lastLinesStart(fd, count, chunk, nullptr);
}

// The offset where line `number` (from 1) of `fd` begins; the end of the file when it has fewer
// lines. With an index, the lines it covers are found from its line counts, the rest counted.
off_t lineStart(int fd, std::uint64_t number, std::vector<char>& chunk, const FileIndex* index) {
  off_t at = 0;
  std::uint64_t seen = 1;
  if (index != nullptr) {
    const std::uint64_t lines = index->lines();
    if (number - 1 <= lines) {
      const std::optional<std::uint64_t> start = afterLineFeed(*index, fd, number - 1, chunk);
      if (start) return static_cast<off_t>(*start);
    } else {
      at = static_cast<off_t>(index->covered());
      seen += lines;
    }
  }
  while (seen < number) {
    const ssize_t n = pread(fd, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return at;  // A read that fails shows from where it failed, as reading would.
    const char* const begin = chunk.data();
    const char* const end = begin + n;
    for (const char* p = begin; p != end; ++p) {
      if (*p == '\n' && ++seen == number) return at + static_cast<off_t>(p - begin) + 1;
    }
    at += static_cast<off_t>(n);
  }
  return at;
}

// Standard output's file, when it is a regular one: an input that is that file is refused, as
// cat refuses it (it would read what it writes, without end).
struct OutputFile {
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
};

OutputFile outputFile() {
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, st.st_dev, st.st_ino};
}

// An input, open, with how it starts.
struct Input {
  int fd = -1;
  std::string_view name;  // As diagnostics name it.
  bool standard = false;  // Standard input, which stays open.
  bool regular = false;   // A regular FILE: its last lines can be found, it can be mapped.
  InputStart start;
};

// Opens `file` ("-" for standard input) and learns how it starts, through `viewer`, which shows
// what a start that failed read; nothing, after saying why, when it cannot be read.
std::optional<Input> openInput(std::string_view file, Viewer& viewer, const OutputFile& output) {
  if (file == "-") {
    std::optional<InputStart> start = startInput(STDIN_FILENO, kStandardInput, viewer);
    if (!start) return std::nullopt;
    return Input{
        .fd = STDIN_FILENO, .name = kStandardInput, .standard = true, .start = std::move(*start)};
  }
  const std::string path(file);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    complainAfterOutput(viewer.output(), file, std::strerror(error));
    return std::nullopt;
  }
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (output.regular && regular && st.st_dev == output.device && st.st_ino == output.inode) {
    complainAfterOutput(viewer.output(), file, "input file is output file");
    close(fd);
    return std::nullopt;
  }
  std::optional<InputStart> start = startInput(fd, file, viewer);
  if (!start) {
    close(fd);
    return std::nullopt;
  }
  return Input{.fd = fd, .name = file, .regular = regular, .start = std::move(*start)};
}

// Where a regular FILE starts to show under -n (its last N lines, or from its line K): a plain
// file's descriptor is put there (found through its index when one is kept for it, which -n never
// builds); for a compressed one, the count of its lines to pass over is returned. Anything else
// shows whole.
std::uint64_t startShowing(const Input& input, const Settings& settings, std::vector<char>& chunk) {
  if (!input.regular) return 0;
  if (input.start.format != Format::kPlain) {
    return settings.last_lines ? linesBefore(input.fd, input.start, *settings.last_lines)
                               : settings.from_line - 1;
  }
  if (!settings.last_lines && settings.from_line <= 1) return 0;
  // An index made by an earlier full read saves counting the lines it covers.
  struct stat st {};
  std::optional<FileIndex> index;
  if (fstat(input.fd, &st) == 0) index = keptIndex(input.fd, st, settings.index);
  const FileIndex* const counts = index ? &*index : nullptr;
  lseek(input.fd,
        settings.last_lines ? lastLinesStart(input.fd, *settings.last_lines, chunk, counts)
                            : lineStart(input.fd, settings.from_line, chunk, counts),
        SEEK_SET);
  return 0;
}

// For the progress report: what an input's start took, and for a plain regular FILE the bytes
// -n passes over, which count as read.
void countStart(const Input& input) {
  std::size_t bytes = input.start.head.size();
  if (input.regular && input.start.format == Format::kPlain) {
    const off_t at = lseek(input.fd, 0, SEEK_CUR);
    if (at > 0) bytes += static_cast<std::size_t>(at);
  }
  progressRead(bytes);
}

// Standard input, shown to its end: decompressed when it is compressed.
bool viewStandardInput(Input& input, Viewer& viewer, std::vector<char>& chunk) {
  if (input.start.format != Format::kPlain) {
    return viewCompressed(input.fd, input.name, std::move(input.start), 0, viewer);
  }
  viewer.feed(input.start.head);
  progressRead(input.start.head.size());
  return readToEnd(input.fd, input.name, viewer, chunk);
}

// Shows `fd` from `from` up to `to` (a line end) through the viewer: on `threads` threads, or on
// this one; false (after saying why) when a read fails.
bool viewRange(int fd, std::string_view name, Viewer& viewer, unsigned threads, off_t from,
               off_t to, std::vector<char>& chunk) {
  if (from >= to) return true;
  lseek(fd, from, SEEK_SET);
  if (threads > 1) return viewInParallel(fd, name, viewer, threads, parallelSizes(), to);
  for (off_t at = from; at < to && !stopRequested();) {
    const auto size =
        static_cast<std::size_t>(std::min<off_t>(to - at, static_cast<off_t>(chunk.size())));
    const ssize_t n = pread(fd, chunk.data(), size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      complainAfterOutput(viewer.output(), name, std::strerror(error));
      return false;
    }
    if (n == 0) break;
    viewer.feed({chunk.data(), static_cast<std::size_t>(n)});
    progressRead(static_cast<std::size_t>(n));
    at += n;
  }
  return true;
}

// A large file shown through its index: a segment that holds no line the filters keep is passed
// over unread, as reading it would have hidden every line of it, unless its first lines go with
// a log line before it that is shown. Then the rest of the file, past what the index covers.
bool viewIndexed(int fd, std::string_view name, Viewer& viewer, const Settings& settings,
                 const FileIndex& index, std::vector<char>& chunk) {
  off_t unread = 0;  // Where the lines not yet read or passed over start.
  for (const Segment& segment : index.segments) {
    if (stopRequested()) return true;
    const auto start = static_cast<off_t>(segment.start);
    // The first segment is always read: the start of the input is the viewer's (a byte-order
    // mark).
    if (start == 0 || !cannotMatch(segment, viewer.options(), settings.max_line)) continue;
    if (!viewRange(fd, name, viewer, settings.threads, unread, start, chunk)) return false;
    unread = start;
    if ((segment.flags & Segment::kLeading) != 0 && viewer.passThroughShown()) continue;
    viewer.noteLogLine(false);  // Its last log line, like every other, is hidden.
    unread = start + static_cast<off_t>(segment.length);
    progressRead(segment.length);  // Passed over counts as read, as the lines -n passes over.
  }
  if (stopRequested()) return true;
  lseek(fd, unread, SEEK_SET);
  return settings.threads > 1 ? viewInParallel(fd, name, viewer, settings.threads)
                              : readToEnd(fd, name, viewer, chunk);
}

// Whether `input` is a regular FILE read in full from its start, which may be indexed; `st` then
// describes it.
bool readInFull(const Input& input, struct stat& st) {
  return input.regular && input.start.format == Format::kPlain && input.start.head.empty() &&
         lseek(input.fd, 0, SEEK_CUR) == 0 && fstat(input.fd, &st) == 0;
}

// The index of a regular FILE read in full from its start, as -index asks; nothing for a file
// that is not indexed.
std::optional<FileIndex> fileIndex(const Input& input, const Settings& settings) {
  struct stat st {};
  if (!readInFull(input, st)) return std::nullopt;
  return indexFor(input.fd, st, settings.index, settings.threads);
}

// The index that reading such a FILE with no index builds, as -index asks; nothing when none is
// built (-stats counts lines rather than reading them for the index).
std::unique_ptr<IndexBuild> indexBuild(const Input& input, const Settings& settings,
                                       const Viewer& viewer) {
  struct stat st {};
  if (viewer.stats() != nullptr || !readInFull(input, st)) return nullptr;
  return IndexBuild::begin(input.fd, st, settings.index);
}

// Shows a FILE read from where it stands to its end (on the threads for a regular one),
// building its index as it is read when `build` is not null; the index is written when the read
// reached the end.
bool viewToEnd(const Input& input, const Settings& settings, Viewer& viewer, IndexBuild* build,
               std::vector<char>& chunk) {
  viewer.setGatherer(build != nullptr ? &build->gatherer() : nullptr);
  const bool ok = input.regular && settings.threads > 1
                      ? viewInParallel(input.fd, input.name, viewer, settings.threads)
                      : readToEnd(input.fd, input.name, viewer, chunk);
  viewer.setGatherer(nullptr);
  if (ok && build != nullptr && !stopRequested()) build->finish(viewer.heldLineBytes());
  return ok;
}

// Whether the index may pass over segments: when lines are filtered by level or time, and the
// names of every line are not noted (-where and -fields tell of names no line had).
bool mayPassOver(const Viewer& viewer) {
  return viewer.options().filters() && NotingNames::record() == nullptr;
}

// Starts the input `file` in `viewer`.
Viewer& startViewer(Viewer& viewer, const Settings& settings, std::string_view file) {
  if (settings.names) {
    viewer.setLinePrefix(namePrefix(file == "-" ? kStandardInput : file, settings.color));
  }
  viewer.beginInput();
  return viewer;
}

// A viewer of the input's own (-sort and -f read the inputs together), kept in `viewers`.
Viewer& newViewer(std::deque<Viewer>& viewers, const ViewPolicy& policy, const Settings& settings,
                  Output& out) {
  Viewer& viewer = viewers.emplace_back(policy, settings.max_line, out);
  viewer.setWritten(settings.written);
  return viewer;
}

// Each input in turn through `viewer`, which shows or counts their lines: a large regular file on
// `settings.threads` threads, a compressed one decompressed as it streams.
int viewEachInTurn(const Settings& settings, Viewer& viewer) {
  std::vector<char> chunk(kChunkSize);
  const OutputFile output = outputFile();
  int status = 0;
  for (const std::string_view file : settings.files) {
    if (stopRequested()) break;
    startViewer(viewer, settings, file);
    std::optional<Input> input = openInput(file, viewer, output);
    if (file == "-") {
      if (!input || !viewStandardInput(*input, viewer, chunk)) status = 1;
      viewer.endInput();
      continue;
    }
    if (!input) {
      status = 1;
      continue;
    }
    bool ok = true;
    const std::uint64_t skip = startShowing(*input, settings, chunk);
    if (input->start.format != Format::kPlain) {
      // Decompressed as a stream: not mapped for the threads.
      ok = viewCompressed(input->fd, file, std::move(input->start), skip, viewer);
    } else {
      viewer.feed(input->start.head);  // What a pipe gave to show its format.
      countStart(*input);
      const std::optional<FileIndex> index = fileIndex(*input, settings);
      if (index && mayPassOver(viewer)) {
        ok = viewIndexed(input->fd, file, viewer, settings, *index, chunk);
      } else {
        const std::unique_ptr<IndexBuild> build =
            index ? nullptr : indexBuild(*input, settings, viewer);
        ok = viewToEnd(*input, settings, viewer, build.get(), chunk);
      }
      viewer.endInput();
    }
    if (!ok) status = 1;
    close(input->fd);
  }
  return status;
}

// Writes the indexes built as the merge read its inputs, of those it read to their end; their
// viewers, which may go on following, gather no more.
void finishBuilds(std::span<const MergeInput> merged,
                  std::span<const std::unique_ptr<IndexBuild>> builds) {
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (!builds[i]) continue;
    merged[i].viewer->setGatherer(nullptr);
    if (!stopRequested()) builds[i]->finish(merged[i].viewer->heldLineBytes());
  }
}

}  // namespace

int viewInTurn(const Settings& settings, const ViewPolicy& policy, Output& out) {
  Viewer viewer(policy, settings.max_line, out);
  viewer.setWritten(settings.written);
  return viewEachInTurn(settings, viewer);
}

int viewMerged(const Settings& settings, const ViewPolicy& policy, Output& out) {
  std::vector<std::unique_ptr<IndexBuild>> builds;  // Of each input merged; null for none.
  std::vector<char> chunk(kChunkSize);
  std::deque<Viewer> viewers;
  std::deque<InputReader> readers;  // They keep the bytes taken to learn each input's format.
  std::deque<FileIndex> indexes;    // Of the inputs whose segments may be passed over.
  std::vector<MergeInput> merged;
  std::vector<std::string_view> paths;  // Of the FILEs to follow after the merge; empty for "-".
  const OutputFile output = outputFile();
  int status = 0;
  for (const std::string_view file : settings.files) {
    if (stopRequested()) break;
    Viewer& viewer = startViewer(newViewer(viewers, policy, settings, out), settings, file);
    std::optional<Input> input = openInput(file, viewer, output);
    if (!input) {
      status = 1;
      if (file != "-") continue;
      viewer.endInput();
      if (settings.follow) complainAfterOutput(out, "-f", "cannot follow standard input");
      continue;
    }
    const std::uint64_t skip = startShowing(*input, settings, chunk);
    if (input->regular && input->start.format == Format::kPlain) {
      // What -n passes over counts as read; the reader counts the rest as it reads.
      progressRead(static_cast<std::size_t>(std::max<off_t>(lseek(input->fd, 0, SEEK_CUR), 0)));
    }
    // Used, or built as it is read, when the file is read in full from its start, as when it is
    // read alone.
    std::optional<FileIndex> index = fileIndex(*input, settings);
    const FileIndex* passing = nullptr;
    if (index && mayPassOver(viewer)) passing = &indexes.emplace_back(std::move(*index));
    std::unique_ptr<IndexBuild>& build =
        builds.emplace_back(index ? nullptr : indexBuild(*input, settings, viewer));
    if (build) viewer.setGatherer(&build->gatherer());
    InputReader& reader = readers.emplace_back(input->fd, std::move(input->start), skip);
    merged.push_back({input->fd, input->name, &viewer, &reader, passing});
    paths.push_back(input->standard ? std::string_view() : file);
  }
  bool ok = mergeByTime(merged, settings.follow);
  finishBuilds(merged, builds);
  FollowSet followed(out);
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const MergeInput& input = merged[i];
    if (input.reader->compressed()) {
      if (settings.follow) {
        input.viewer->endInput();
        complainAfterOutput(out, input.name, "cannot follow a compressed file");
        ok = false;
      }
      close(input.fd);
    } else if (!paths[i].empty()) {
      if (settings.follow) {
        followed.add(input.fd, std::string(paths[i]), *input.viewer);
      } else {
        close(input.fd);
      }
    } else if (settings.follow) {
      input.viewer->endInput();
      complainAfterOutput(out, "-f", "cannot follow standard input");
      ok = false;
    }
  }
  if (!ok) status = 1;
  if (settings.follow && !followed.run()) status = 1;
  return status;
}

int viewFollowed(const Settings& settings, const ViewPolicy& policy, Output& out) {
  std::deque<Viewer> viewers;
  std::vector<char> chunk(kChunkSize);
  FollowSet followed(out);
  const OutputFile output = outputFile();
  int status = 0;
  for (const std::string_view file : settings.files) {
    if (stopRequested()) break;
    Viewer& viewer = startViewer(newViewer(viewers, policy, settings, out), settings, file);
    std::optional<Input> input = openInput(file, viewer, output);
    if (file == "-") {
      if (input) viewStandardInput(*input, viewer, chunk);
      viewer.endInput();
      complainAfterOutput(out, "-f", "cannot follow standard input");
      status = 1;
      continue;
    }
    if (!input) {
      status = 1;
      continue;
    }
    const std::uint64_t skip = startShowing(*input, settings, chunk);
    if (input->start.format != Format::kPlain) {
      if (viewCompressed(input->fd, file, std::move(input->start), skip, viewer)) {
        complainAfterOutput(out, file, "cannot follow a compressed file");
      }
      status = 1;
      close(input->fd);
      continue;
    }
    viewer.feed(input->start.head);
    followed.add(input->fd, std::string(file), viewer);
  }
  if (!followed.run()) status = 1;
  return status;
}

int viewStats(const Settings& settings, const ViewPolicy& policy, Output& out, std::size_t width) {
  Stats stats(histogramColumns(width), settings.utc);
  Viewer viewer(policy, settings.max_line, out);  // Written as the console form joins lines.
  viewer.setStats(&stats);
  const int status = viewEachInTurn(settings, viewer);
  if (settings.written == Written::kConsole) {
    appendStatsText(stats, {.color = settings.color}, out.buffer());
  } else {
    std::string json;
    appendStatsJson(stats, json);
    json.pop_back();  // Its last line feed: appendRaw ends each line with one.
    appendRaw(out.buffer(), json, settings.written);
  }
  return status;
}

}  // namespace logview
