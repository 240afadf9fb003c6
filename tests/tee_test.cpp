// The tee: each branch gets the lines its minimum level lets through, every branch is written
// even after one fails, and the first error is the one reported.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/event.h>
#include <hello/logging/tee.h>

#include "batch_writer.h"
#include "capture.h"

namespace {

using hello::logging::LogLevel;
using testing_support::CaptureWriter;

TEST(TeeTest, EachSinkByItsLevelAndTheFirstError) {
  CaptureWriter all;
  CaptureWriter warnings;
  CaptureWriter failing;
  failing.fail = true;
  hello::logging::TeeSink tee;
  tee.add(&failing, LogLevel::kError).add(&all).add(&warnings, LogLevel::kWarn);
  const hello::logging::EventLogger logger = hello::logging::EventLogger().withSink(&tee);
  testing_support::StderrCapture stderr_capture;
  logger.beginEvent(LogLevel::kInfo).finish("i");
  logger.beginEvent(LogLevel::kError).finish("e");
  logger.withLevel(LogLevel::kError).beginEvent(LogLevel::kWarn).finish("not written");
  EXPECT_EQ(all.lines, (std::vector<std::string>{R"({"level":"info","message":"i"})"
                                                 "\n",
                                                 R"({"level":"error","message":"e"})"
                                                 "\n"}));
  EXPECT_EQ(warnings.lines, std::vector<std::string>{R"({"level":"error","message":"e"})"
                                                     "\n"});
  EXPECT_EQ(stderr_capture.text(), "logging: could not write event: No space left on device\n");
}

// A flush reaches every branch, even after one has failed, and a null branch is none at all.
TEST(TeeTest, FlushesEveryBranchAndReturnsTheFirstError) {
  testing_support::BatchWriter failing;
  testing_support::BatchWriter good;
  failing.flush_error = std::make_error_code(std::errc::io_error);
  hello::logging::TeeSink tee;
  tee.add(nullptr).add(&failing).add(&good);
  EXPECT_EQ(tee.flush().error, std::errc::io_error);
  EXPECT_EQ(failing.flushed_after, std::vector<std::size_t>{0});
  EXPECT_EQ(good.flushed_after, std::vector<std::size_t>{0});
  EXPECT_EQ(tee.writeLine(LogLevel::kInfo, "x\n").count, 2U);
  EXPECT_EQ(good.snapshot(), std::vector<std::string>{"x\n"});
}

}  // namespace
