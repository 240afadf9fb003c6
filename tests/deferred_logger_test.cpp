#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/deferred_logger.h>

#include "capture.h"
#include "logging/internal/clock.h"
#include "process.h"

namespace {

using hello::logging::DeferredEvent;
using hello::logging::DeferredLogger;
using hello::logging::EventLogger;
using hello::logging::LogEvent;
using hello::logging::LogLevel;
using hello::text::Instant;
using testing_support::CaptureWriter;

// 2019-10-21T12:03:07.123456789Z.
constexpr Instant kTime{1571659387, 123456789};
Instant fixedClock() { return kTime; }

// One event's adders, applied alike to a synchronous and to a deferred event, and to the
// builders of a synchronous and of a deferred child.
struct ByteCase {
  std::string name;
  std::function<void(LogEvent&)> sync;
  std::function<void(DeferredEvent&)> deferred;
  std::function<void(hello::logging::ChildBuilder&)> sync_child;
  std::function<void(hello::logging::DeferredChildBuilder&)> deferred_child;
};
void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.name; }

template <typename Adders>
ByteCase byteCase(std::string name, Adders adders) {
  return {std::move(name), [adders](LogEvent& e) { adders(e); },
          [adders](DeferredEvent& e) { adders(e); },
          [adders](hello::logging::ChildBuilder& b) { adders(b); },
          [adders](hello::logging::DeferredChildBuilder& b) { adders(b); }};
}

const std::string kRuntimeName = "run\ttime \"key\"";

std::vector<ByteCase> byteCases() {
  return {
      byteCase("Nothing", [](auto& /*e*/) {}),
      byteCase("Text",
               [](auto& e) { e.addText("user", "ann").addText("odd", "a\"b\\c\n\x01\x7f\xff"); }),
      byteCase("Ints",
               [](auto& e) {
                 e.addInt("min", std::numeric_limits<std::int64_t>::min()).addInt("zero", 0);
               }),
      byteCase("Uint",
               [](auto& e) { e.addUint("max", std::numeric_limits<std::uint64_t>::max()); }),
      byteCase("Floats",
               [](auto& e) {
                 e.addFloat("half", 1.5)
                     .addFloat("big", 1e100)
                     .addFloat("nan", std::numeric_limits<double>::quiet_NaN())
                     .addFloat("inf", -std::numeric_limits<double>::infinity());
               }),
      byteCase("Bools", [](auto& e) { e.addBool("yes", true).addBool("no", false); }),
      byteCase("RawJson", [](auto& e) { e.addRawJson("raw", R"({"a":[1,2]})"); }),
      byteCase("ErrorCode",
               [](auto& e) {
                 e.addError(std::make_error_code(std::errc::no_space_on_device))
                     .addError(std::error_code(), "none");
               }),
      byteCase("Exception",
               [](auto& e) { e.addError(std::runtime_error("bad \"thing\""), "why"); }),
      byteCase("RuntimeKey",
               [](auto& e) { e.addInt(hello::logging::runtimeKey(kRuntimeName), 7); }),
      byteCase("Nested",
               [](auto& e) {
                 e.beginObject("http")
                     .addText("method", "GET")
                     .beginArray("tags")
                     .addText("", "a")
                     .addInt("", 2)
                     .endArray()
                     .endObject()
                     .addBool("after", true);
               }),
      byteCase("LeftOpen", [](auto& e) { e.beginArray("open").beginObject("").addInt("x", 1); }),
      byteCase("EndWithoutBegin", [](auto& e) { e.endObject().endArray().addInt("x", 1); }),
  };
}

class DeferredBytesTest : public testing::TestWithParam<ByteCase> {};

