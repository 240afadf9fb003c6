#include "logview/follow.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "logview/stop.h"

namespace logview {
namespace {

constexpr std::size_t kMarkBytes = 1024;
constexpr std::size_t kReadBytes = std::size_t{64} * 1024;
static_assert(kMarkBytes < kReadBytes);  // Each read reaches past the mark.
// A file with lines ready gives up its turn after this many reads, so that the others show too.
constexpr int kReadsPerTurn = 16;
// How long the loop sleeps when no file had anything new (the stop pipe and the pipes among the
// files wake it at once).
constexpr int kLookMs = 100;
// How many looks the other files wait for the end of a line over the limit that has stopped
// coming (its writer may have died in the middle) before it is broken for their lines.
constexpr int kPatienceLooks = 10;

// Starts following `fd` from where it stands.
Followed startFollowing(int fd) {
  Followed file;
  file.fd = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) return file;
  file.device = st.st_dev;
  file.inode = st.st_ino;
  file.regular = S_ISREG(st.st_mode);
  if (!file.regular) return file;
  file.position = std::max<off_t>(lseek(fd, 0, SEEK_CUR), 0);
  const std::size_t length = std::min(static_cast<std::size_t>(file.position), kMarkBytes);
  file.mark.resize(length);
  const off_t from = file.position - static_cast<off_t>(length);
  file.rewritten = pread(fd, file.mark.data(), length, from) != static_cast<ssize_t>(length);
  return file;
}

enum class ReadOn : std::uint8_t { kData, kEnd, kRewritten, kFailed };

// Reads the next bytes of `file` into `chunk`, setting `data` to them. A regular file is read with
// its mark in the same read, so the bytes are known to come after it; kRewritten when they do not.
// kFailed leaves the reason in errno.
ReadOn readOn(Followed& file, std::vector<char>& chunk, std::string_view& data) {
  if (!file.regular) {
    const ssize_t n = read(file.fd, chunk.data(), chunk.size());
    if (n < 0) return ReadOn::kFailed;
    if (n == 0) return ReadOn::kEnd;
    data = {chunk.data(), static_cast<std::size_t>(n)};
    return ReadOn::kData;
  }
  if (file.rewritten) return ReadOn::kRewritten;
  const std::size_t held = file.mark.size();
  const ssize_t n =
      pread(file.fd, chunk.data(), chunk.size(), file.position - static_cast<off_t>(held));
  if (n < 0) return ReadOn::kFailed;
  const auto got = static_cast<std::size_t>(n);
  if (got < held || std::memcmp(chunk.data(), file.mark.data(), held) != 0) {
    return ReadOn::kRewritten;  // Shorter than the position, or other bytes before it.
  }
  if (got == held) return ReadOn::kEnd;
  data = {chunk.data() + held, got - held};
  file.position += static_cast<off_t>(data.size());
  const std::size_t keep = std::min(got, kMarkBytes);
  file.mark.assign(chunk.data() + got - keep, keep);
  return ReadOn::kData;
}

// Reads what is left of `file` through the viewer, up to its end as it is now.
void readRest(Followed& file, Viewer& viewer, std::vector<char>& chunk) {
  std::string_view data;
  while (!stopRequested()) {
    const ReadOn result = readOn(file, chunk, data);
    if (result == ReadOn::kFailed && errno == EINTR) continue;
    if (result != ReadOn::kData) return;
    viewer.feed(data);
  }
}

}  // namespace

