// logview -stats as its users meet it: the built program on a fixture whose counts are known, its
// summary byte for byte (plain, and coloured at a terminal), its JSON lines, and the figures of a
// file read on several threads against one.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "logview_run.h"

namespace {

using testing_support::Files;
using testing_support::runLogview;
using testing_support::RunOptions;
using testing_support::Stream;

// Eight log lines (one without a time, one of no level) and a line that is not one, over two
// minutes of the viewer's zone.
const std::string kApp =
    R"({"level":"info","time":"2019-10-21T14:03:07.100+02:00","message":"user 42 logged in"}
{"level":"debug","time":"2019-10-21T14:03:08+02:00","message":"cache miss"}
{"level":"info","time":"2019-10-21T14:03:20+02:00","message":"user 7 logged in"}
{"level":"warn","time":"2019-10-21T14:03:41+02:00","message":"disk 91% full"}
  at frame 1
{"level":"error","time":"2019-10-21T14:04:02.5+02:00","message":"request failed","status":503}
{"level":"info","message":"no time here"}
{"time":"2019-10-21T14:04:30+02:00","message":"no level"}
{"level":"info","time":"2019-10-21T14:05:06.999+02:00","message":"user 1234 logged in"}
)";

const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"app.log", kApp},
    {"second.log",
     R"({"level":"warn","time":"2019-10-21T14:05:30+02:00","message":"user 9 logged in"})"
     "\n"},
    {"notime.log",
     R"({"level":"info","message":"a 1"}
{"level":"error","message":"b"}
plain
{"level":"info","message":"a 22"}
)"},
    {"instant.log",
     R"({"level":"info","time":"2019-10-21T14:03:07+02:00","message":"x"}
{"level":"trace","time":"2019-10-21T14:03:07+02:00","message":"x"}
)"},
    {"nolevel.log",
     R"({"time":"2019-10-21T14:03:07+02:00","msg":"started"}
{"time":"2019-10-21T15:10:00+02:00","msg":""}
{"time":"2019-10-21T16:00:00+02:00","message":{"k":1}}
)"},
};

struct StatsCase {
  const char* name;
  std::vector<std::string> args;  // Names of kFiles are made paths.
  std::string input;              // Standard input.
  std::string expected;
};

const StatsCase kCases[] = {
    {.name = "plain", .args = {"app.log"}, .expected = R"(first    2019-10-21 14:03:07.100 +02:00
last     2019-10-21 14:05:06.999 +02:00
span     1m 59.899s
lines    8 (1 without a time)
levels   DBG 1  INF 4  WRN 1  ERR 1  ??? 1
other    1 line that is not a log line

messages
  3  user N logged in
  1  cache miss
  1  disk N% full
  1  no level
  1  no time here
  1  request failed

lines per 5s, each row to its own peak (the number after it)
DBG █                         1
INF █  █                    █ 1
WRN        █                  1
ERR            █              1
???                  █        1
    14:03:05         14:05:05
)"},
    // The stack line goes with its warning; the finer buckets fit the shorter span.
    {.name = "level",
     .args = {"-level=warn", "app.log"},
     .expected = R"(first    2019-10-21 14:03:41.000 +02:00
last     2019-10-21 14:04:02.500 +02:00
span     21.500s
lines    2
levels   WRN 1  ERR 1
other    1 line that is not a log line

messages
  1  disk N% full
  1  request failed

lines per 1s, each row to its own peak (the number after it)
WRN █                      1
ERR                      █ 1
    14:03:41      14:04:02
)"},
    {.name = "where",
     .args = {"-where", "message~=user", "app.log"},
     .expected = R"(first    2019-10-21 14:03:07.100 +02:00
last     2019-10-21 14:05:06.999 +02:00
span     1m 59.899s
lines    3
levels   INF 3

messages
  3  user N logged in

lines per 5s, each row to its own peak (the number after it)
INF █  █                    █ 1
    14:03:05         14:05:05
)"},
    // The line without a time goes with the error before it; the stack line's warning is out.
    {.name = "since",
     .args = {"-since", "2019-10-21 14:04", "app.log"},
     .expected = R"(first    2019-10-21 14:04:02.500 +02:00
last     2019-10-21 14:05:06.999 +02:00
span     1m 4.499s
lines    4 (1 without a time)
levels   INF 2  ERR 1  ??? 1

messages
  1  no level
  1  no time here
  1  request failed
  1  user N logged in

lines per 5s, each row to its own peak (the number after it)
INF              █ 1
ERR █              1
???       █        1
    14:04:00
)"},
    {.name = "several files and standard input",
     .args = {"-level=warn", "app.log", "second.log", "-"},
     .input = R"({"level":"fatal","time":"2019-10-21T14:06:00+02:00","message":"gone"})"
              "\n",
     .expected = R"(first    2019-10-21 14:03:41.000 +02:00
last     2019-10-21 14:06:00.000 +02:00
span     2m 19.000s
lines    4
levels   WRN 2  ERR 1  FTL 1
other    1 line that is not a log line

messages
  1  disk N% full
  1  gone
  1  request failed
  1  user N logged in

lines per 10s, each row to its own peak (the number after it)
WRN █          █    1
ERR   █             1
FTL               █ 1
    14:03:40
)"},
    {.name = "no times at all", .args = {"notime.log"}, .expected = R"(lines    3 (3 without a time)
levels   INF 2  ERR 1
other    1 line that is not a log line

messages
  2  a N
  1  b
)"},
    {.name = "a single instant",
     .args = {"instant.log"},
     .expected = R"(first    2019-10-21 14:03:07.000 +02:00
last     2019-10-21 14:03:07.000 +02:00
span     0.000s
lines    2
levels   TRC 1  INF 1

messages
  2  x

lines per 1s, each row to its own peak (the number after it)
TRC █ 1
INF █ 1
    14:03:07
)"},
    // Another logger's message name, an empty message and one that is not a text.
    {.name = "lines of no level",
     .args = {"nolevel.log"},
     .expected = R"(first    2019-10-21 14:03:07.000 +02:00
last     2019-10-21 16:00:00.000 +02:00
span     1h 56m 53.000s
lines    3
levels   ??? 3

messages
  1  (no message)
  1  started
  1  {"k":N}

lines per 5m, each row to its own peak (the number after it)
??? █             █         █ 1
    14:00               16:00
)"},
    {.name = "nothing", .args = {"-"}, .expected = "lines    0\n"},
};

