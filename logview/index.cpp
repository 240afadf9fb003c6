#include "logview/index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <hello/text/write.h>

#include "logview/filter.h"
#include "logview/line.h"
#include "logview/output.h"
#include "logview/parallel.h"
#include "logview/stop.h"
#include "logview/wrapped.h"

namespace logview {
namespace {

// The file's layout: a header, then one record a segment, all little-endian as the machine
// writes them (an index is read on the machine that wrote it; another one's fails its checks).
constexpr std::string_view kMagic = "logview-index\n\0\0";  // 16 bytes.
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHashed = 4096;  // The bytes hashed at each end of the covered part.

struct Header {
  std::array<char, 16> magic{};
  std::uint32_t version = 0;
  std::uint32_t record_size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t covered = 0;
  std::uint64_t head_hash = 0;
  std::uint64_t tail_hash = 0;
  std::uint64_t count = 0;     // Records after the header.
  std::uint64_t checksum = 0;  // Of the header before it and the records.
};
static_assert(sizeof(Header) == 80);
static_assert(sizeof(Segment) == 40);

// FNV-1a, 64 bits: enough to tell a changed or damaged file from the one indexed.
std::uint64_t hashBytes(const void* data, std::size_t size,
                        std::uint64_t hash = 14695981039346656037ULL) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::uint64_t checksumOf(const Header& header, const std::vector<Segment>& segments) {
  std::uint64_t hash = hashBytes(&header, offsetof(Header, checksum));
  return hashBytes(segments.data(), segments.size() * sizeof(Segment), hash);
}

// Reads `size` bytes at `at` in whole; false when the file holds fewer or a read fails.
bool readAt(int fd, char* to, std::size_t size, std::uint64_t at) {
  while (size > 0) {
    const ssize_t n = pread(fd, to, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

// The hashes of the first and last 4 KiB of the file's first `covered` bytes; nothing when they
// cannot be read.
std::optional<std::pair<std::uint64_t, std::uint64_t>> endHashes(int fd, std::uint64_t covered) {
  std::array<char, kHashed> bytes{};
  const std::size_t size = std::min<std::uint64_t>(covered, kHashed);
  if (!readAt(fd, bytes.data(), size, 0)) return std::nullopt;
  const std::uint64_t head = hashBytes(bytes.data(), size);
  if (!readAt(fd, bytes.data(), size, covered - size)) return std::nullopt;
  return std::pair{head, hashBytes(bytes.data(), size)};
}

// For tests, LOGVIEW_INDEX_SCANS (set and not empty): each read of the file the index makes for
// itself, beside the read that shows it, is told on standard error.
bool tellsScans() {
  static const bool kTells = [] {
    const char* text = std::getenv("LOGVIEW_INDEX_SCANS");
    return text != nullptr && *text != '\0';
  }();
  return kTells;
}

// The policy lines are scanned with: levels and times read, nothing shown.
ViewPolicy scanPolicy() { return filePolicy({.min_level = Severity::kTrace}); }

// The segments of `fd` from `from` up to the end of the last whole line before `to`, about
// `segment_bytes` each; false when a read fails.
bool scanPart(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t segment_bytes,
              std::vector<Segment>& out) {
  const ViewPolicy policy = scanPolicy();
  std::string buffer;
  std::uint64_t at = from;
  while (at < to) {
    // A segment: its first `segment_bytes`, cut after the last line feed in them, or, when they
    // hold none, after the first line feed past them.
    std::size_t have = std::min<std::uint64_t>(segment_bytes, to - at);
    buffer.resize(have);
    if (!readAt(fd, buffer.data(), have, at)) return false;
    std::size_t cut = buffer.rfind('\n');
    while (cut == std::string::npos && at + have < to) {
      const std::size_t more = std::min<std::uint64_t>(segment_bytes, to - at - have);
      buffer.resize(have + more);
      if (!readAt(fd, buffer.data() + have, more, at + have)) return false;
      cut = buffer.find('\n', have);
      have += more;
    }
    if (cut != std::string::npos) ++cut;
    if (cut == std::string::npos) break;  // A last line without its line feed.
    SegmentGatherer gatherer(at, UINT64_MAX);
    std::string_view rest(buffer.data(), cut);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      gatherer.endLine(line.size(), scannedFacts(line, policy, SIZE_MAX));
      rest.remove_prefix(end + 1);
    }
    const std::vector<Segment> segments = gatherer.finish();
    out.insert(out.end(), segments.begin(), segments.end());
    at += cut;
  }
  return true;
}

// The end of the line that `at` is in (just after its line feed), at or before `to`; `to` when
// none ends before it.
std::uint64_t lineEndAfter(int fd, std::uint64_t at, std::uint64_t to) {
  std::array<char, 4096> bytes{};
  while (at < to) {
    const std::size_t size = std::min<std::uint64_t>(bytes.size(), to - at);
    if (!readAt(fd, bytes.data(), size, at)) return to;
    const void* nl = std::memchr(bytes.data(), '\n', size);
    if (nl != nullptr)
      return at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - bytes.data()) + 1;
    at += size;
  }
  return to;
}

// Makes `path`'s directory and the ones above it, private to the user.
void makeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

// The temporary name an index is written under before it is renamed into place: another
// logview may be writing the same index, so each writes a name of its own, and the last rename
// leaves one whole index in place.
std::string temporaryPath(const std::string& path) {
  return path + ".tmp." + std::to_string(getpid());
}

// Writes `index` of `fd` to `out` (open at `temporary`) and renames it to `path`; closes `out`.
bool writeIndex(const std::string& path, const std::string& temporary, int out,
                const FileIndex& index, int fd) {
  Header header;
  std::memcpy(header.magic.data(), kMagic.data(), header.magic.size());
  header.version = kVersion;
  header.record_size = sizeof(Segment);
  header.device = index.device;
  header.inode = index.inode;
  header.covered = index.covered();
  header.count = index.segments.size();
  bool ok = true;
  if (header.covered > 0) {
    const auto hashes = endHashes(fd, header.covered);
    ok = hashes.has_value();
    if (ok) {
      header.head_hash = hashes->first;
      header.tail_hash = hashes->second;
    }
  }
  header.checksum = checksumOf(header, index.segments);
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(index.segments.data()),
               index.segments.size() * sizeof(Segment));
  ok = ok && !hello::text::writeAll(out, bytes).error;
  const bool closed = close(out) == 0;
  const bool written = ok && closed && rename(temporary.c_str(), path.c_str()) == 0;
  if (!written) unlink(temporary.c_str());
  return written;
}

}  // namespace

LineFacts scannedFacts(std::string_view line, const ViewPolicy& policy, std::size_t max_line) {
  if (line.size() > max_line) return {.kind = LineFacts::kUnread};
  if (mayBeWrapped(line) && readWrapped(line)) return {.kind = LineFacts::kWrapped};
  return readFacts(line, policy);
}

std::vector<Segment> scanSegments(std::string_view lines, std::uint64_t at,
                                  std::uint64_t segment_bytes, std::size_t max_line) {
  const ViewPolicy policy = scanPolicy();
  SegmentGatherer gatherer(at, segment_bytes);
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view line = lines.substr(0, end);
    gatherer.endLine(line.size(), scannedFacts(line, policy, max_line));
    lines.remove_prefix(end + 1);
  }
  return gatherer.finish();
}

