// logview's index of large files: the segments -level and -since/-until pass over, and the index
// file in the cache, which only ever changes the speed. Files are made small, and cut into
// segments of four lines, by the sizes the index takes from the environment for tests; each run
// with the index must write, byte for byte, what a run without it writes.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "logview_run.h"
#include "process.h"

namespace {

using testing_support::appendTo;
using testing_support::Files;
using testing_support::runLogview;
using testing_support::RunOptions;

// Every line is this long with its line feed, so that a segment of four lines' bytes ends after
// the fourth line.
constexpr std::size_t kLineBytes = 64;
constexpr std::size_t kSegmentBytes = 4 * kLineBytes;

// A log line at second `second` of the day, padded to kLineBytes.
std::string lineAt(const std::string& level, int second, const std::string& message) {
  char time[32];
  std::snprintf(time, sizeof time, "2026-01-01T%02d:%02d:%02dZ", second / 3600, second / 60 % 60,
                second % 60);
  std::string text =
      R"({"level":")" + level + R"(","time":")" + time + R"(","message":")" + message;
  text.append(kLineBytes - 3 - text.size(), '.');
  return text + "\"}\n";
}

// A log line at minute `minute` of the day, padded to kLineBytes.
std::string line(const std::string& level, int minute, const std::string& message) {
  return lineAt(level, minute * 60, message);
}

// A line of a stack trace, padded to kLineBytes.
std::string trace(const std::string& text) {
  return "    at " + text + std::string(kLineBytes - 8 - text.size(), ' ') + "\n";
}

// Ten segments: an error at the end of segment 1 whose trace begins segment 2; an error inside
// segment 5 with its trace; segment 9 begins with the trace of an info line, which -level=error
// hides.
std::string inOrderLog() {
  std::string log;
  for (int i = 0; i < 40; ++i) {
    if (i == 8 || i == 9) {
      log += trace("straddling" + std::to_string(i));
    } else if (i == 21 || i == 22) {
      log += trace("inside" + std::to_string(i));
    } else if (i == 36 || i == 37) {
      log += trace("hidden" + std::to_string(i));
    } else {
      log += line(i == 7 || i == 20 ? "error" : "info", i, "m" + std::to_string(i));
    }
  }
  return log;
}

// Times that go back: segment 3 is earlier than all before it.
std::string outOfOrderLog() {
  std::string log;
  for (int i = 0; i < 24; ++i)
    log += line("info", i >= 12 && i < 16 ? i - 10 : i + 100, "o" + std::to_string(i));
  return log;
}

// Larger than a merge reads at once (64 KiB), with segments that straddle its reads: a first line
// that is not a log line, then a log line every 30 seconds from second `offset`. Segment k > 0
// holds lines 4k-1 to 4k+2. Errors at 700 (a trace inside its segment), 1602 (its trace begins the
// next segment) and 1798 (the next segment is passed over, and the one after begins with the trace
// of a line hidden); a warning at 1198 whose trace begins the next segment.
std::string longLog(int offset) {
  std::string log = "begin\n";
  for (int i = 0; i < 2000; ++i) {
    if (i == 701 || i == 1603 || i == 1604 || i == 1199 || i == 1803) {
      log += trace("t" + std::to_string(i));
      continue;
    }
    const bool error = i == 700 || i == 1602 || i == 1798;
    const std::string level = error ? "error" : i == 1198 ? "warn" : "info";
    log +=
        lineAt(level, offset + i * 30, error ? "e" + std::to_string(i / 600) : std::to_string(i));
  }
  return log;
}

class IndexTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::string cache() const { return files_.path("cache"); }
  [[nodiscard]] static RunOptions options(
      const std::string& cache_home,
      const std::vector<std::pair<std::string, std::string>>& more = {}) {
    RunOptions options{.env = {{"TZ", "UTC"},
                               {"XDG_CACHE_HOME", cache_home},
                               {"LOGVIEW_INDEX_MIN_BYTES", "1"},
                               {"LOGVIEW_INDEX_SEGMENT_BYTES", std::to_string(kSegmentBytes)}}};
    options.env.insert(options.env.end(), more.begin(), more.end());
    return options;
  }
  // logview with `args` on `file`: what it writes with the index, and checked against a run
  // without it.
  // NOLINTNEXTLINE(modernize-use-nodiscard): a run may be made for the index it leaves alone.
  std::string view(std::vector<std::string> args, const std::string& file,
                   const std::string& cache_home = "",
                   const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    if (!file.empty()) args.push_back(file);
    const RunOptions with = options(cache_home.empty() ? cache() : cache_home, env);
    const testing_support::RunResult indexed = runLogview(args, with);
    args.emplace_back("-index=never");
    const testing_support::RunResult plain = runLogview(args, with);
    EXPECT_EQ(indexed.out, plain.out);
    EXPECT_EQ(indexed.err, plain.err);
    EXPECT_EQ(indexed.exit_status, plain.exit_status);
    return indexed.out;
  }
  // The index files in the cache, and anything else left there.
  [[nodiscard]] std::vector<std::string> cached(const std::string& cache_home = "") const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(
             (cache_home.empty() ? cache() : cache_home) + "/logview", ignored)) {
      names.push_back(entry.path().string());
    }
    return names;
  }
  Files files_;
};

