// Any bytes as a saved log read on several threads, in batches and windows small enough that its
// lines are cut everywhere: what logview shows is what one pass over the same bytes shows, under
// -level, -where and -since too; and the figures of -stats, counted per batch and added up, are
// those of one pass. The first byte picks the batch size and the filters.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "logview/filter.h"
#include "logview/output.h"
#include "logview/parallel.h"
#include "logview/policy.h"
#include "logview/stats.h"
#include "logview/stream.h"

namespace {

constexpr std::int64_t kNow = 1'800'000'000'000'000'000;

struct Filters {
  logview::Severity level = logview::Severity::kNone;
  const char* where = nullptr;
  const char* since = nullptr;
};

// What one pass (fd < 0) or the threads show of `text`, or with `stats` the figures they count.
std::string shown(std::string_view text, const Filters& filters, int fd, std::size_t batch,
                  bool stats = false) {
  logview::WhereOption where;
  logview::TimeBoundOption since(kNow);
  const logview::TimeBoundOption until(kNow);
  if (filters.where != nullptr)
    HELLO_FUZZ_CHECK(where.set(filters.where) == hello::cmdline::ValueError::kNone);
  if (filters.since != nullptr)
    HELLO_FUZZ_CHECK(since.set(filters.since) == hello::cmdline::ValueError::kNone);
  const logview::FilterSetup setup = logview::makeViewFilter(where, since, until, kNow);
  const logview::ViewPolicy policy =
      logview::filePolicy({.min_level = filters.level}, setup.filter.get());
  std::string out;
  logview::Output output(&out);
  logview::Viewer viewer(policy, 64, output);  // Lines over 64 bytes pass through.
  logview::Stats counted(8, true);
  if (stats) viewer.setStats(&counted);
  viewer.beginInput();
  if (fd < 0) {
    viewer.feed(text);
  } else {
    lseek(fd, 0, SEEK_SET);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    HELLO_FUZZ_CHECK(
        logview::viewInParallel(fd, "input", viewer, 2, {.batch = batch, .window = page}));
  }
  viewer.endInput();
  output.flush();
  if (stats) logview::appendStatsJson(counted, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const Filters kFilters[] = {
      {},
      {.level = logview::Severity::kWarn},
      {.where = "level>=info and n>3"},
      {.since = "2019-10-21T14:03:07Z"},
  };
  const Filters& filters = kFilters[pick % 4];
  const std::size_t batch = std::size_t{1} + std::size_t{7} * (pick >> 2U);
  static const int kFd = memfd_create("parallel_fuzz", MFD_CLOEXEC);
  HELLO_FUZZ_CHECK(kFd >= 0);
  HELLO_FUZZ_CHECK(ftruncate(kFd, 0) == 0);
  HELLO_FUZZ_CHECK(pwrite(kFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
  HELLO_FUZZ_CHECK(shown(text, filters, kFd, batch) == shown(text, filters, -1, batch));
  HELLO_FUZZ_CHECK(shown(text, filters, kFd, batch, true) == shown(text, filters, -1, batch, true));
  return 0;
}