namespace {

// Whether a segment being gathered has a log line with a time.
bool timed(const Segment& segment) { return segment.min_time <= segment.max_time; }

// Adds `next`, the segment that follows `segment` (both gathered), to it.
void join(Segment& segment, const Segment& next) {
  const bool in_order = (segment.flags & next.flags & Segment::kInOrder) != 0 &&
                        !(timed(segment) && timed(next) && next.min_time < segment.max_time);
  const bool leading =
      (segment.flags & Segment::kLeading) != 0 ||
      ((segment.flags & Segment::kHasLog) == 0 && (next.flags & Segment::kLeading) != 0);
  segment.length += next.length;
  segment.lines += next.lines;
  segment.longest = std::max(segment.longest, next.longest);
  segment.levels |= next.levels;
  segment.min_time = std::min(segment.min_time, next.min_time);
  segment.max_time = std::max(segment.max_time, next.max_time);
  segment.flags = static_cast<std::uint16_t>(
      ((segment.flags | next.flags) & (Segment::kHasLog | Segment::kUntimed | Segment::kWrapped)) |
      (in_order ? Segment::kInOrder : 0) | (leading ? Segment::kLeading : 0));
}

}  // namespace

void SegmentGatherer::otherLine(const LineFacts& facts) {
  switch (facts.kind) {
    case LineFacts::kLog:  // One without a time (those with one are endLine's).
      has_log_ = true;
      open_.flags |= Segment::kUntimed;
      open_.levels |= static_cast<std::uint16_t>(1U << (static_cast<int>(facts.level) + 1));
      break;
    case LineFacts::kOther:
      if (!has_log_) open_.flags |= Segment::kLeading;
      break;
    case LineFacts::kWrapped: open_.flags |= Segment::kWrapped; break;
    case LineFacts::kUnread:
      // What it holds is not known: any level, no time, and its order not to be trusted.
      has_log_ = out_of_order_ = true;
      open_.flags |= Segment::kUntimed;
      open_.levels = 0xffff;
      break;
  }
}