const std::string kErrorsShown =
    "00:07:00.000 ERR m7.\n"
    "    at straddling8                                             \n"
    "    at straddling9                                             \n"
    "00:20:00.000 ERR m20\n"
    "    at inside21                                                \n"
    "    at inside22                                                \n";

TEST_F(IndexTest, LevelAndTimesPassOverSegmentsAsIfRead) {
  const std::string log = files_.add("log", inOrderLog());
  const std::string unordered = files_.add("unordered", outOfOrderLog());
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::size_t lines;  // Shown.
  };
  const std::vector<Case> cases = {
      {{"-level=error"}, log, 6},
      {{"-level=error", "-threads=1"}, log, 6},
      {{"-level=error", "-raw"}, log, 6},
      {{"-since=2026-01-01T00:30:00Z"}, log, 10},
      {{"-until=2026-01-01T00:08:00Z", "-threads=1"}, log, 10},
      {{"-since=2026-01-01T00:20:00Z", "-until=2026-01-01T00:21:00Z"}, log, 3},
      {{"-since=2026-01-01T00:02:00Z", "-until=2026-01-01T00:06:00Z"}, unordered, 4},
      {{"-level=warn", "-stats", "-raw"}, log, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.file);
    for (int run = 0; run < 2; ++run) {  // Building the index, then using it.
      const std::string out = view(c.args, c.file);
      if (c.lines != 0) {
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.lines) << out;
      }
    }
  }
  EXPECT_EQ(view({"-level=error"}, log), kErrorsShown);
  EXPECT_EQ(cached().size(), 2U);
}

// Whatever became of the index or the cache, the output is that of a run without the index.
TEST_F(IndexTest, DamagedStaleOrMissingIndexChangesNothing) {
  const std::string log = files_.add("log", inOrderLog());
  view({"-level=error"}, log);
  ASSERT_EQ(cached().size(), 1U);
  const std::string index = cached()[0];
  const auto index_size = [&] { return std::filesystem::file_size(index); };
  const std::uintmax_t whole = index_size();

  std::filesystem::resize_file(index, whole / 2);  // Truncated.
  EXPECT_EQ(view({"-level=error"}, log), kErrorsShown);
  EXPECT_EQ(index_size(), whole);  // Made anew.

  {  // Corrupt: a byte of a record changed.
    std::fstream f(index, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(whole - 20));
    f.put('\x7f');
  }
  EXPECT_EQ(view({"-level=error"}, log), kErrorsShown);

  {  // Stale: the file rewritten in place, the same size, an error where there was none.
    std::string changed = inOrderLog();
    changed.replace(30 * kLineBytes, kLineBytes, line("error", 30, "now"));
    std::fstream f(log, std::ios::in | std::ios::out | std::ios::binary);
    f.write(changed.data(), static_cast<std::streamsize>(changed.size()));
  }
  EXPECT_NE(view({"-level=error"}, log).find(" ERR now"), std::string::npos);

  // Appended: the index is kept and extended over the new lines.
  appendTo(log, line("error", 50, "add") + line("info", 51, "last"));
  EXPECT_NE(view({"-level=error"}, log).find(" ERR add"), std::string::npos);
  EXPECT_EQ(view({"-n", "+1", "-level=error"}, log), view({"-level=error"}, log));

  // The cache cannot be written: a file stands where its directory would be.
  const std::string blocked = files_.add("blocked", "");
  EXPECT_NE(view({"-level=error"}, log, blocked).find(" ERR add"), std::string::npos);
}

