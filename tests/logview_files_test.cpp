// logview with several files: merged in time order (-sort), followed together (-f), each line
// with its file's name (-names). The built program is run as a subprocess; every expectation is
// byte for byte, and a follow is driven a step at a time, each waiting for what logview shows.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "logview_run.h"
#include "process.h"

namespace {

using testing_support::appendTo;
using testing_support::Files;
using testing_support::FollowedLogs;
using testing_support::logLine;
using testing_support::runLogview;

// Times show in UTC, whatever zone the machine is in.
const testing_support::RunOptions kInUtc = {.env = {{"TZ", "UTC"}}};

// Three logs, each in time order. b's first time is written in another offset: it is the earlier
// instant though its text sorts later. a2, b2 and c2 are at the same instant.
const std::string kA = "a preamble\n" + logLine("info", "2026-01-01T10:00:00.000+00:00", "a1") +
                       "  a1 detail\n" + logLine("info", "", "a without time") +
                       logLine("info", "2026-01-01T10:00:02+00:00", "a2");
const std::string kB = logLine("warn", "2026-01-01T11:00:01+01:00", "b1") +
                       logLine("info", "2026-01-01T10:00:02.000000+00:00", "b2");
const std::string kC = logLine("info", "2026-01-01T09:59:59.5+00:00", "c0") +
                       logLine("info", "2026-01-01T10:00:02Z", "c2") + "c last, no line feed";

TEST(LogviewFilesTest, SortMergesByTime) {
  const Files files({{"a", kA}, {"b", kB}, {"c", kC}});
  const std::string a = files.path("a");
  const std::string b = files.path("b");
  const std::string c = files.path("c");
  // Lines without a time stay after the line before them; those before a file's first time show
  // at once; equal times show in the order of the files on the command line.
  const std::string merged =
      "a preamble\n"
      "09:59:59.500 INF c0\n"
      "10:00:00.000 INF a1\n"
      "  a1 detail\n"
      "INF a without time\n"
      "10:00:01.000 WRN b1\n"
      "10:00:02.000 INF a2\n"
      "10:00:02.000 INF b2\n"
      "10:00:02.000 INF c2\n"
      "c last, no line feed\n";
  const std::string named = a + ": a preamble\n" + c + ": 09:59:59.500 INF c0\n" + a +
                            ": 10:00:00.000 INF a1\n" + a + ":   a1 detail\n" + a +
                            ": INF a without time\n" + b + ": 10:00:01.000 WRN b1\n" + a +
                            ": 10:00:02.000 INF a2\n" + b + ": 10:00:02.000 INF b2\n" + c +
                            ": 10:00:02.000 INF c2\n" + c + ": c last, no line feed\n";
  struct Case {
    std::vector<std::string> files;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {{a, b, c}, "", merged},
      {{a, "-", c}, kB, merged},  // Standard input is one of the files.
      {{c, b, a},
       "",
       "a preamble\n"
       "09:59:59.500 INF c0\n"
       "10:00:00.000 INF a1\n"
       "  a1 detail\n"
       "INF a without time\n"
       "10:00:01.000 WRN b1\n"
       "10:00:02.000 INF c2\n"
       "c last, no line feed\n"
       "10:00:02.000 INF b2\n"
       "10:00:02.000 INF a2\n"},
      {{"-names", a, b, c}, "", named},
  };
  for (const Case& test : cases) {
    std::vector<std::string> args = {"-sort", "-utc", "-time=millis"};
    args.insert(args.end(), test.files.begin(), test.files.end());
    testing_support::RunOptions options = kInUtc;
    options.input = test.input;
    const auto r = runLogview(args, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, test.expected) << test.files[0];
  }
}

// A line the level filters out takes the lines after it along, wherever its time would put it.
TEST(LogviewFilesTest, SortWithLevelAndLastLines) {
  const Files files({
      {"a", logLine("warn", "2026-01-01T10:00:01Z", "a1") + "  a1 trace\n" +
                logLine("info", "2026-01-01T10:00:02Z", "a2 filtered") + "  a2 trace\n" +
                logLine("error", "2026-01-01T10:00:05Z", "a5")},
      {"b", logLine("debug", "2026-01-01T10:00:00Z", "b0 filtered") + "  b0 trace\n" +
                logLine("error", "2026-01-01T10:00:03Z", "b3") + "  b3 trace\n" +
                logLine("warn", "2026-01-01T10:00:04Z", "b4")},
  });
  const std::string a = files.path("a");
  const std::string b = files.path("b");
  const auto warn = runLogview({"-sort", "-utc", "-time=seconds", "-level=warn", a, b}, kInUtc);
  EXPECT_EQ(warn.exit_status, 0);
  EXPECT_EQ(warn.out,
            "10:00:01 WRN a1\n"
            "  a1 trace\n"
            "10:00:03 ERR b3\n"
            "  b3 trace\n"
            "10:00:04 WRN b4\n"
            "10:00:05 ERR a5\n");
  // The last three lines of each, then merged.
  const auto last = runLogview({"-sort", "-utc", "-time=seconds", "-n=3", a, b}, kInUtc);
  EXPECT_EQ(last.exit_status, 0);
  EXPECT_EQ(last.out,
            "10:00:02 INF a2 filtered\n"
            "  a2 trace\n"
            "10:00:03 ERR b3\n"
            "  b3 trace\n"
            "10:00:04 WRN b4\n"
            "10:00:05 ERR a5\n");
}

// A file that cannot be read is reported; the others are merged all the same.
TEST(LogviewFilesTest, SortReportsUnreadableFiles) {
  const Files files({{"a", kA}, {"b", kB}});
  const auto r = runLogview(
      {"-sort", "-time=seconds", "-utc", files.path("b"), "/nonexistent/x.log", files.path("a")},
      kInUtc);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "logview: /nonexistent/x.log: No such file or directory\n");
  EXPECT_EQ(r.out,
            "a preamble\n10:00:00 INF a1\n  a1 detail\nINF a without time\n"
            "10:00:01 WRN b1\n10:00:02 INF b2\n10:00:02 INF a2\n");
}