// The deferred line is the synchronous logger's line for the same event at the same time, for a
// plain logger, a child with bound members, and both with the caller.
TEST_P(DeferredBytesTest, SameBytesAsTheSynchronousLogger) {
  CaptureWriter sync_sink;
  CaptureWriter deferred_sink;
  const EventLogger plain =
      EventLogger(&sync_sink)
          .withTimestamp({hello::logging::TimePrecision::kNanos, hello::logging::TimeZone::kUtc});
  const hello::logging::ChildLogger child =
      plain.child().addText("request", "r-1").beginObject("peer").addInt("port", 80).build();
  for (const bool caller : {false, true}) {
    for (const EventLogger* base : {&plain, &child.logger()}) {
      const EventLogger sync = base->withCaller(caller);
      const DeferredLogger deferred(sync.withSink(&deferred_sink), {.clock = &fixedClock});
      {
        const hello::logging::internal::ScopedWallClock clock({kTime.seconds, kTime.nanoseconds});
        LogEvent e = sync.beginEvent(LogLevel::kWarn, "src/here.cpp", 42);
        GetParam().sync(e);
        e.finish("done \"now\"");
      }
      DeferredEvent d = deferred.beginEvent(LogLevel::kWarn, "src/here.cpp", 42);
      GetParam().deferred(d);
      d.finish("done \"now\"");
      deferred.flush();
    }
    // A deferred child with the members of `child`, against that child.
    const DeferredLogger deferred(plain.withCaller(caller).withSink(&deferred_sink),
                                  {.clock = &fixedClock});
    const hello::logging::DeferredChild deferred_child =
        deferred.child().addText("request", "r-1").beginObject("peer").addInt("port", 80).build();
    {
      const hello::logging::internal::ScopedWallClock clock({kTime.seconds, kTime.nanoseconds});
      LogEvent e =
          child.logger().withCaller(caller).beginEvent(LogLevel::kWarn, "src/here.cpp", 42);
      GetParam().sync(e);
      e.finish("done \"now\"");
    }
    DeferredEvent d = deferred_child.beginEvent(LogLevel::kWarn, "src/here.cpp", 42);
    GetParam().deferred(d);
    d.finish("done \"now\"");
    deferred.flush();
  }
  ASSERT_EQ(sync_sink.lines.size(), 6U);
  EXPECT_EQ(deferred_sink.lines, sync_sink.lines);
  if (GetParam().name == "Nothing") {
    EXPECT_EQ(deferred_sink.lines[5],
              R"({"level":"warn","request":"r-1","peer":{"port":80},"caller":"src/here.cpp:42",)"
              R"("time":"2019-10-21T12:03:07.123456789Z","message":"done \"now\""})"
              "\n");
  }
}

// A deferred child bound with any adders carries the members that a synchronous child bound
// with the same adders carries.
TEST_P(DeferredBytesTest, ChildBindsWhatTheSynchronousChildBinds) {
  CaptureWriter sync_sink;
  CaptureWriter deferred_sink;
  const EventLogger plain =
      EventLogger(&sync_sink)
          .withTimestamp({hello::logging::TimePrecision::kNanos, hello::logging::TimeZone::kUtc});
  hello::logging::ChildBuilder sync_builder = plain.child();
  GetParam().sync_child(sync_builder.addText("first", "1"));
  const hello::logging::ChildLogger child = sync_builder.build();
  const DeferredLogger deferred(plain.withSink(&deferred_sink), {.clock = &fixedClock});
  hello::logging::DeferredChildBuilder deferred_builder = deferred.child();
  GetParam().deferred_child(deferred_builder.addText("first", "1"));
  const hello::logging::DeferredChild deferred_child = deferred_builder.build();
  {
    const hello::logging::internal::ScopedWallClock clock({kTime.seconds, kTime.nanoseconds});
    child.beginEvent(LogLevel::kInfo, "src/here.cpp", 7).addInt("n", 1).finish("bound");
  }
  deferred_child.beginEvent(LogLevel::kInfo, "src/here.cpp", 7).addInt("n", 1).finish("bound");
  deferred.flush();
  ASSERT_EQ(sync_sink.lines.size(), 1U);
  EXPECT_EQ(deferred_sink.lines, sync_sink.lines);
  if (GetParam().name == "Nested") {
    EXPECT_EQ(deferred_sink.lines[0],
              R"({"level":"info","first":"1","http":{"method":"GET","tags":["a",2]},"after":true,)"
              R"("n":1,"time":"2019-10-21T12:03:07.123456789Z","message":"bound"})"
              "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, DeferredBytesTest, testing::ValuesIn(byteCases()),
                         [](const auto& test_info) { return test_info.param.name; });

// The pieces of `{"level":"info","t":T,"i":I,"message":"line"}`, or {-1, -1}.
// A member "pad" of x's before the message is left out.
std::pair<int, int> threadAndIndex(std::string line) {
  static const std::regex kLine(R"(\{"level":"info","t":(\d+),"i":(\d+),"message":"line"\}\n?)");
  constexpr std::string_view kPad = R"("pad":")";
  if (const std::size_t p = line.find(kPad); p != std::string::npos) {
    const std::size_t end = line.find('"', p + kPad.size());
    if (end != std::string::npos) line.erase(p, end + 2 - p);
  }
  std::smatch m;
  if (!std::regex_match(line, m, kLine)) return {-1, -1};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

// Checks that each thread's lines are 0, 1, 2, ... in order, and returns how many each has.
std::vector<int> countInOrder(const std::vector<std::string>& lines, int threads) {
  std::vector<int> next(static_cast<std::size_t>(threads), 0);
  for (const std::string& l : lines) {
    const auto [t, i] = threadAndIndex(l);
    EXPECT_TRUE(t >= 0 && t < threads) << l;
    if (t < 0 || t >= threads) continue;
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]) << l;
    next[static_cast<std::size_t>(t)] = i + 1;
  }
  return next;
}