void SegmentGatherer::open() {
  open_ = {.start = at_, .min_time = INT64_MAX, .max_time = INT64_MIN, .flags = Segment::kInOrder};
  longest_ = 0;
  has_log_ = out_of_order_ = false;
  const std::uint64_t next = at_ / segment_bytes_ + 1;
  boundary_ = next > UINT64_MAX / segment_bytes_ ? UINT64_MAX : next * segment_bytes_;
}

Segment SegmentGatherer::settled() const {
  Segment segment = open_;
  segment.length = static_cast<std::uint32_t>(at_ - open_.start);
  segment.longest = static_cast<std::uint32_t>(std::min<std::uint64_t>(longest_, UINT32_MAX));
  if (has_log_) segment.flags |= Segment::kHasLog;
  if (out_of_order_) segment.flags &= static_cast<std::uint16_t>(0xffffU ^ Segment::kInOrder);
  return segment;
}

void SegmentGatherer::close() {
  if (open_.lines != 0) {
    if (at_ - open_.start > UINT32_MAX) failed_ = true;  // Not to be told in a record.
    segments_.push_back(settled());
  }
  open();
}

void SegmentGatherer::take(const Segment& segment) {
  if (open_.lines == 0) {
    open_ = segment;  // Opened where it starts: its boundary holds.
  } else {
    Segment joined = settled();
    join(joined, segment);
    open_ = joined;
  }
  longest_ = open_.longest;
  has_log_ = (open_.flags & Segment::kHasLog) != 0;
  out_of_order_ = (open_.flags & Segment::kInOrder) == 0;
  at_ = segment.start + segment.length;
}

void SegmentGatherer::append(const SegmentGatherer& part) {
  if (part.segments_.empty() && part.open_.lines == 0) return;
  const std::uint64_t start =
      part.segments_.empty() ? part.open_.start : part.segments_.front().start;
  if (pending_ != 0 || start != at_) {
    failed_ = true;
    return;
  }
  // The part's first segment goes on with the one open here (the part did not start at a cut),
  // and its last one goes on open.
  for (const Segment& segment : part.segments_) {
    take(segment);
    close();
  }
  if (part.open_.lines != 0) take(part.settled());
}

std::vector<Segment> SegmentGatherer::finish() {
  close();
  std::vector<Segment> segments = std::move(segments_);
  segments_.clear();
  for (Segment& segment : segments) {
    if (!timed(segment)) segment.min_time = segment.max_time = 0;
  }
  return segments;
}

void SegmentGatherer::restart(std::uint64_t at) {
  segments_.clear();
  at_ = at;
  pending_ = 0;
  failed_ = false;
  open();
}

std::unique_ptr<IndexBuild> IndexBuild::begin(int fd, const struct stat& st, IndexUse use) {
  if (use == IndexUse::kNever || static_cast<std::uint64_t>(st.st_size) < indexSizes().min_file) {
    return nullptr;
  }
  std::string path = indexPath(st);
  if (path.empty()) return nullptr;
  makeDirectories(path);
  std::string temporary = temporaryPath(path);
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return nullptr;
  return std::unique_ptr<IndexBuild>(
      new IndexBuild(fd, st, std::move(path), std::move(temporary), out));
}

IndexBuild::IndexBuild(int fd, const struct stat& st, std::string path, std::string temporary,
                       int out)
    : fd_(fd),
      device_(static_cast<std::uint64_t>(st.st_dev)),
      inode_(static_cast<std::uint64_t>(st.st_ino)),
      path_(std::move(path)),
      temporary_(std::move(temporary)),
      out_(out),
      gatherer_(0, indexSizes().segment) {}

IndexBuild::~IndexBuild() {
  if (out_ < 0) return;
  close(out_);
  unlink(temporary_.c_str());
}

bool IndexBuild::finish(std::uint64_t held) {
  std::vector<Segment> segments = gatherer_.finish();
  struct stat st {};
  // Read to the file's end, every line of it taken, and the file as it was when it was opened.
  const bool whole = !gatherer_.failed() && fstat(fd_, &st) == 0 &&
                     static_cast<std::uint64_t>(st.st_dev) == device_ &&
                     static_cast<std::uint64_t>(st.st_ino) == inode_ &&
                     gatherer_.reached() + held == static_cast<std::uint64_t>(st.st_size);
  FileIndex index{.device = device_, .inode = inode_, .segments = std::move(segments)};
  const int out = out_;
  out_ = -1;
  if (!whole) {
    close(out);
    unlink(temporary_.c_str());
    return false;
  }
  return writeIndex(path_, temporary_, out, index, fd_);
}

