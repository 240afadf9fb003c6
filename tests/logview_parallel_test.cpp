// The parallel path against one pass over the same bytes, with batches and windows small enough
// that lines are cut at every place a batch or a window can end: the output must be the same.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "logview/filter.h"
#include "logview/names.h"
#include "logview/output.h"
#include "logview/parallel.h"
#include "logview/policy.h"
#include "logview/stats.h"
#include "logview/stream.h"
#include "scratch.h"
#include "zone.h"

namespace {

using logview::Severity;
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
  logview::ViewPolicy policy;  // Its filter is setup's.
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
  Filtered f{.setup = logview::makeViewFilter(where, since, until, kNow)};
  f.policy = logview::filePolicy(s.choices, f.setup.filter.get());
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
// limit (300 bytes), wrapped lines split over several wrapper lines, wrapped plain text before the
// first log line and after a log line (which goes with it), logfmt, bytes that are not
// UTF-8, a byte-order mark at the start and a last line without its line feed. `shift` bytes of
// a first plain line move every later line across the batch and window ends.
std::string mixedLog(std::size_t shift) {
  std::string text = "\xEF\xBB\xBF" + std::string(shift, 's') + "\n";
  // Before the first log line: wrapped plain text, one line of it joined from a piece that does
  // not read as a log line and one that would on its own.
  text += wrapped("x", false) + wrapped(R"({\"level\":\"info\"})", true) + wrapped("  plain", true);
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
      case 8:  // A whole wrapped log line, and a raw trace's line wrapped after it.
        text += wrapped(R"({\"level\":\"error\",\"message\":\"w )" + n + R"(\"})", true) +
                wrapped("  at wrapped " + n, true);
        break;
      default: text += json + "\n";
    }
  }
  return text + std::string(350, 'z') + R"({"level":"warn","message":"no end"})";
}

const ViewSetup kSetups[] = {
    {.name = "plain", .choices = {}},
    {.name = "level", .choices = {.min_level = Severity::kWarn}},
    {.name = "color", .choices = {.color = true, .time = hello::console::TimeStyle::kMillis}},
    {.name = "where", .choices = {}, .where = "n>100 or level=error or message~~=7$"},
    {.name = "since", .choices = {}, .since = "2019-10-21T14:03:07.5Z"},
    {.name = "raw", .choices = {.min_level = Severity::kInfo, .raw = true}},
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

// -stats: the figures of one pass (the viewer counting every line) and of the batches counted on
// threads and added up in order, as JSON lines.
std::string countedOnce(const std::string& text, const ViewSetup& s) {
  const Filtered f = filteredPolicy(s);
  std::string shown;  // Nothing: the lines are counted.
  logview::Output out(&shown);
  logview::Stats stats(20, true);
  logview::Viewer viewer(f.policy, s.max_line, out);
  viewer.setStats(&stats);
  viewer.beginInput();
  viewer.feed(text);
  viewer.endInput();
  std::string json = shown;
  logview::appendStatsJson(stats, json);
  return json;
}

std::string countedInParallel(const std::string& path, const ViewSetup& s,
                              const logview::ParallelSizes& sizes, unsigned threads) {
  const Filtered f = filteredPolicy(s);
  std::string shown;
  logview::Output out(&shown);
  logview::Stats stats(20, true);
  logview::Viewer viewer(f.policy, s.max_line, out);
  viewer.setStats(&stats);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  viewer.beginInput();
  EXPECT_TRUE(logview::viewInParallel(fd, "input", viewer, threads, sizes));
  viewer.endInput();
  close(fd);
  std::string json = shown;
  logview::appendStatsJson(stats, json);
  return json;
}

// The lines of `text` but its container wrappers' (whose batches the viewer counts itself).
std::string withoutWrappers(const std::string& text) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.find(R"({"log":")") == std::string::npos) kept += line + "\n";
    at = end + 1;
  }
  return kept;
}