// Four threads through small rings (so that they wrap and fill over and over): every line is
// there once, and each thread's in its order.
TEST(DeferredLoggerTest, EveryLineInOrderFromFourThreads) {
  constexpr int kPerThread = 25'000;
  CaptureWriter sink;
  {
    const DeferredLogger logger(EventLogger(&sink), {.ring_bytes = 4096});
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&logger, t] {
        for (int i = 0; i < kPerThread; ++i) {
          logger.beginEvent(LogLevel::kInfo).addInt("t", t).addInt("i", i).finish("line");
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  ASSERT_EQ(sink.lines.size(), 4U * kPerThread);
  EXPECT_EQ(countInOrder(sink.lines, 4), std::vector<int>(4, kPerThread));
}

// A sink whose first write waits until it is let go, so that the ring fills for certain.
class HeldSink final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult write(std::string_view bytes) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    lines_.emplace_back(bytes);
    return {bytes.size(), {}};
  }
  void waitEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> lines() {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
  std::vector<std::string> lines_;
};

void logLine(const DeferredLogger& logger, int i) {
  logger.beginEvent(LogLevel::kInfo).addInt("t", 0).addInt("i", i).finish("line");
}

// While the sink is held the ring fills; the caller waits, and once the sink goes on every line
// is written, in order, and none is dropped.
TEST(DeferredLoggerTest, FullRingMakesTheCallerWait) {
  constexpr int kLines = 40;
  HeldSink sink;
  const DeferredLogger logger(EventLogger(&sink), {.ring_bytes = 256});
  logLine(logger, 0);
  sink.waitEntered();
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 1; i < kLines; ++i) logLine(logger, i);
    done = true;
  });
  // 40 lines do not fit into 256 bytes: the producer cannot be done while the sink is held.
  std::this_thread::yield();
  EXPECT_FALSE(done.load());
  sink.release();
  producer.join();
  logger.flush();
  EXPECT_EQ(logger.droppedLines(), 0U);
  const std::vector<std::string> lines = sink.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  EXPECT_EQ(countInOrder(lines, 1), std::vector<int>{kLines});
}

// With drop_when_full, the lines that find the ring full are dropped and counted, and the count
// is written as a line of its own after those that got through.
TEST(DeferredLoggerTest, FullRingDropsAndCounts) {
  constexpr int kLines = 40;
  HeldSink sink;
  const DeferredLogger logger(EventLogger(&sink), {.ring_bytes = 256, .drop_when_full = true});
  logLine(logger, 0);
  sink.waitEntered();
  for (int i = 1; i < kLines; ++i) logLine(logger, i);
  const std::uint64_t dropped = logger.droppedLines();
  sink.release();
  logger.flush();
  const std::vector<std::string> lines = sink.lines();
  ASSERT_GE(lines.size(), 2U);
  ASSERT_GT(dropped, 0U);
  EXPECT_EQ(lines.size() - 1 + dropped, static_cast<std::size_t>(kLines));
  const std::regex report(R"(\{"level":"warn","dropped":(\d+),"time":"[^"]+",)"
                          R"("message":"log lines dropped"\}\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines.back(), m, report)) << lines.back();
  EXPECT_EQ(std::stoull(m[1]), dropped);
  // Those written are the first ones, in order: the ring was full from then on.
  const std::vector<std::string> written(lines.begin(), lines.end() - 1);
  EXPECT_EQ(countInOrder(written, 1), std::vector<int>{static_cast<int>(written.size())});
}

// A thread that ends waits until its ring is written: its lines are all there once it is
// joined, without a flush. A record larger than the ring is written by its caller, in order.
TEST(DeferredLoggerTest, EndedThreadsLeaveEveryLine) {
  CaptureWriter sink;
  const DeferredLogger logger(EventLogger(&sink), {.ring_bytes = 1024});
  const std::string pad(5000, 'x');
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    threads.reserve(3);
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&logger, &pad, t] {
        for (int i = 0; i < 500; ++i) {
          DeferredEvent e = logger.beginEvent(LogLevel::kInfo);
          e.addInt("t", t).addInt("i", i);
          if (i % 100 == 50) e.addText("pad", pad);
          e.finish("line");
        }
      });
    }
    for (std::thread& t : threads) t.join();
    std::vector<std::string> lines;
    {
      const std::lock_guard lock(sink.mutex);
      lines.swap(sink.lines);
    }
    ASSERT_EQ(lines.size(), 1500U) << round;
    EXPECT_EQ(countInOrder(lines, 3), std::vector<int>(3, 500)) << round;
  }
}

