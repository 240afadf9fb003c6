// Sampling: one in N per level, K a second on an injected clock, the levels left alone, the
// report line and when it comes (once a second, at flush, at the sampler's end, at exit, in a
// child made by fork()), exact counts from several threads, and no allocation on the way.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/event.h>
#include <hello/logging/sampler.h>

#include "capture.h"
#include "process.h"
#include "tools/support/counting_new.h"
#include "zone.h"

namespace {

namespace logging = hello::logging;
using logging::LogLevel;
using testing_support::CaptureWriter;

// The injected clock: a Unix second the test moves by hand.
constexpr std::int64_t kStart = 1797868382;  // 2026-12-21T15:53:02Z
std::atomic<std::int64_t> now_seconds{kStart};
std::int64_t testClock() { return now_seconds.load(); }

std::string report(std::uint64_t count, const std::string& time = "2026-12-21T15:53:02Z") {
  return R"({"level":"warn","sampled_out":)" + std::to_string(count) + R"(,"time":")" + time +
         R"(","message":"log lines left out by sampling"})" + "\n";
}

std::string line(const std::string& level, const std::string& message) {
  return R"({"level":")" + level + R"(","message":")" + message + "\"}\n";
}

struct SamplerTest : ::testing::Test {
  void SetUp() override { now_seconds = kStart; }
  testing_support::ScopedTimeZone zone{"UTC0"};
  CaptureWriter sink;
};

// Each level counts on its own: the first of every three debug events and of every three info
// events, whatever their order; a child logger shares its parent's sampler and counts.
TEST_F(SamplerTest, KeepsOneInNOfEachLevel) {
  logging::Sampler sampler(&sink, {.one_in = 3, .clock = &testClock});
  const auto logger = logging::EventLogger(&sink).withSampler(&sampler);
  for (int i = 0; i < 7; ++i) {
    logger.beginEvent(LogLevel::kDebug).finish("d" + std::to_string(i));
    logger.beginEvent(LogLevel::kInfo).finish("i" + std::to_string(i));
  }
  const logging::ChildLogger child = logger.child().build();
  child.beginEvent(LogLevel::kDebug).finish("child d7");
  child.beginEvent(LogLevel::kDebug).finish("child d8");
  child.beginEvent(LogLevel::kDebug).finish("child d9");
  logger.printDebug("print", 10);
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{line("debug", "d0"), line("info", "i0"), line("debug", "d3"),
                                      line("info", "i3"), line("debug", "d6"), line("info", "i6"),
                                      line("debug", "child d9")}));
  EXPECT_EQ(sampler.leftOut(LogLevel::kDebug), 7U);  // d1 d2 d4 d5, child d7 d8, print 10
  EXPECT_EQ(sampler.leftOut(LogLevel::kInfo), 4U);
  EXPECT_EQ(sampler.leftOut(), 11U);
  sink.lines.clear();
  EXPECT_EQ(sampler.flush().count, report(11).size());
  EXPECT_EQ(sink.lines, std::vector<std::string>{report(11)});
  EXPECT_EQ(sampler.flush().count, 0U);  // Nothing left out since.
  EXPECT_EQ(sink.lines.size(), 1U);
}

// At most K of a level in each second; the count is reported at the first kept event of a later
// second, before it, once a second; a clock read late does not reopen a second already past.
TEST_F(SamplerTest, KeepsAtMostKASecondOnTheInjectedClock) {
  logging::Sampler sampler(&sink, {.per_second = 2, .clock = &testClock});
  const auto logger = logging::EventLogger(&sink).withSampler(&sampler);
  for (int i = 0; i < 5; ++i) logger.beginEvent(LogLevel::kInfo).finish(std::to_string(i));
  logger.beginEvent(LogLevel::kDebug).finish("other level");
  logger.beginEvent(LogLevel::kError).finish("error in the same second");
  now_seconds = kStart + 1;
  for (int i = 5; i < 8; ++i) logger.beginEvent(LogLevel::kInfo).finish(std::to_string(i));
  logger.beginEvent(LogLevel::kError).finish("no second report in a second");
  now_seconds = kStart;  // Read before another thread moved on: counts in the second after.
  logger.beginEvent(LogLevel::kInfo).finish("late");
  now_seconds = kStart + 3;
  logger.beginEvent(LogLevel::kError).finish("error later");
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{
                line("info", "0"), line("info", "1"), line("debug", "other level"),
                line("error", "error in the same second"), report(3, "2026-12-21T15:53:03Z"),
                line("info", "5"), line("info", "6"), line("error", "no second report in a second"),
                report(2, "2026-12-21T15:53:05Z"), line("error", "error later")}));
  EXPECT_EQ(sampler.leftOut(LogLevel::kInfo), 5U);
}