// Every output line starts with the name, escaped as diagnostics escape names: pass-through
// lines, a line streamed over the length limit (once, at its start), with one file or several.
TEST(LogviewFilesTest, NamesBeforeEveryLine) {
  const std::string spoof = "x\x1b[2J\xff.log";
  const std::string long_line = std::string(100, 'l') + "\x1b";
  const Files files(
      {{"plain.log", logLine("info", "x", "hi") + "  detail\n"}, {spoof, long_line + "\nlast\n"}});
  const std::string plain = files.path("plain.log");
  const std::string odd = files.path(spoof);
  const std::string odd_name =
      "\"" + odd.substr(0, odd.size() - spoof.size()) + R"(x\x1b[2J\xff.log")";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"-names", plain, odd},
       plain + ": x INF hi\n" + plain + ":   detail\n" + odd_name + ": " + std::string(100, 'l') +
           "\\x1b\n" + odd_name + ": last\n"},
      {{"-names", plain}, plain + ": x INF hi\n" + plain + ":   detail\n"},
      {{"-names", "-"}, "standard input: in\n"},
      {{"-names", "-color", plain},
       "\x1b[90m" + plain + ":\x1b[0m \x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m hi\n\x1b[90m" + plain +
           ":\x1b[0m   detail\n"},
      {{plain, "-"}, "x INF hi\n  detail\nin\n"},  // Off by default.
  };
  for (const Case& test : cases) {
    std::vector<std::string> args = {"-max-line=50"};
    args.insert(args.end(), test.args.begin(), test.args.end());
    const auto r = runLogview(args, {.input = "in\n"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, test.expected) << test.args[0];
  }
}