// A sink that logs through the deferred logger it serves: on the logger's thread such events are
// written at once, so a full ring cannot make the thread wait for itself.
class LoggingSink final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult write(std::string_view bytes) override {
    if (logger != nullptr && bytes.find("outer") != std::string_view::npos) {
      for (int i = 0; i < 50; ++i) {
        logger->beginEvent(LogLevel::kInfo).addInt("t", 0).addInt("i", i).finish("line");
      }
    }
    lines.emplace_back(bytes);  // Only the logger's thread writes here.
    return {bytes.size(), {}};
  }
  const DeferredLogger* logger = nullptr;
  std::vector<std::string> lines;
};

TEST(DeferredLoggerTest, SinkThatLogsDoesNotWaitForItself) {
  LoggingSink sink;
  const DeferredLogger logger(EventLogger(&sink), {.ring_bytes = 256});
  sink.logger = &logger;
  logger.beginEvent(LogLevel::kInfo).finish("outer");
  logger.flush();
  ASSERT_EQ(sink.lines.size(), 51U);
  EXPECT_EQ(sink.lines.back(), "{\"level\":\"info\",\"message\":\"outer\"}\n");
  sink.lines.pop_back();
  EXPECT_EQ(countInOrder(sink.lines, 1), std::vector<int>{50});
}

// Events of every size from one thread through a small ring: records written in place, records
// that start again at the ring's beginning, records that outgrow their room and go on in the
// scratch (copied in across the ring's end), and records larger than the ring; every line
// whole, in order.
TEST(DeferredLoggerTest, RecordsOfEverySizeAcrossTheRingsEnd) {
  CaptureWriter sink;
  std::vector<std::string> expected;
  {
    const DeferredLogger logger(EventLogger(&sink), {.ring_bytes = 2048});
    for (int i = 0; i < 400; ++i) {
      const std::string pad(static_cast<std::size_t>(i * 37 % 2600), 'x');
      logger.beginEvent(LogLevel::kInfo).addInt("i", i).addText("pad", pad).finish("m");
      expected.push_back(R"({"level":"info","i":)" + std::to_string(i) + R"(,"pad":")" + pad +
                         R"(","message":"m"})"
                         "\n");
      if (i % 50 == 0) logger.flush();  // Now and then an empty ring, so its ends change.
    }
  }
  EXPECT_EQ(sink.lines, expected);
}

// Events of one thread open at once: the first writes in the ring, those begun while it is open
// go to the scratch; each line is written in the order its event finished, and one dropped
// without finish() leaves nothing and frees its room.
TEST(DeferredLoggerTest, EventsOpenAtOnceOnOneThread) {
  CaptureWriter sink;
  const DeferredLogger logger(EventLogger(&sink), {.ring_bytes = 4096});
  {
    DeferredEvent outer = logger.beginEvent(LogLevel::kInfo);
    outer.addInt("n", 1);
    DeferredEvent inner = logger.beginEvent(LogLevel::kInfo);
    inner.addInt("n", 2);
    logger.beginEvent(LogLevel::kInfo).addInt("n", 3).finish("third");
    inner.finish("second");
    {
      DeferredEvent dropped = logger.beginEvent(LogLevel::kWarn);
      dropped.addInt("n", 0);
    }
    outer.addText("late", "yes").finish("first");
    DeferredEvent early = logger.beginEvent(LogLevel::kInfo);
    early.addInt("n", 4);
    DeferredEvent later = logger.beginEvent(LogLevel::kInfo);
    early.finish("fourth");
    later.addInt("n", 5);
    DeferredEvent moved = std::move(later);
    EXPECT_FALSE(later);  // NOLINT(bugprone-use-after-move): a moved-from event is absent.
    moved.finish("fifth");
  }
  {
    DeferredEvent dropped = logger.beginEvent(LogLevel::kWarn);  // In the ring, then let go.
    dropped.addInt("n", 0);
  }
  logger.beginEvent(LogLevel::kInfo).addInt("n", 6).finish("sixth");
  logger.flush();
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "{\"level\":\"info\",\"n\":3,\"message\":\"third\"}\n",
                            "{\"level\":\"info\",\"n\":2,\"message\":\"second\"}\n",
                            "{\"level\":\"info\",\"n\":1,\"late\":\"yes\",\"message\":\"first\"}\n",
                            "{\"level\":\"info\",\"n\":4,\"message\":\"fourth\"}\n",
                            "{\"level\":\"info\",\"n\":5,\"message\":\"fifth\"}\n",
                            "{\"level\":\"info\",\"n\":6,\"message\":\"sixth\"}\n",
                        }));
}