bool nothingReady(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

FollowSet::~FollowSet() {
  for (const Entry& entry : entries_) close(entry.file.fd);
}

void FollowSet::add(int fd, std::string path, Viewer& viewer) {
  chunk_.resize(kReadBytes);
  Entry& entry = entries_.emplace_back();
  entry.file = startFollowing(fd);
  entry.path = std::move(path);
  entry.viewer = &viewer;
  // What a regular file holds now shows before the next file's (unless a line over the limit is
  // still coming in one before it); a pipe may never end.
  const bool waiting =
      std::ranges::any_of(entries_, [](const Entry& e) { return e.viewer->streamingLine(); });
  if (entry.file.regular && !waiting) readRest(entry.file, viewer, chunk_);
}

// Reads what `entry` has ready, a turn's worth, or to the end of a line over the length limit.
FollowSet::Turn FollowSet::readSome(Entry& entry) {
  Followed& file = entry.file;
  Viewer& viewer = *entry.viewer;
  Turn turn = Turn::kIdle;
  std::string_view data;
  for (int reads = 0; reads < kReadsPerTurn || viewer.streamingLine(); ++reads) {
    // A pipe or a terminal is read only when it has something: it may be quiet for long.
    if (!file.regular && nothingReady(file.fd)) return turn;
    const ReadOn result = readOn(file, chunk_, data);
    if (result == ReadOn::kData) {
      viewer.feed(data);
      entry.at_end = false;
      turn = Turn::kRead;
      continue;
    }
    if (result == ReadOn::kRewritten) {
      // Truncated, perhaps written again since: from the start of the new content.
      viewer.endInput();
      file.position = 0;
      file.mark.clear();
      file.rewritten = false;
      viewer.beginInput();
      turn = Turn::kRead;
      continue;
    }
    if (result == ReadOn::kFailed) {
      if (errno == EINTR) {
        if (stopRequested()) return turn;
        continue;
      }
      out_.flush();
      complainErrno(entry.path, errno);
      return Turn::kFailed;
    }
    entry.at_end = !file.regular;  // A pipe whose writers have gone polls as ready: not waited on.
    return turn;
  }
  return turn;
}

// True when the path of `entry` names another file now (a rotation): the old one is read to its
// end first, lines written to it since it was last read included, and then the new one is
// followed from its start.
bool FollowSet::replaced(Entry& entry) {
  struct stat now {};
  if (stat(entry.path.c_str(), &now) != 0 ||
      (now.st_ino == entry.file.inode && now.st_dev == entry.file.device)) {
    return false;
  }
  const int next = open(entry.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (next < 0) return false;
  Viewer& viewer = *entry.viewer;
  readRest(entry.file, viewer, chunk_);
  viewer.endInput();
  out_.flush();
  close(entry.file.fd);
  entry.file = startFollowing(next);
  entry.at_end = false;
  viewer.beginInput();
  return true;
}

bool FollowSet::run() {
  bool ok = true;
  constexpr auto kEvery = static_cast<std::size_t>(-1);
  std::size_t alone = kEvery;  // A file inside a line over the limit: read by itself.
  int idle_looks = 0;          // How long it has had nothing new.
  std::vector<pollfd> waits;
  while (!stopRequested() && !entries_.empty()) {
    bool read_any = false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (alone != kEvery && alone != i) continue;
      const Turn turn = readSome(entries_[i]);
      if (turn == Turn::kFailed) {
        entries_[i].viewer->endInput();
        close(entries_[i].file.fd);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        alone = kEvery;
        ok = false;
        read_any = true;
        break;  // The indexes after it have moved: the next turn starts over.
      }
      read_any = read_any || turn == Turn::kRead;
      if (entries_[i].viewer->streamingLine()) {
        alone = i;
        break;
      }
      alone = kEvery;
    }
    out_.flush();
    if (read_any) {
      idle_looks = 0;
      continue;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (alone != kEvery && alone != i) continue;
      read_any = replaced(entries_[i]) || read_any;
    }
    if (read_any) continue;
    if (alone != kEvery && ++idle_looks > kPatienceLooks) {
      entries_[alone].viewer->breakStreamedLine();
      alone = kEvery;
      idle_looks = 0;
      continue;
    }
    waits.assign(1, pollfd{stopDescriptor(), POLLIN, 0});
    for (const Entry& entry : entries_) {
      if (!entry.file.regular && !entry.at_end) waits.push_back({entry.file.fd, POLLIN, 0});
    }
    poll(waits.data(), waits.size(), kLookMs);
  }
  for (Entry& entry : entries_) {
    entry.viewer->endInput();
    close(entry.file.fd);
  }
  out_.flush();
  entries_.clear();
  return ok;
}

}  // namespace logview