// -n finds its start from the line counts of an index made by an earlier full read, and counts
// what was appended after it as before; it never builds one.
TEST_F(IndexTest, LastAndFromLinesFoundThroughTheIndex) {
  const std::string log = files_.add("log", inOrderLog());
  const std::string other = files_.add("other", outOfOrderLog());
  const std::vector<std::vector<std::string>> starts = {
      {"-n", "0"},   {"-n", "1"},   {"-n", "4"},   {"-n", "5"},   {"-n", "11"},  {"-n", "40"},
      {"-n", "41"},  {"-n", "+1"},  {"-n", "+2"},  {"-n", "+5"},  {"-n", "+18"}, {"-n", "+40"},
      {"-n", "+41"}, {"-n", "+42"}, {"-n", "+45"}, {"-n", "+99"},
  };
  view({"-n", "3"}, log);
  EXPECT_TRUE(cached().empty());
  view({}, log);  // Read in full: indexed.
  ASSERT_EQ(cached().size(), 1U);
  const std::string whole = view({"-raw", "-index=never"}, log);
  // Line `k` (from 1) of the raw output on.
  const auto from = [](const std::string& text, int k) {
    std::size_t at = 0;
    for (int i = 1; i < k && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
    return text.substr(std::min(at, text.size()));
  };
  EXPECT_EQ(view({"-raw", "-n", "5"}, log), from(whole, 36));
  EXPECT_EQ(view({"-raw", "-n", "+18"}, log), from(whole, 18));
  // Each start within the index, then past it: appended lines and a last line without its feed.
  for (int round = 0; round < 2; ++round) {
    for (const auto& start : starts) {
      SCOPED_TRACE(start[1] + " round " + std::to_string(round));
      view(start, log);
      std::vector<std::string> sorted = start;
      sorted.insert(sorted.end(), {"-sort", other});
      view(sorted, log);
    }
    appendTo(log, line("warn", 41, "a41") + trace("after") + line("info", 43, "a43") + "tail");
  }
  EXPECT_EQ(cached().size(), 2U);  // `other`'s too: -n +1 reads it in full under -sort.
}

// -sort passes over the segments of each indexed file as reading it alone does.
TEST_F(IndexTest, SortPassesOverSegmentsAsIfRead) {
  const std::string log = files_.add("log", inOrderLog());
  const std::string unordered = files_.add("unordered", outOfOrderLog());
  const std::string first = files_.add("first", longLog(0));
  const std::string second = files_.add("second", longLog(15));
  const std::vector<std::vector<std::string>> cases = {
      {"-level=error", log, unordered},
      {"-level=warn", "-raw", first, second},
      {"-level=error", "-names", first, log, second},
      {"-since=2026-01-01T00:20:00Z", "-until=2026-01-01T00:21:00Z", log, first},
      {"-since=2026-01-01T00:02:00Z", "-until=2026-01-01T00:06:00Z", unordered, log},
      {"-since=2026-01-01T13:20:00Z", "-level=error", second, first},
      {"-until=2026-01-01T00:09:00Z", first, second},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // On one thread the index is built in one part, so its segments are the ones described.
    std::vector<std::string> sorted = args;
    sorted.insert(sorted.begin(), {"-sort", "-threads=1"});
    for (int run = 0; run < 2; ++run) view(sorted, "");  // Building the indexes, then using them.
  }
  EXPECT_EQ(cached().size(), 4U);
  const auto errors = [](int offset) {
    return std::vector<std::string>{
        lineAt("error", offset + 700 * 30, "e1") + trace("t701"),
        lineAt("error", offset + 1602 * 30, "e2") + trace("t1603") + trace("t1604"),
        lineAt("error", offset + 1798 * 30, "e2")};
  };
  std::string merged;
  for (std::size_t i = 0; i < 3; ++i) merged += errors(0)[i] + errors(15)[i];
  EXPECT_EQ(view({"-sort", "-threads=1", "-level=error", first, "-raw"}, second), merged);
}

// The whole of a file.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A first run builds the index from the lines it reads to show them, and shows what a run without
// the index shows, on one thread and on several (batches of 100 bytes cut segments apart, and the
// viewer itself takes the first line); the index is the same either way, and serves the runs
// after it. The odd file begins with a byte-order mark, holds a line over -max-line (its segment
// is never passed over: its level was not read) and ends in a line without its line feed.
TEST_F(IndexTest, FirstRunBuildsTheIndexAsItShows) {
  const std::string log = files_.add("log", inOrderLog());
  const std::string long_line = R"({"level":"error","message":")" + std::string(200, 'x') + "\"}";
  const std::string odd = files_.add(
      "odd", "\xEF\xBB\xBF" + inOrderLog() + line("error", 40, "e40") + long_line + "\n" +
                 line("info", 41, "next") + R"({"level":"error","message":"unended"})");
  const std::string odd_shown =
      kErrorsShown + "00:40:00.000 ERR e40\n" + long_line + "\nERR unended\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string file;
    std::string shown;  // Under -level=error.
  };
  const std::vector<Case> cases = {
      {"one thread", {"-threads=1"}, log, kErrorsShown},
      {"threads", {"-threads=3"}, log, kErrorsShown},
      {"odd, one thread", {"-threads=1", "-max-line=150"}, odd, odd_shown},
      {"odd, threads", {"-threads=3", "-max-line=150"}, odd, odd_shown},
  };
  std::vector<std::string> indexes;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string home = files_.path("cache" + std::to_string(i));
    std::vector<std::string> args = c.args;
    args.emplace_back("-level=error");
    EXPECT_EQ(view(args, c.file, home, {{"LOGVIEW_BATCH_BYTES", "100"}}), c.shown);
    ASSERT_EQ(cached(home).size(), 1U);
    indexes.push_back(contents(cached(home)[0]));
    EXPECT_EQ(view(args, c.file, home), c.shown);  // Through the index.
    // A run that shows every line builds it too.
    std::filesystem::remove_all(home);
    view(c.args, c.file, home, {{"LOGVIEW_BATCH_BYTES", "100"}});
    ASSERT_EQ(cached(home).size(), 1U);
    EXPECT_EQ(contents(cached(home)[0]), indexes.back());
  }
  EXPECT_EQ(indexes[0].size(), 80U + 10U * 40U);
  EXPECT_EQ(indexes[1], indexes[0]);
  EXPECT_EQ(indexes[3], indexes[2]);
}

