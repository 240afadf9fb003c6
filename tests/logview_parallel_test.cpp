// The parallel path against one pass over the same bytes, with batches and windows small enough
// that lines are cut at every place a batch or a window can end: the output must be the same.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logview/filter.h"
#include "logview/output.h"
#include "logview/parallel.h"
#include "logview/policy.h"
#include "logview/stream.h"
#include "scratch.h"
#include "zone.h"

namespace {

using logview::Level;
using testing_support::TempFile;

// What -level, -where and -since ask for, as main sets them up.
struct ViewSetup {
  std::string name;
  logview::ViewChoices choices;
  std::string where;
  std::string since;
  std::size_t max_line = 300;
};

struct Filtered {
  logview::FilterSetup setup;
  logview::RenderPolicy policy;
};

Filtered filteredPolicy(const ViewSetup& s) {
  constexpr std::int64_t kNow = 1'800'000'000'000'000'000;
  logview::WhereOption where;
  logview::TimeBoundOption since(kNow);
  const logview::TimeBoundOption until(kNow);
  if (!s.where.empty()) {
    EXPECT_EQ(where.set(s.where), hello::cmdline::ValueError::kNone);
  }
  if (!s.since.empty()) {
    EXPECT_EQ(since.set(s.since), hello::cmdline::ValueError::kNone);
  }
  Filtered f{.setup = logview::makeViewFilter(where, since, until, kNow),
             .policy = logview::filePolicy(s.choices)};
  f.policy.filter = f.setup.filter.get();
  return f;
}

// One pass, as a pipe is read: all the bytes fed at once.
std::string viewedOnce(const std::string& text, const ViewSetup& s) {
  const Filtered f = filteredPolicy(s);
  std::string shown;
  logview::Output out(&shown);
  logview::Viewer viewer(f.policy, s.max_line, out);
  if (s.choices.raw) viewer.setWritten(logview::Written::kRaw);
  viewer.beginInput();
  viewer.feed(text);
  viewer.endInput();
  out.flush();
  return shown;
}

// The file read as main reads a regular file on several threads.
std::string viewedInParallel(const std::string& path, const ViewSetup& s,
                             const logview::ParallelSizes& sizes, unsigned threads) {
  const Filtered f = filteredPolicy(s);
  std::string shown;
  logview::Output out(&shown);
  logview::Viewer viewer(f.policy, s.max_line, out);
  if (s.choices.raw) viewer.setWritten(logview::Written::kRaw);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  viewer.beginInput();
  EXPECT_TRUE(logview::viewInParallel(fd, "input", viewer, threads, sizes));
  viewer.endInput();
  out.flush();
  close(fd);
  return shown;
}

// A wrapper line of the runtime's JSON-file form, holding `log` (no quotes or controls in it).
std::string wrapped(const std::string& log, bool ends) {
  return R"({"log":")" + log + (ends ? "\\n" : "") +
         R"(","stream":"stdout","time":"2026-12-21T16:53:02.945Z"})" + "\n";
}

// Lines of every kind the merge decides in order: levels, continuation lines, lines over the
// limit (300 bytes), wrapped lines split over several wrapper lines, logfmt, bytes that are not
// UTF-8, a byte-order mark at the start and a last line without its line feed. `shift` bytes of
// a first plain line move every later line across the batch and window ends.
std::string mixedLog(std::size_t shift) {
  std::string text = "\xEF\xBB\xBF" + std::string(shift, 's') + "\n";
  const char* levels[] = {"debug", "info", "warn", "error", "INFO", "trace"};
  for (int i = 0; i < 260; ++i) {
    const std::string n = std::to_string(i);
    std::string json = R"({"level":")";
    json += levels[i % 6];
    json += R"(","time":"2019-10-21T14:03:07.)" + std::to_string(100 + i % 900);
    json += R"(Z","message":"line )";
    json += n;
    json += R"(","n":)";
    json += n;
    json += "}";
    switch (i % 9) {
      case 2: text += "  at frame " + n + " \xff\x1b[1m\n"; break;
      case 4:
        text += R"({"level":"error","message":")" +
                std::string(static_cast<std::size_t>(280 + i % 50), 'x') + "\"}\n";
        break;
      case 5: text += wrapped("part " + n + " ", false) + wrapped("of " + n, true); break;
      case 6:
        text += wrapped(R"({\"level\":\"warn\",)", false) + json.substr(0, 3) + "\n" +
                wrapped(R"(\"message\":\"joined )" + n + R"(\"})", true);
        break;
      case 7: text += "level=" + std::string(levels[i % 6]) + " msg=\"lf " + n + "\"\n"; break;
      default: text += json + "\n";
    }
  }
  return text + std::string(350, 'z') + R"({"level":"warn","message":"no end"})";
}

const ViewSetup kSetups[] = {
    {.name = "plain", .choices = {}},
    {.name = "level", .choices = {.min_level = Level::kWarn}},
    {.name = "color", .choices = {.color = true, .time = hello::console::TimeStyle::kMillis}},
    {.name = "where", .choices = {}, .where = "n>100 or level=error or message~~=7$"},
    {.name = "since", .choices = {}, .since = "2019-10-21T14:03:07.5Z"},
    {.name = "raw", .choices = {.min_level = Level::kInfo, .raw = true}},
};

// Every shift of the lines against windows of one page and batches of several sizes: each line
// is cut by a window's end somewhere, and by a batch's, whatever it holds.
TEST(LogviewParallelTest, CutsAtEveryBatchAndWindowEndShowTheSame) {
  const testing_support::ScopedTimeZone zone("UTC");
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (const ViewSetup& setup : kSetups) {
    for (std::size_t shift = 0; shift < 420; shift += 13) {
      const std::string text = mixedLog(shift);
      const TempFile file(text);
      const std::string expected = viewedOnce(text, setup);
      ASSERT_GT(text.size(), 6 * page);
      for (const std::size_t batch : {std::size_t{1}, std::size_t{97}, std::size_t{1000}, page}) {
        for (const unsigned threads : {0U, 3U}) {
          EXPECT_TRUE(viewedInParallel(file.path(), setup, {.batch = batch, .window = page},
                                       threads) == expected)
              << setup.name << " shift " << shift << " batch " << batch << " threads " << threads;
        }
      }
    }
  }
}

// A line longer than a window (and than the limit, or not), a window that holds no line feed,
// and a file that ends inside a line: the line is joined across windows or streamed as it goes.
TEST(LogviewParallelTest, LinesLongerThanAWindowShowTheSame) {
  const testing_support::ScopedTimeZone zone("UTC");
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::string long_json =
      R"({"level":"error","message":")" + std::string(3 * page, 'y') + "\"}";
  const std::string text = mixedLog(5) + "\n" + long_json + "\n" + std::string(2 * page, 'p') +
                           "\n" + mixedLog(7) + "\n" + long_json;
  const TempFile file(text);
  for (const std::size_t max_line : {std::size_t{300}, 4 * page}) {
    for (const ViewSetup& base : kSetups) {
      ViewSetup setup = base;
      setup.max_line = max_line;
      const std::string expected = viewedOnce(text, setup);
      for (const std::size_t batch : {std::size_t{50}, 2 * page}) {
        EXPECT_TRUE(viewedInParallel(file.path(), setup, {.batch = batch, .window = page}, 4) ==
                    expected)
            << setup.name << " max-line " << max_line << " batch " << batch;
      }
    }
  }
}

}  // namespace