IndexSizes indexSizes() {
  static const IndexSizes kSizes = [] {
    IndexSizes s;
    s.min_file = sizeFromEnvironment("LOGVIEW_INDEX_MIN_BYTES", s.min_file);
    s.segment = sizeFromEnvironment("LOGVIEW_INDEX_SEGMENT_BYTES", s.segment);
    return s;
  }();
  return kSizes;
}

std::string indexPath(const struct stat& st) {
  std::string dir;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
    dir = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    dir = std::string(home) + "/.cache";
  } else {
    return {};
  }
  std::array<char, 64> name{};
  std::snprintf(name.data(), name.size(), "/logview/%llx-%llx.idx",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return dir + name.data();
}

std::optional<FileIndex> loadIndex(const std::string& path, int fd, const struct stat& st) {
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::nullopt;
  Header header;
  FileIndex index;
  struct stat own {};
  bool ok =
      fstat(in, &own) == 0 && readAt(in, reinterpret_cast<char*>(&header), sizeof header, 0) &&
      std::memcmp(header.magic.data(), kMagic.data(), header.magic.size()) == 0 &&
      header.version == kVersion && header.record_size == sizeof(Segment) &&
      static_cast<std::uint64_t>(own.st_size) == sizeof header + header.count * sizeof(Segment) &&
      header.count <= static_cast<std::uint64_t>(own.st_size) / sizeof(Segment);
  if (ok) {
    index.segments.resize(header.count);
    ok = readAt(in, reinterpret_cast<char*>(index.segments.data()),
                index.segments.size() * sizeof(Segment), sizeof header);
  }
  close(in);
  if (!ok || checksumOf(header, index.segments) != header.checksum) return std::nullopt;
  // The file it was made for, as far as it covered it, and segments that fit one another.
  if (header.device != static_cast<std::uint64_t>(st.st_dev) ||
      header.inode != static_cast<std::uint64_t>(st.st_ino) ||
      header.covered > static_cast<std::uint64_t>(st.st_size) ||
      header.covered != index.covered()) {
    return std::nullopt;
  }
  std::uint64_t at = 0;
  for (const Segment& segment : index.segments) {
    if (segment.start != at || segment.length == 0) return std::nullopt;
    at += segment.length;
  }
  if (header.covered > 0) {
    const auto hashes = endHashes(fd, header.covered);
    if (!hashes || hashes->first != header.head_hash || hashes->second != header.tail_hash) {
      return std::nullopt;
    }
  }
  index.device = header.device;
  index.inode = header.inode;
  return index;
}

bool saveIndex(const std::string& path, const FileIndex& index, int fd) {
  makeDirectories(path);
  const std::string temporary = temporaryPath(path);
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return false;
  return writeIndex(path, temporary, out, index, fd);
}

bool extendIndex(FileIndex& index, int fd, std::uint64_t size, unsigned threads) {
  const std::uint64_t from = index.covered();
  if (size <= from) return true;
  if (tellsScans()) complain("index", "scanning " + std::to_string(size - from) + " bytes");
  const std::uint64_t segment_bytes = indexSizes().segment;
  // Parts of many segments each, cut at line ends, one to a thread.
  const std::uint64_t span = size - from;
  const unsigned parts = static_cast<unsigned>(
      std::clamp<std::uint64_t>(span / (segment_bytes * 4), 1, std::max(threads, 1U)));
  std::vector<std::uint64_t> bounds{from};
  for (unsigned p = 1; p < parts; ++p) {
    // At a whole number of segments from the start when the lines allow it.
    const std::uint64_t near = from + span / parts * p / segment_bytes * segment_bytes;
    const std::uint64_t at = lineEndAfter(fd, near - 1, size);
    if (at > bounds.back() && at < size) bounds.push_back(at);
  }
  bounds.push_back(size);
  std::vector<std::vector<Segment>> found(bounds.size() - 1);
  std::vector<char> ok(found.size(), 0);
  std::vector<std::thread> workers;
  {
    const StopSignalsStayHere stops;
    for (std::size_t p = 1; p < found.size(); ++p) {
      try {
        workers.emplace_back([&, p] {
          ok[p] = scanPart(fd, bounds[p], bounds[p + 1], segment_bytes, found[p]) ? 1 : 0;
        });
      } catch (const std::system_error&) {
        ok[p] = scanPart(fd, bounds[p], bounds[p + 1], segment_bytes, found[p]) ? 1 : 0;
      }
    }
  }
  ok[0] = scanPart(fd, bounds[0], bounds[1], segment_bytes, found[0]) ? 1 : 0;
  for (std::thread& t : workers) t.join();
  for (std::size_t p = 0; p < found.size(); ++p) {
    if (ok[p] == 0) return false;
    // A part whose last line had no line feed before the next part is cut short: stop there.
    if (!found[p].empty() && found[p].front().start != index.covered()) break;
    index.segments.insert(index.segments.end(), found[p].begin(), found[p].end());
    if (index.covered() != bounds[p + 1]) break;
  }
  return true;
}