TEST(LogviewParallelTest, BatchesCountedOnThreadsAddUpToOnePass) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (const ViewSetup& setup : kSetups) {
    for (std::size_t shift = 0; shift < 420; shift += 59) {
      for (const std::string& text : {mixedLog(shift), withoutWrappers(mixedLog(shift))}) {
        const TempFile file(text);
        const std::string expected = countedOnce(text, setup);
        for (const std::size_t batch : {std::size_t{1}, std::size_t{97}, std::size_t{1000}, page}) {
          for (const unsigned threads : {0U, 3U}) {
            EXPECT_TRUE(countedInParallel(file.path(), setup, {.batch = batch, .window = page},
                                          threads) == expected)
                << setup.name << " shift " << shift << " batch " << batch << " threads " << threads;
          }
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

// A file cut short while it is read (as a log rotation that truncates it in place does): once
// `after` batches are handed over, the file is cut to `size` bytes. Pages of the windows mapped
// past the new end then fault, or read as zeros in the page the end falls in. What is shown is what
// one pass shows of the bytes up to the new end, or of the first line, which the viewer takes
// itself before a batch is handed over: it was shown while the file still held it. Each cut lies
// past the batches merged before it is made, so the output does not depend on how far the threads
// got meanwhile.
struct CutCase {
  const char* name;
  std::size_t after;
  std::function<std::size_t(const std::string& text, std::size_t page)> size;
};

// After `n` line feeds of `text`, plus `more` bytes.
std::size_t afterLines(const std::string& text, std::size_t n, std::size_t more) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) at = text.find('\n', at) + 1;
  return at + more;
}

// Where the text's first line feed at or past `at` ends.
std::size_t lineEndFrom(const std::string& text, std::size_t at) { return text.find('\n', at) + 1; }

const CutCase kCuts[] = {
    {.name = "to nothing", .after = 2, .size = [](const auto&, auto) { return 0; }},
    {.name = "at a line end in a window not yet mapped",
     .after = 4,
     .size = [](const std::string& t, std::size_t page) { return lineEndFrom(t, 5 * page / 2); }},
    {.name = "inside a line in the window being cut",
     .after = 30,
     .size = [](const std::string& t, std::size_t page) { return lineEndFrom(t, 3 * page) + 17; }},
    {.name = "inside a line, behind the batches handed",
     .after = 2,
     .size = [](const std::string& t, auto) { return afterLines(t, 12, 5); }},
    {.name = "inside the last page",
     .after = 3,
     .size = [](const std::string& t, auto) { return t.size() - 20; }},
    {.name = "inside a line longer than a window",
     .after = 5,
     .size = [](const std::string& t, std::size_t page) { return t.find("yyyy") + 2 * page + 3; }},
};

TEST(LogviewParallelTest, AFileCutWhileReadShowsWhatItHeldUpToItsNewEnd) {
  const testing_support::ScopedTimeZone zone("UTC");
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::string text = mixedLog(3) + R"({"level":"error","message":")" +
                           std::string(3 * page, 'y') + "\"}\n" + mixedLog(9);
  for (const CutCase& cut : kCuts) {
    const std::size_t size = cut.size(text, page);
    ASSERT_LE(size, text.size()) << cut.name;
    for (const ViewSetup& setup : kSetups) {
      const std::string expected =
          viewedOnce(text.substr(0, std::max(size, afterLines(text, 1, 0))), setup);
      for (const unsigned threads : {0U, 3U}) {
        const TempFile file(text);
        const Filtered f = filteredPolicy(setup);
        std::string shown;
        logview::Output out(&shown);
        logview::Viewer viewer(f.policy, setup.max_line, out);
        if (setup.choices.raw) viewer.setWritten(logview::Written::kRaw);
        const int fd = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        logview::ParallelSizes sizes{.batch = 300, .window = 2 * page};
        sizes.handed = [&](std::size_t handed) {
          if (handed == cut.after) {
            ASSERT_EQ(truncate(file.path().c_str(), static_cast<off_t>(size)), 0);
          }
        };
        viewer.beginInput();
        EXPECT_TRUE(logview::viewInParallel(fd, "input", viewer, threads, sizes));
        viewer.endInput();
        out.flush();
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(size));
        close(fd);
        EXPECT_TRUE(shown == expected) << cut.name << ", " << setup.name << ", threads " << threads;
        EXPECT_EQ(shown.find('\0'), std::string::npos) << cut.name << ", " << setup.name;
      }
    }
  }
}

// The names -where and -fields look for (names.h): the threads note what one pass notes, and a
// file cut while it is read has only the names of what it held up to its new end.
TEST(LogviewParallelTest, NamesHadAreThoseOfOnePass) {
  const testing_support::ScopedTimeZone zone("UTC");
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const logview::NameWatch watch({{"n", {}, {"n"}},
                                  {"early", {}, {"early"}},
                                  {"http.status", {}, {"http", "status"}},
                                  {"late", {}, {"late"}},
                                  {"absent", {}, {"absent"}},
                                  {"caller", hello::console::PartName::kCaller, {}}});
  const std::string late = R"({"level":"info","late":1})" + std::string("\n");
  // Each mixed log ends in a line without its line feed.
  const std::string text = mixedLog(3) + "\n" +
                           R"({"level":"info","early":1,"http":{"status":500}})" + "\n" +
                           mixedLog(5) + "\n" + late + mixedLog(7);
  const auto told = [](std::initializer_list<std::string_view> names) {
    std::string report;
    for (const std::string_view name : names) {
      report += "logview: no line has a member named '" + std::string(name) + "'\n";
    }
    return report;
  };
  const auto noted = [&](const std::function<void()>& view) {
    logview::SeenNames seen(watch);
    const logview::NotingNames noting(&seen);
    view();
    return seen.report();
  };
  // Read for the watched members, as logview reads lines for the names of -where and -fields.
  const std::string_view members[] = {"n", "early", "http", "late", "absent"};
  for (ViewSetup setup : kSetups) {
    setup.choices.members = members;
    EXPECT_EQ(noted([&] { viewedOnce(text, setup); }), told({"absent", "caller"})) << setup.name;
    const TempFile file(text);
    for (const unsigned threads : {0U, 3U}) {
      EXPECT_EQ(noted([&] {
                  viewedInParallel(file.path(), setup, {.batch = 97, .window = page}, threads);
                }),
                told({"absent", "caller"}))
          << setup.name << " threads " << threads;
      // Cut before the one line with `late`, in the third batch, once it is handed over: with no
      // thread to render them, the batches are rendered as they are handed, `late` included.
      std::string lines;
      for (int i = 0; i < 20; ++i) lines += R"({"level":"info","n":)" + std::to_string(i) + "}\n";
      const TempFile cut(lines + late + mixedLog(5));
      logview::ParallelSizes sizes{.batch = 300, .window = 2 * page};
      sizes.handed = [&](std::size_t handed) {
        if (handed == 3) {
          ASSERT_EQ(truncate(cut.path().c_str(), static_cast<off_t>(lines.size())), 0);
        }
      };
      EXPECT_EQ(noted([&] { viewedInParallel(cut.path(), setup, sizes, threads); }),
                told({"early", "http.status", "late", "absent", "caller"}))
          << setup.name << " threads " << threads;
    }
  }
}

}  // namespace
