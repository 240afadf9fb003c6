// The writers that hold lines back: the buffered writer's flush rules, the background writer's
// queue, and both at the end of a process (a subprocess) and in many threads.
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/background_writer.h>
#include <hello/logging/buffered_writer.h>
#include <hello/logging/event.h>

#include "process.h"

namespace {

using hello::logging::LogLevel;

// Keeps every batch it is given. With `hold`, each write waits until release().
class BatchWriter final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult write(std::string_view bytes) override {
    std::unique_lock lock(mutex);
    entered = true;
    released.notify_all();
    released.wait(lock, [this] { return !hold; });
    batches.emplace_back(bytes);
    return {bytes.size(), {}};
  }
  void release() {
    {
      const std::lock_guard lock(mutex);
      hold = false;
    }
    released.notify_all();
  }
  std::vector<std::string> snapshot() {
    const std::lock_guard lock(mutex);
    return batches;
  }
  std::mutex mutex;
  std::condition_variable released;
  // Returns once a write is waiting in a hold.
  void awaitHeldWrite() {
    std::unique_lock lock(mutex);
    released.wait(lock, [this] { return entered; });
  }
  bool hold = false;
  bool entered = false;
  std::vector<std::string> batches;
};

std::string lineOf(char c, std::size_t length) { return std::string(length - 1, c) + "\n"; }

TEST(BufferedWriterTest, FlushRules) {
  BatchWriter out;
  hello::logging::BufferedWriter buffered(&out, {.capacity = 100, .flush_level = LogLevel::kError});
  const std::string a = lineOf('a', 40);
  const std::string b = lineOf('b', 40);
  const std::string c = lineOf('c', 40);
  EXPECT_FALSE(buffered.writeLine(LogLevel::kInfo, a).error);
  EXPECT_FALSE(buffered.writeLine(LogLevel::kWarn, b).error);
  EXPECT_TRUE(out.snapshot().empty());     // Below the flush level, and room left.
  buffered.writeLine(LogLevel::kInfo, c);  // No room: what was buffered goes first.
  EXPECT_EQ(out.snapshot(), std::vector<std::string>{a + b});
  buffered.writeLine(LogLevel::kError, a);  // At the flush level: out with it.
  EXPECT_EQ(out.snapshot(), (std::vector<std::string>{a + b, c + a}));
  const std::string huge = lineOf('h', 150);
  buffered.writeLine(LogLevel::kInfo, b);
  buffered.writeLine(LogLevel::kInfo, huge);  // Larger than the buffer: straight after it.
  EXPECT_EQ(out.snapshot(), (std::vector<std::string>{a + b, c + a, b, huge}));
  buffered.writeLine(LogLevel::kDebug, c);
  EXPECT_FALSE(buffered.flush().error);
  EXPECT_EQ(out.snapshot().back(), c);
}

TEST(BackgroundWriterTest, DropsWhenFullAndSaysHowMany) {
  BatchWriter out;
  out.hold = true;  // The writer's thread is stuck on its first batch.
  hello::logging::BackgroundWriter background(&out, {.capacity = 100, .drop_when_full = true});
  const std::string line = lineOf('x', 40);
  background.writeLine(LogLevel::kInfo, line);
  out.awaitHeldWrite();  // The thread holds the first line, so the queue is empty again.
  for (int i = 0; i < 5; ++i) background.writeLine(LogLevel::kInfo, line);  // Two fit.
  EXPECT_EQ(background.droppedLines(), 3U);
  out.release();
  background.flush();
  const std::vector<std::string> batches = out.snapshot();
  std::string all;
  for (const std::string& b : batches) all += b;
  EXPECT_EQ(all.substr(0, 3 * line.size()), line + line + line);
  EXPECT_TRUE(std::regex_match(all.substr(3 * line.size()),
                               std::regex(R"(\{"level":"warn","dropped":3,"time":"[^"]+",)"
                                          R"("message":"log lines dropped"\}\n)")))
      << all;
}

TEST(BackgroundWriterTest, LinesFromManyThreadsArriveWholeAndFlushWaits) {
  BatchWriter out;
  hello::logging::BackgroundWriter background(&out, {.capacity = 4096});
  const hello::logging::EventLogger logger(&background);
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        logger.beginEvent(LogLevel::kInfo).addInt("t", t).addInt("i", i).finish("m");
      }
    });
  }
  for (std::thread& t : threads) t.join();
  background.writeLine(LogLevel::kInfo, lineOf('L', 10000));  // Larger than the queue.
  background.flush();
  std::string all;
  for (const std::string& b : out.snapshot()) all += b;
  std::istringstream in(all);
  std::vector<int> next(4, 0);
  int count = 0;
  const std::regex form(R"(\{"level":"info","t":(\d),"i":(\d+),"message":"m"\})");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (l == std::string(9999, 'L')) continue;
    ASSERT_TRUE(std::regex_match(l, m, form)) << l;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[static_cast<std::size_t>(t)]++);  // In order per thread.
    ++count;
  }
  EXPECT_EQ(count, 20000);
  EXPECT_TRUE(all.ends_with(lineOf('L', 10000)));
}