std::int64_t realTimeNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1'000'000'000 + now.tv_nsec;
}

// The nanoseconds since 1970 of a line's "time":"2019-10-21T12:03:07.123456789Z", or -1.
std::int64_t lineTime(const std::string& line) {
  static const std::regex kTimeMember(
      R"re("time":"(\d+)-(\d+)-(\d+)T(\d+):(\d+):(\d+)\.(\d{9})Z")re");
  std::smatch m;
  if (!std::regex_search(line, m, kTimeMember)) return -1;
  std::tm broken{};
  broken.tm_year = std::stoi(m[1]) - 1900;
  broken.tm_mon = std::stoi(m[2]) - 1;
  broken.tm_mday = std::stoi(m[3]);
  broken.tm_hour = std::stoi(m[4]);
  broken.tm_min = std::stoi(m[5]);
  broken.tm_sec = std::stoi(m[6]);
  return std::int64_t{timegm(&broken)} * 1'000'000'000 + std::stoll(m[7]);
}

// With the system's clock (on x86-64 with an invariant cycle counter, ticks turned into wall time
// on the logger's thread) a line's time lies between clock reads taken before and after its
// call, give or take a few milliseconds, and the lines of a thread never go back in time. Pauses
// between the events let the logger's thread sleep and take new samples of the clocks.
TEST(DeferredLoggerTest, LineTimesAreTheWallClocksAroundTheCalls) {
  constexpr std::int64_t kSlack = 5'000'000;
  CaptureWriter sink;
  const DeferredLogger logger(EventLogger(&sink).withTimestamp(
      {hello::logging::TimePrecision::kNanos, hello::logging::TimeZone::kUtc}));
  std::vector<std::pair<std::int64_t, std::int64_t>> around;
  for (int i = 0; i < 200; ++i) {
    const std::int64_t before = realTimeNanoseconds();
    logger.beginEvent(LogLevel::kInfo).addInt("i", i).finish("tick");
    around.emplace_back(before, realTimeNanoseconds());
    if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  logger.flush();
  ASSERT_EQ(sink.lines.size(), around.size());
  std::int64_t previous = 0;
  for (std::size_t i = 0; i < around.size(); ++i) {
    const std::int64_t t = lineTime(sink.lines[i]);
    EXPECT_GE(t, around[i].first - kSlack) << i << " " << sink.lines[i];
    EXPECT_LE(t, around[i].second + kSlack) << i << " " << sink.lines[i];
    EXPECT_GE(t, previous) << i;
    previous = t;
  }
}

// A child's records carry copies of its members: a child destroyed (and its memory reused by
// another) before its lines are written leaves them whole. Children of children add members.
TEST(DeferredLoggerTest, ChildMayGoBeforeItsLinesAreWritten) {
  HeldSink sink;
  const DeferredLogger logger{EventLogger(&sink)};
  logger.beginEvent(LogLevel::kInfo).finish("held");
  sink.waitEntered();  // Nothing more is written until release().
  {
    const hello::logging::DeferredChild request =
        logger.child().addText("request", "r-1").addInt("worker", 2).build();
    request.beginEvent(LogLevel::kInfo).addInt("status", 200).finish("served");
    const hello::logging::DeferredChild step = request.child().addText("step", "two").build();
    step.beginEvent(LogLevel::kWarn).finish("slow");
    hello::logging::DeferredChild copy = step;
    copy = request;
    copy.beginEvent(LogLevel::kInfo).finish("copied");
  }
  const hello::logging::DeferredChild other =
      logger.child().addText("request", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX").build();
  sink.release();
  logger.flush();
  EXPECT_EQ(sink.lines(),
            (std::vector<std::string>{
                "{\"level\":\"info\",\"message\":\"held\"}\n",
                R"({"level":"info","request":"r-1","worker":2,"status":200,"message":"served"})"
                "\n",
                R"({"level":"warn","request":"r-1","worker":2,"step":"two","message":"slow"})"
                "\n",
                R"({"level":"info","request":"r-1","worker":2,"message":"copied"})"
                "\n",
            }));
}

// Events below the level record nothing.
TEST(DeferredLoggerTest, BelowTheLevelIsAbsent) {
  CaptureWriter sink;
  const DeferredLogger logger(EventLogger(&sink, LogLevel::kWarn));
  DeferredEvent e = logger.beginEvent(LogLevel::kInfo);
  EXPECT_FALSE(e);
  e.addInt("x", 1).finish("no");
  logger.beginEvent(LogLevel::kError).finish("yes");
  logger.flush();
  EXPECT_EQ(sink.lines, std::vector<std::string>{"{\"level\":\"error\",\"message\":\"yes\"}\n"});
}

std::vector<std::string> programLines(const std::vector<std::string>& args, int& status) {
  // In the sanitizer build: a child made by fork() holds memory of the parent's threads, which
  // are not there to be scanned, so a leak check at the child's exit would report it.
  const char* sanitizer = getenv("ASAN_OPTIONS");
  const std::string options =
      std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
  const auto r = testing_support::runProgram(HELLO_DEFERRED_PROGRAM, args,
                                             {.env = {{"ASAN_OPTIONS", options}}});
  status = r.exit_status;
  return testing_support::splitLines(r.out);
}

// exit() from main drains every ring; a line logged afterwards, from a static destructor, is
// written directly, last.
TEST(DeferredAtExitTest, ExitFromMainWritesEveryLine) {
  for (const std::string mode : {"exit", "static"}) {
    int status = -1;
    std::vector<std::string> lines = programLines({"p", mode, "20000"}, status);
    ASSERT_EQ(status, 0) << mode;
    ASSERT_EQ(lines.size(), 20001U) << mode;
    EXPECT_EQ(lines.back(), R"({"level":"info","message":"after the drain"})") << mode;
    lines.pop_back();
    EXPECT_EQ(countInOrder(lines, 1), std::vector<int>{20000}) << mode;
  }
}

// exit() from another thread while four threads log: each thread's lines logged before it are
// there, whole, once each and in order.
TEST(DeferredAtExitTest, ExitFromAnotherThread) {
  int status = -1;
  const std::vector<std::string> lines = programLines({"p", "exit-thread", "3000"}, status);
  ASSERT_EQ(status, 0);
  std::vector<std::set<int>> seen(4);
  std::vector<int> last(4, -1);
  for (const std::string& l : lines) {
    const auto [t, i] = threadAndIndex(l);
    ASSERT_TRUE(t >= 0 && t < 4) << l;
    EXPECT_GT(i, last[static_cast<std::size_t>(t)]) << l;
    last[static_cast<std::size_t>(t)] = i;
    EXPECT_TRUE(seen[static_cast<std::size_t>(t)].insert(i).second) << l;
  }
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 3000; ++i) {
      ASSERT_TRUE(seen[static_cast<std::size_t>(t)].contains(i)) << t << " " << i;
    }
  }
}

// A child made by fork() while threads log writes its own lines directly, once each, even though
// it ends with _exit(); the parent's lines are all there once.
TEST(DeferredForkTest, ChildWritesDirectly) {
  int status = -1;
  const std::vector<std::string> lines = programLines({"p", "fork", "20000"}, status);
  ASSERT_EQ(status, 0);
  std::vector<std::string> parent;
  std::vector<std::string> child;
  for (const std::string& l : lines) (threadAndIndex(l).first == 9 ? child : parent).push_back(l);
  EXPECT_EQ(child, (std::vector<std::string>{R"({"level":"info","t":9,"i":0,"message":"line"})",
                                             R"({"level":"info","t":9,"i":1,"message":"line"})",
                                             R"({"level":"info","t":9,"i":2,"message":"line"})"}));
  EXPECT_EQ(countInOrder(parent, 2), std::vector<int>(2, 20000));
}

}  // namespace