// One in N first, then the limit on what it kept.
TEST_F(SamplerTest, OneInNAndPerSecondTogether) {
  logging::Sampler sampler(&sink, {.one_in = 2, .per_second = 3, .clock = &testClock});
  int kept = 0;
  for (int i = 0; i < 20; ++i) kept += sampler.admit(LogLevel::kDebug) ? 1 : 0;
  EXPECT_EQ(kept, 3);
  now_seconds = kStart + 1;
  EXPECT_TRUE(sampler.admit(LogLevel::kDebug));   // A new second; the report goes first.
  EXPECT_FALSE(sampler.admit(LogLevel::kDebug));  // One in two leaves the 22nd out.
  EXPECT_EQ(sink.lines, std::vector<std::string>{report(17, "2026-12-21T15:53:03Z")});
}

struct LevelCase {
  const char* name;
  LogLevel sampled_below;
  LogLevel level;
  int kept_of_ten;
};

class SampledLevelsTest : public SamplerTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(SampledLevelsTest, SamplesOnlyTheLevelsChosen) {
  const LevelCase& c = GetParam();
  logging::Sampler sampler(&sink,
                           {.one_in = 10, .sampled_below = c.sampled_below, .clock = &testClock});
  const auto logger = logging::EventLogger(&sink).withSampler(&sampler);
  for (int i = 0; i < 10; ++i) logger.beginEvent(c.level).finish("m");
  EXPECT_EQ(sink.lines.size(), static_cast<std::size_t>(c.kept_of_ten));
  EXPECT_EQ(sampler.leftOut(), static_cast<std::uint64_t>(10 - c.kept_of_ten));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SampledLevelsTest,
    ::testing::Values(LevelCase{"DebugByDefault", LogLevel::kError, LogLevel::kDebug, 1},
                      LevelCase{"WarnByDefault", LogLevel::kError, LogLevel::kWarn, 1},
                      LevelCase{"ErrorKeptByDefault", LogLevel::kError, LogLevel::kError, 10},
                      LevelCase{"FatalKeptByDefault", LogLevel::kError, LogLevel::kFatal, 10},
                      LevelCase{"PanicKeptByDefault", LogLevel::kError, LogLevel::kPanic, 10},
                      LevelCase{"ErrorWhenAsked", LogLevel::kFatal, LogLevel::kError, 1},
                      LevelCase{"FatalStillKept", LogLevel::kFatal, LogLevel::kFatal, 10},
                      LevelCase{"EveryLevel", LogLevel::kDisabled, LogLevel::kPanic, 1},
                      LevelCase{"NoLevelEvents", LogLevel::kDisabled, LogLevel::kNoLevel, 1},
                      LevelCase{"BeyondDisabled", static_cast<LogLevel>(200), LogLevel::kPanic, 1},
                      LevelCase{"NoLevelSampled", LogLevel::kDebug, LogLevel::kDebug, 10}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Events below the logger's level never reach the sampler, so they are not counted as left out.
TEST_F(SamplerTest, CountsOnlyEventsThatPassTheLevelTest) {
  logging::Sampler sampler(&sink, {.one_in = 2, .clock = &testClock});
  const auto logger = logging::EventLogger(&sink).withLevel(LogLevel::kInfo).withSampler(&sampler);
  for (int i = 0; i < 4; ++i) logger.beginEvent(LogLevel::kDebug).finish("below");
  logger.beginEvent(LogLevel::kInfo).finish("first");
  EXPECT_EQ(sampler.leftOut(), 0U);
  EXPECT_EQ(sink.lines, std::vector<std::string>{line("info", "first")});
}

// The report goes out on flushAllWriters(), at the sampler's end and to no sink when it has
// none; a failing sink gets the write-failure diagnostic.
TEST_F(SamplerTest, ReportsAtFlushAllAndAtItsEnd) {
  {
    logging::Sampler sampler(&sink, {.one_in = 4, .clock = &testClock});
    for (int i = 0; i < 6; ++i) static_cast<void>(sampler.admit(LogLevel::kInfo));
    logging::flushAllWriters();
    EXPECT_EQ(sink.lines, std::vector<std::string>{report(4)});
    for (int i = 0; i < 3; ++i) static_cast<void>(sampler.admit(LogLevel::kInfo));
  }
  EXPECT_EQ(sink.lines, (std::vector<std::string>{report(4), report(2)}));

  logging::Sampler discarding(nullptr, {.one_in = 4, .clock = &testClock});
  for (int i = 0; i < 3; ++i) static_cast<void>(discarding.admit(LogLevel::kInfo));
  EXPECT_EQ(discarding.flush().count, report(2).size());

  testing_support::StderrCapture err;
  logging::Sampler failing(&sink, {.one_in = 4, .clock = &testClock});
  for (int i = 0; i < 2; ++i) static_cast<void>(failing.admit(LogLevel::kInfo));
  sink.fail = true;
  EXPECT_EQ(failing.flush().error, std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(err.text(), "logging: could not write event: No space left on device\n");
  sink.fail = false;
}

// From several threads at once, every event is kept or counted, exactly: one in N keeps exactly
// a tenth, and on a clock that moves while they log, the kept lines and the reports add up.
TEST_F(SamplerTest, CountsAddUpAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 20000;
  const auto run = [](const logging::EventLogger& logger, bool tick) {
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&logger, tick, t] {
        for (int i = 0; i < kEach; ++i) {
          if (tick && t == 0 && i % 1000 == 0) now_seconds.fetch_add(1);
          logger.beginEvent(i % 2 == 0 ? LogLevel::kDebug : LogLevel::kInfo).finish("m");
        }
      });
    }
    for (std::thread& t : threads) t.join();
  };
  const auto count = [](const std::vector<std::string>& lines, std::uint64_t& reported) {
    std::uint64_t kept = 0;
    for (const std::string& l : lines) {
      if (l.starts_with(R"({"level":"warn","sampled_out":)")) {
        reported += std::stoull(l.substr(l.find(':', 10) + 1));
      } else {
        ++kept;
      }
    }
    return kept;
  };
  constexpr std::uint64_t kAll = std::uint64_t{kThreads} * kEach;
  {
    logging::Sampler sampler(&sink, {.one_in = 10, .clock = &testClock});
    run(logging::EventLogger(&sink).withSampler(&sampler), false);
    EXPECT_EQ(sink.lines.size(), kAll / 10);  // The clock stood still: no report yet.
    EXPECT_EQ(sampler.leftOut(LogLevel::kDebug), kAll / 2 - kAll / 20);
    sampler.flush();
    EXPECT_EQ(sink.lines.back(), report(kAll - kAll / 10));
  }
  sink.lines.clear();
  now_seconds = kStart;
  logging::Sampler sampler(&sink, {.one_in = 3, .per_second = 50, .clock = &testClock});
  run(logging::EventLogger(&sink).withSampler(&sampler), true);
  sampler.flush();
  std::uint64_t reported = 0;
  const std::uint64_t kept = count(sink.lines, reported);
  EXPECT_EQ(kept + sampler.leftOut(), kAll);
  EXPECT_EQ(reported, sampler.leftOut());
  EXPECT_LE(kept, 2 * 50 * (kEach / 1000 + 1));  // Two levels, one window each per second.
}