// The index reads the file for itself only to extend an index over what was appended
// (LOGVIEW_INDEX_SCANS tells each such read): a first run, and a run whose cache cannot be
// written, read the file once, to show it.
TEST_F(IndexTest, OnlyExtendingReadsTheFileTwice) {
  const std::string log = files_.add("log", inOrderLog());
  const std::string blocked = files_.add("blocked", "");  // Where the cache directory would be.
  const std::vector<std::pair<std::string, std::string>> scans = {{"LOGVIEW_INDEX_SCANS", "1"}};
  struct Case {
    std::string name;
    std::string threads;
    std::string cache_home;
    bool append = false;  // Lines appended to the file before the run.
    std::string err;
    std::string shown = kErrorsShown;
  };
  const std::vector<Case> cases = {
      {"unwritable, one thread", "-threads=1", blocked},
      {"unwritable, threads", "-threads=3", blocked},
      {"first run", "-threads=3", cache()},
      {"indexed", "-threads=3", cache()},
      {"appended", "-threads=3", cache(), true, "logview: index: scanning 128 bytes\n",
       kErrorsShown + "00:50:00.000 ERR add\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.append) appendTo(log, line("error", 50, "add") + line("info", 51, "last"));
    const testing_support::RunResult result =
        runLogview({c.threads, "-level=error", log}, options(c.cache_home, scans));
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, c.shown);
    EXPECT_EQ(result.exit_status, 0);
  }
  EXPECT_EQ(cached().size(), 1U);
}

// Two logviews building one index at once leave one whole index, and no temporary file.
TEST_F(IndexTest, RacingBuildersLeaveOneWholeIndex) {
  const std::string log = files_.add("log", inOrderLog());
  std::vector<testing_support::RunResult> results(4);
  std::vector<std::thread> runs;
  runs.reserve(results.size());
  for (auto& result : results) {
    runs.emplace_back([&] {
      result = runLogview({"-level=error", "-index=rebuild", log}, options(cache()));
    });
  }
  for (std::thread& t : runs) t.join();
  for (const auto& result : results) EXPECT_EQ(result.out, kErrorsShown);
  ASSERT_EQ(cached().size(), 1U);
  const std::uintmax_t size = std::filesystem::file_size(cached()[0]);
  EXPECT_EQ(size, 80U + 10U * 40U);
  EXPECT_EQ(view({"-level=error"}, log), kErrorsShown);
  EXPECT_EQ(std::filesystem::file_size(cached()[0]), size);
}

}  // namespace
