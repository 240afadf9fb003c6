// The buffered writer's flush rules: when the lines it holds go out, and in which batches.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/buffered_writer.h>

#include "batch_writer.h"

namespace {

using hello::logging::LogLevel;
using testing_support::BatchWriter;
using testing_support::lineOf;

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

// flush() writes out the buffer, then flushes the destination, and reports the destination's error.
TEST(BufferedWriterTest, FlushReachesTheDestinationAfterTheLines) {
  BatchWriter destination;
  hello::logging::BufferedWriter buffered(&destination);
  const std::string line = lineOf('a', 10);
  ASSERT_FALSE(buffered.writeLine(LogLevel::kInfo, line).error);
  ASSERT_FALSE(buffered.writeLine(LogLevel::kInfo, line).error);
  EXPECT_FALSE(buffered.flush().error);
  EXPECT_EQ(destination.snapshot(), std::vector<std::string>{line + line});
  EXPECT_EQ(destination.flushed_after, std::vector<std::size_t>{1});
  destination.flush_error = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(buffered.flush().error, std::errc::io_error);
}

}  // namespace