// Neither an event left out nor a kept one nor the report allocates, once the thread is warm.
TEST_F(SamplerTest, AllocatesNothingOnTheWay) {
  testing_support::NullWriter null;
  logging::Sampler sampler(&null, {.one_in = 3, .per_second = 5, .clock = &testClock});
  const auto logger = logging::EventLogger(&null).withSampler(&sampler).withTimestamp();
  const auto log_some = [&] {
    for (int i = 0; i < 100; ++i) logger.beginEvent(LogLevel::kDebug).addInt("i", i).finish("m");
    now_seconds.fetch_add(1);
  };
  log_some();
  log_some();
  const std::int64_t before = testing_support::heap_allocations.load();
  log_some();
  log_some();
  static_cast<void>(sampler.flush());
  EXPECT_EQ(testing_support::heap_allocations.load() - before, 0);
}

std::vector<std::string> keptLines(std::initializer_list<int> numbers) {
  std::vector<std::string> lines;
  for (const int i : numbers) {
    lines.push_back(R"({"level":"debug","i":)" + std::to_string(i) + R"(,"message":"line"})");
  }
  return lines;
}

std::string reportLine(std::uint64_t count) {
  std::string l = report(count);
  l.pop_back();
  return l;
}

// The report comes at the process's normal end, after the kept lines; a child made by fork()
// reports only what it left out itself, and the parent what it left out.
TEST(SamplerAtExitTest, ReportsAtTheEndAndOncePerProcess) {
  testing_support::RunOptions options;
  options.env = {{"TZ", "UTC0"}};
  for (const std::string mode : {"return", "exit"}) {
    const auto r = testing_support::runProgram(HELLO_SAMPLER_PROGRAM, {"p", mode, "25"}, options);
    EXPECT_EQ(r.exit_status, 0) << mode;
    std::vector<std::string> want = keptLines({0, 10, 20});
    want.push_back(reportLine(22));
    EXPECT_EQ(testing_support::splitLines(r.out), want) << mode;
    EXPECT_EQ(r.err, "") << mode;
  }
  const auto r = testing_support::runProgram(HELLO_SAMPLER_PROGRAM, {"p", "fork", "30"}, options);
  EXPECT_EQ(r.exit_status, 0);
  std::vector<std::string> want = keptLines({0, 10, 20, 30});
  want.push_back(reportLine(3));   // The child's.
  want.push_back(reportLine(27));  // The parent's.
  EXPECT_EQ(testing_support::splitLines(r.out), want);
}

}  // namespace