// The width the summary is drawn for: COLUMNS, standard output being no terminal.
RunOptions withColumns(const std::string& columns, std::string input = {}) {
  return {.input = std::move(input), .env = {{"COLUMNS", columns}, {"PAGER", ""}}};
}

std::vector<std::string> withPaths(const Files& files, std::vector<std::string> args) {
  for (std::string& arg : args) {
    for (const auto& [name, text] : kFiles) {
      if (arg == name) arg = files.path(name);
    }
  }
  return args;
}

TEST(LogviewStatsTest, SummarisesTheLinesThatPass) {
  const Files files(kFiles);
  for (const StatsCase& c : kCases) {
    std::vector<std::string> args = {"-stats"};
    for (const std::string& arg : withPaths(files, c.args)) args.push_back(arg);
    const auto r = runLogview(args, withColumns("40", c.input));
    EXPECT_EQ(r.out, c.expected) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.exit_status, 0) << c.name;
  }
}

// At a terminal the levels and the histogram's rows take the console's level colours.
TEST(LogviewStatsTest, ColoursTheLevelsAtATerminal) {
  const Files files(kFiles);
  const auto r =
      runLogview({"-stats", files.path("instant.log")},
                 {.out = Stream::kTerminal,
                  .env = {{"COLUMNS", "40"}, {"PAGER", ""}, {"NO_COLOR", std::nullopt}}});
  EXPECT_EQ(r.out,
            "first    2019-10-21 14:03:07.000 +02:00\n"
            "last     2019-10-21 14:03:07.000 +02:00\n"
            "span     0.000s\n"
            "lines    2\n"
            "levels   \x1b[35mTRC\x1b[0m 1  \x1b[32mINF\x1b[0m 1\n"
            "\n"
            "messages\n"
            "  2  x\n"
            "\n"
            "lines per 1s, each row to its own peak (the number after it)\n"
            "\x1b[35mTRC █\x1b[0m 1\n"
            "\x1b[32mINF █\x1b[0m 1\n"
            "    14:03:07\n");
}