TEST(LogviewFilesTest, FollowsEveryFileWithItsName) {
  FollowedLogs logs({{"a.log", "a0\na1\n"}, {"b.log", "b0\n"}}, {"-n=1", "-f"});
  const std::string a = logs.path("a.log");
  const std::string b = logs.path("b.log");
  logs.expect(a + ": a1\n" + b + ": b0\n");  // What each holds, in turn; the names by default.
  appendTo(b, "b1\n");
  logs.expect(b + ": b1\n");
  appendTo(a, "a2\n");
  logs.expect(a + ": a2\n");
  // A line of one file is held until its line feed, while the other's lines show.
  appendTo(a, "par");
  appendTo(b, "b2\n");
  logs.expect(b + ": b2\n");
  appendTo(a, "tial\n");
  logs.expect(a + ": partial\n");
  // One of them rotated: what is still unread in the old file, then the new file; the other is
  // still followed.
  std::rename(a.c_str(), (a + ".1").c_str());
  appendTo(a + ".1", "last of the old\n");
  appendTo(a, "first of the new\n");
  logs.expect(a + ": last of the old\n" + a + ": first of the new\n");
  appendTo(b, "b3\n");
  logs.expect(b + ": b3\n");
  appendTo(a, "a again\n");
  logs.expect(a + ": a again\n");
  // The other truncated: from its new start.
  std::ofstream(b, std::ios::binary | std::ios::trunc) << "t\n";
  logs.expect(b + ": t\n");
  logs.stop();
}

// A line over the length limit streams as it comes, and the other files' lines wait for its end.
// One that stops coming is broken for them after a while; its rest shows as a line of its own.
TEST(LogviewFilesTest, FollowWaitsForAStreamedLineThenBreaksIt) {
  FollowedLogs logs({{"a.log", std::string(30, 'a')}, {"b.log", "b0\n"}}, {"-f", "-max-line=10"});
  const std::string a = logs.path("a.log");
  const std::string b = logs.path("b.log");
  logs.expect(a + ": " + std::string(30, 'a') + "\n" + b + ": b0\n");
  appendTo(a, "aa");
  logs.expect(a + ": aa");
  appendTo(b, "b1\n");
  logs.expect("\n" + b + ": b1\n");
  appendTo(a, "rest\n");
  logs.expect(a + ": rest\n");
  logs.stop();
}

TEST(LogviewFilesTest, FollowsWithoutNamesWhenAskedAndOneFileWithout) {
  FollowedLogs two({{"a.log", "a0\n"}, {"b.log", "b0\n"}}, {"-f", "-names=false"});
  two.expect("a0\nb0\n");
  appendTo(two.path("b.log"), "b1\n");
  two.expect("b1\n");
  two.stop();
  FollowedLogs one({{"a.log", "a0\n"}}, {"-f"});
  one.expect("a0\n");
  appendTo(one.path("a.log"), "a1\n");
  one.expect("a1\n");
  one.stop();
}

// -sort -f: what the files hold merged by time, then lines as they come, whatever their times.
TEST(LogviewFilesTest, SortThenFollowInArrivalOrder) {
  FollowedLogs logs({{"a.log", logLine("info", "2026-01-01T10:00:01Z", "a1") +
                                   logLine("info", "2026-01-01T10:00:03Z", "a3") + "par"},
                     {"b.log", logLine("info", "2026-01-01T10:00:02Z", "b2")}},
                    {"-sort", "-f", "-names=false", "-utc", "-time=seconds"});
  logs.expect("10:00:01 INF a1\n10:00:02 INF b2\n10:00:03 INF a3\n");
  appendTo(logs.path("b.log"), logLine("info", "2026-01-01T09:00:00Z", "b earlier"));
  logs.expect("09:00:00 INF b earlier\n");
  appendTo(logs.path("a.log"), "tial\n");  // The line a's end held is finished.
  logs.expect("partial\n");
  logs.stop();
}

}  // namespace