std::optional<FileIndex> indexFor(int fd, const struct stat& st, IndexUse use, unsigned threads) {
  if (use != IndexUse::kAuto || static_cast<std::uint64_t>(st.st_size) < indexSizes().min_file) {
    return std::nullopt;
  }
  const std::string path = indexPath(st);
  if (path.empty()) return std::nullopt;
  std::optional<FileIndex> index = loadIndex(path, fd, st);
  if (!index) return std::nullopt;  // The read that shows the file may build one.
  const std::uint64_t covered = index->covered();
  if (!extendIndex(*index, fd, static_cast<std::uint64_t>(st.st_size), threads)) {
    return std::nullopt;
  }
  if (index->covered() != covered) saveIndex(path, *index, fd);
  return index;
}

std::uint64_t FileIndex::lines() const {
  std::uint64_t count = 0;
  for (const Segment& segment : segments) count += segment.lines;
  return count;
}

std::optional<FileIndex> keptIndex(int fd, const struct stat& st, IndexUse use) {
  if (use != IndexUse::kAuto || static_cast<std::uint64_t>(st.st_size) < indexSizes().min_file) {
    return std::nullopt;
  }
  const std::string path = indexPath(st);
  if (path.empty()) return std::nullopt;
  return loadIndex(path, fd, st);
}

std::optional<std::uint64_t> afterLineFeed(const FileIndex& index, int fd, std::uint64_t number,
                                           std::vector<char>& chunk) {
  if (number == 0) return 0;
  std::uint64_t before = 0;  // The line feeds of the segments before this one.
  for (const Segment& segment : index.segments) {
    if (before + segment.lines < number) {
      before += segment.lines;
      continue;
    }
    // In this segment: its line feeds counted a chunk at a time.
    const std::uint64_t end = segment.start + segment.length;
    for (std::uint64_t at = segment.start; at < end;) {
      const std::size_t size = std::min<std::uint64_t>(chunk.size(), end - at);
      if (!readAt(fd, chunk.data(), size, at)) return std::nullopt;
      const char* const begin = chunk.data();
      for (const char* p = begin; p != begin + size; ++p) {
        if (*p == '\n' && ++before == number) return at + static_cast<std::uint64_t>(p - begin) + 1;
      }
      at += size;
    }
    return std::nullopt;  // Fewer line feeds than counted: the file is not what was indexed.
  }
  return std::nullopt;
}

bool cannotMatch(const Segment& segment, const ViewPolicy& policy, std::size_t max_line) {
  if ((segment.flags & Segment::kHasLog) == 0 || (segment.flags & Segment::kWrapped) != 0 ||
      segment.longest > max_line) {
    return false;
  }
  if (policy.min_level != Severity::kNone) {
    // The levels at or above the one asked for (bit 0, no level, is never among them).
    const unsigned kept = ~((2U << static_cast<int>(policy.min_level)) - 1U) & 0xffffU;
    if ((segment.levels & kept) == 0) return true;
  }
  if (policy.filter != nullptr && (segment.flags & Segment::kUntimed) == 0) {
    const TimeRange& range = policy.filter->range();
    if (range.since && segment.max_time < *range.since) return true;
    if (range.until && segment.min_time >= *range.until) return true;
  }
  return false;
}

std::optional<std::uint64_t> passOverAt(const FileIndex& index, std::size_t& next, std::uint64_t at,
                                        const ViewPolicy& policy, std::size_t max_line,
                                        bool follows_shown) {
  const std::vector<Segment>& segments = index.segments;
  while (next < segments.size() && segments[next].start < at) ++next;
  if (next == segments.size()) return std::nullopt;
  const Segment& segment = segments[next];
  // The first segment is always read: the start of the input is the viewer's (a byte-order mark).
  if (segment.start != at || at == 0 || !cannotMatch(segment, policy, max_line) ||
      ((segment.flags & Segment::kLeading) != 0 && follows_shown)) {
    return std::nullopt;
  }
  ++next;
  return segment.start + segment.length;
}

}  // namespace logview
