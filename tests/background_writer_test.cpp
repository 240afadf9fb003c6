// The background writer's queue: lines dropped when it is full and counted, and lines from many
// threads written whole, in order per thread, before flush() returns.
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/background_writer.h>
#include <hello/logging/event.h>

#include "batch_writer.h"

namespace {

using hello::logging::LogLevel;
using testing_support::BatchWriter;
using testing_support::lineOf;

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

// flush() returns once the lines are written, and the destination has been flushed after them.
TEST(BackgroundWriterTest, FlushReachesTheDestinationAfterTheLines) {
  BatchWriter destination;
  hello::logging::BackgroundWriter background(&destination);
  const std::string line = testing_support::lineOf('b', 10);
  ASSERT_FALSE(background.writeLine(LogLevel::kInfo, line).error);
  EXPECT_FALSE(background.flush().error);
  const std::vector<std::string> batches = destination.snapshot();
  std::string written;
  for (const std::string& b : batches) written += b;
  EXPECT_EQ(written, line);
  EXPECT_EQ(destination.flushed_after, std::vector<std::size_t>{batches.size()});
}

}  // namespace
