// Any bytes as a saved log whose index is built while it is shown: the segments gathered from the
// viewer's reading of the lines, on one thread (fed in pieces of any size) and on several (in
// batches small enough that lines are cut everywhere), are those a scan of the same lines gives,
// under -level, -since and -raw too. The first byte picks the segment size, the piece and batch
// sizes and the way lines are read.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "logview/filter.h"
#include "logview/index.h"
#include "logview/output.h"
#include "logview/parallel.h"
#include "logview/policy.h"
#include "logview/stream.h"

namespace {

constexpr std::int64_t kNow = 1'800'000'000'000'000'000;
constexpr std::size_t kMaxLine = 64;  // Lines over it pass through unread.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Reading {
  const char* since = nullptr;
  logview::Severity level = logview::Severity::kNone;
  bool raw = false;
};

// The segments the viewer gathers as it shows `text`: fed in pieces of `piece` bytes (fd < 0),
// or read from `fd` on threads in batches of `batch` bytes.
std::vector<logview::Segment> gathered(std::string_view text, const Reading& reading, int fd,
                                       std::size_t piece, std::size_t batch,
                                       std::uint64_t segment_bytes) {
  logview::TimeBoundOption since(kNow);
  const logview::TimeBoundOption until(kNow);
  if (reading.since != nullptr)
    HELLO_FUZZ_CHECK(since.set(reading.since) == hello::cmdline::ValueError::kNone);
  const logview::WhereOption where;
  const logview::FilterSetup setup = logview::makeViewFilter(where, since, until, kNow);
  const logview::ViewPolicy policy =
      logview::filePolicy({.min_level = reading.level, .raw = reading.raw}, setup.filter.get());
  std::string out;
  logview::Output output(&out);
  logview::Viewer viewer(policy, kMaxLine, output);
  if (reading.raw) viewer.setWritten(logview::Written::kRaw);
  logview::SegmentGatherer gatherer(0, segment_bytes);
  viewer.setGatherer(&gatherer);
  viewer.beginInput();
  if (fd < 0) {
    for (std::size_t at = 0; at < text.size(); at += piece) viewer.feed(text.substr(at, piece));
  } else {
    lseek(fd, 0, SEEK_SET);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    HELLO_FUZZ_CHECK(
        logview::viewInParallel(fd, "input", viewer, 2, {.batch = batch, .window = page}));
  }
  viewer.setGatherer(nullptr);
  HELLO_FUZZ_CHECK(!gatherer.failed());
  HELLO_FUZZ_CHECK(gatherer.reached() + viewer.heldLineBytes() == text.size());
  viewer.endInput();
  return gatherer.finish();
}

// The segments a scan of `text`'s whole lines gives; a byte-order mark at its start is the
// viewer's, not the first line's, but counts in its length.
std::vector<logview::Segment> scanned(std::string_view text, std::uint64_t segment_bytes) {
  const std::string_view lines = text.substr(0, text.rfind('\n') + 1);
  if (!lines.starts_with(kByteOrderMark)) {
    return logview::scanSegments(lines, 0, segment_bytes, kMaxLine);
  }
  std::vector<logview::Segment> segments = logview::scanSegments(
      lines.substr(kByteOrderMark.size()), kByteOrderMark.size(), segment_bytes, kMaxLine);
  if (!segments.empty() && segments.front().start == kByteOrderMark.size()) {
    // The first line's facts are read without the mark, its length told with it.
    const std::string_view first = lines.substr(0, lines.find('\n'));
    logview::Segment& segment = segments.front();
    segment.start = 0;
    segment.length += static_cast<std::uint32_t>(kByteOrderMark.size());
    segment.longest = std::max(segment.longest, static_cast<std::uint32_t>(first.size()));
  }
  return segments;
}

bool same(const std::vector<logview::Segment>& a, const std::vector<logview::Segment>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(logview::Segment)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const Reading kReadings[] = {
      {},
      {.level = logview::Severity::kWarn},
      {.since = "2019-10-21T14:03:07Z"},
      {.raw = true},
  };
  const Reading& reading = kReadings[pick % 4];
  const std::uint64_t segment_bytes = std::uint64_t{1} + std::uint64_t{13} * ((pick >> 2U) % 8);
  const std::size_t piece = std::size_t{1} + std::size_t{5} * (pick >> 5U);
  const std::size_t batch = std::size_t{1} + std::size_t{9} * (pick >> 5U);
  static const int kFd = memfd_create("index_fuzz", MFD_CLOEXEC);
  HELLO_FUZZ_CHECK(kFd >= 0);
  HELLO_FUZZ_CHECK(ftruncate(kFd, 0) == 0);
  HELLO_FUZZ_CHECK(pwrite(kFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
  const std::vector<logview::Segment> one =
      gathered(text, reading, -1, piece, batch, segment_bytes);
  HELLO_FUZZ_CHECK(same(one, gathered(text, reading, kFd, piece, batch, segment_bytes)));
  HELLO_FUZZ_CHECK(same(one, scanned(text, segment_bytes)));
  return 0;
}