TEST(LogviewStatsTest, RawGivesTheFiguresAsJsonLines) {
  const Files files(kFiles);
  const auto r = runLogview({"-stats", "-raw", files.path("app.log")}, withColumns("20"));
  EXPECT_EQ(
      r.out,
      R"({"stats":"lines","lines":8,"trace":0,"debug":1,"info":4,"warn":1,"error":1,"fatal":0,"panic":0,"none":1,"untimed":1,"other":1,"first":"2019-10-21T14:03:07.1+02:00","last":"2019-10-21T14:05:06.999+02:00","seconds":119.899}
{"stats":"message","count":3,"message":"user N logged in"}
{"stats":"message","count":1,"message":"cache miss"}
{"stats":"message","count":1,"message":"disk N% full"}
{"stats":"message","count":1,"message":"no level"}
{"stats":"message","count":1,"message":"no time here"}
{"stats":"message","count":1,"message":"request failed"}
{"stats":"bucket","start":"2019-10-21T14:03:00+02:00","seconds":30,"lines":3,"trace":0,"debug":1,"info":2,"warn":0,"error":0,"fatal":0,"panic":0,"none":0}
{"stats":"bucket","start":"2019-10-21T14:03:30+02:00","seconds":30,"lines":1,"trace":0,"debug":0,"info":0,"warn":1,"error":0,"fatal":0,"panic":0,"none":0}
{"stats":"bucket","start":"2019-10-21T14:04:00+02:00","seconds":30,"lines":1,"trace":0,"debug":0,"info":0,"warn":0,"error":1,"fatal":0,"panic":0,"none":0}
{"stats":"bucket","start":"2019-10-21T14:04:30+02:00","seconds":30,"lines":1,"trace":0,"debug":0,"info":0,"warn":0,"error":0,"fatal":0,"panic":0,"none":1}
{"stats":"bucket","start":"2019-10-21T14:05:00+02:00","seconds":30,"lines":1,"trace":0,"debug":0,"info":1,"warn":0,"error":0,"fatal":0,"panic":0,"none":0}
)");
  EXPECT_EQ(r.exit_status, 0);
}

// Times past what an instant holds are read as the earliest and the latest: the span between them
// does not fit in a signed count of nanoseconds, and is still told exactly.
TEST(LogviewStatsTest, TheWidestSpanIsToldExactly) {
  const Files files(std::vector<std::pair<std::string, std::string>>{
      {"far.log",
       R"({"time":"1013-01-01T00:00:00Z","level":"info","message":"a"}
{"time":"3000-01-01T00:00:00Z","level":"info","message":"b"}
)"}});
  auto options = withColumns("20");
  options.env.emplace_back("TZ", "UTC");
  const auto r = runLogview({"-stats", "-raw", files.path("far.log")}, options);
  EXPECT_EQ(
      r.out.substr(0, r.out.find('\n') + 1),
      R"({"stats":"lines","lines":2,"trace":0,"debug":0,"info":2,"warn":0,"error":0,"fatal":0,"panic":0,"none":0,"untimed":0,"other":0,"first":"1677-09-21T00:12:43.145224192+00:00","last":"2262-04-11T23:47:16.854775807+00:00","seconds":18446744073.709551615}
)");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

// A file large enough to be cut into many batches (small ones, set for the test) gives on four
// threads exactly the figures of one: lines of every kind, a stack line in each batch's first
// lines, filters that leave such lines to the line before them.
TEST(LogviewStatsTest, ManyThreadsGiveTheFiguresOfOne) {
  std::string text;
  const char* levels[] = {"trace", "debug", "info", "warn", "error", "fatal"};
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    const std::string time =
        std::to_string(10 + i / 60 % 50) + ":" + std::to_string(10 + i % 50) + "+02:00";
    text += R"({"level":")";
    text += levels[i % 6];
    text += R"(","time":"2019-10-21T14:)";
    text += time;
    text += R"(","message":"job )";
    text += n;
    text += " step " + std::to_string(i % 7) + "\"}\n";
    if (i % 5 == 0) text += "  at frame " + n + "\n";
    if (i % 11 == 0) text += R"({"level":"info","message":"untimed )" + n + "\"}\n";
    if (i % 13 == 0) text += "level=warn msg=\"logfmt " + std::to_string(i % 3) + "\"\n";
  }
  const Files files({{"big.log", text}});
  for (const std::vector<std::string>& filters : std::vector<std::vector<std::string>>{
           {}, {"-level=warn"}, {"-since", "2019-10-21T14:30:00+02:00"}, {"-raw"}}) {
    std::vector<std::string> args = {"-stats", "-threads=1"};
    args.insert(args.end(), filters.begin(), filters.end());
    args.push_back(files.path("big.log"));
    RunOptions options = withColumns("100");
    options.env.emplace_back("LOGVIEW_BATCH_BYTES", "700");
    const auto one = runLogview(args, options);
    args[1] = "-threads=4";
    const auto four = runLogview(args, options);
    EXPECT_EQ(one.exit_status, 0) << one.err;
    EXPECT_NE(one.out.find("lines"), std::string::npos);
    EXPECT_TRUE(four.out == one.out) << (filters.empty() ? "" : filters[0]);
  }
}

TEST(LogviewStatsTest, CannotFollow) {
  const Files files(kFiles);
  const auto r = runLogview({"-stats", "-f", files.path("app.log")});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "logview: -stats: counts what the FILEs hold, so it cannot follow them (-f)\n"
            "Try 'logview -h' for the whole usage.\n");
  EXPECT_EQ(r.exit_status, 2);
}

}  // namespace