// The number of a line `{"level":"info","i":N,"message":"line"}`, or -1 for any other line.
int lineNumber(const std::string& l) {
  constexpr std::string_view kHead = R"({"level":"info","i":)";
  constexpr std::string_view kTail = R"(,"message":"line"})";
  if (!l.starts_with(kHead) || !l.ends_with(kTail)) return -1;
  const std::string digits = l.substr(kHead.size(), l.size() - kHead.size() - kTail.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

std::vector<std::string> lines(const std::string& text) {
  return testing_support::splitLines(text);
}

// Every line reaches standard output though the program never flushes.
TEST(WritersAtExitTest, NoLineLostAtTheEnd) {
  for (const std::string mode : {"buffered", "buffered-exit"}) {
    const auto r = testing_support::runProgram(HELLO_WRITERS_PROGRAM, {"p", mode, "3000"});
    ASSERT_EQ(r.exit_status, 0) << mode;
    const std::vector<std::string> got = lines(r.out);
    ASSERT_EQ(got.size(), 3000U) << mode;
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(lineNumber(got[i]), static_cast<int>(i));
  }
  const auto r = testing_support::runProgram(HELLO_WRITERS_PROGRAM, {"p", "background", "2000"});
  ASSERT_EQ(r.exit_status, 0);
  std::set<int> seen;
  for (const std::string& l : lines(r.out)) {
    const int i = lineNumber(l);
    ASSERT_GE(i, 0) << l;
    seen.insert(i);
  }
  EXPECT_EQ(seen.size(), 8000U);
}

TEST(WritersAtExitTest, DroppedLinesAreCountedNeverTorn) {
  const auto r = testing_support::runProgram(HELLO_WRITERS_PROGRAM, {"p", "drop", "20000"});
  ASSERT_EQ(r.exit_status, 0);
  long written = 0;
  long dropped = 0;
  const std::regex report(R"(\{"level":"warn","dropped":(\d+),"time":"[^"]+",)"
                          R"("message":"log lines dropped"\})");
  for (const std::string& l : lines(r.out)) {
    std::smatch m;
    if (lineNumber(l) >= 0) {
      ++written;
    } else if (std::regex_match(l, m, report)) {
      dropped += std::stol(m[1]);
    } else {
      FAIL() << l;
    }
  }
  EXPECT_EQ(written + dropped, 20000);
}

TEST(WritersAtExitTest, ForkChildWritesDirectly) {
  const auto r = testing_support::runProgram(HELLO_WRITERS_PROGRAM, {"p", "fork"});
  ASSERT_EQ(r.exit_status, 0);
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{R"({"level":"info","message":"parent before"})",
                                      R"({"level":"info","message":"child"})",
                                      R"({"level":"info","message":"parent after"})"}));
}

// A static object made before a writer in static storage is destroyed after it, and may still log
// through it (the sanitizer build runs the same test).
TEST(WritersAtExitTest, StaticWritersOutliveTheStaticObjectsMadeBeforeThem) {
  for (const std::string kind : {"buffered", "background", "file", "tee"}) {
    const auto r = testing_support::runProgram(HELLO_WRITERS_PROGRAM, {"p", "static", kind});
    EXPECT_EQ(r.exit_status, 0) << kind;
    EXPECT_EQ(r.out, R"({"level":"info","message":"from main"})"
                     "\n"
                     R"({"level":"info","message":"from a destructor"})"
                     "\n")
        << kind;
    EXPECT_EQ(r.err, "") << kind;
  }
}

// exit() while other threads log through a static buffered writer: every line that arrives is
// whole, and the lines of each thread arrive in order, without a gap, up to where the end of the
// process cut them off.
TEST(WritersAtExitTest, ExitWhileThreadsLogThroughAStaticBufferedWriter) {
  const auto r =
      testing_support::runProgram(HELLO_WRITERS_PROGRAM, {"p", "exit-while-logging", "200"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::regex form(R"(\{"level":"info","t":(\d),"i":(\d+),"message":"line"\})");
  std::vector<int> next(4, 0);
  for (const std::string& l : lines(r.out)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, form)) << l;
    int& expected = next.at(std::stoul(m[1]));
    ASSERT_EQ(std::stoi(m[2]), expected) << l;
    ++expected;
  }
  for (const int n : next) EXPECT_GT(n, 200);
}

}  // namespace
