// A sink of one's own on the library's base (SafeSink): lines come with their levels, one write at
// a time; buffered batches keep each line's level, and a tee routes a batch by them; in a child
// made by fork() the state is renewed once, even when a thread of the parent held the lock; a sink
// in static storage leaves its state for the static objects that log after its end.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/buffered_writer.h>
#include <hello/logging/event.h>
#include <hello/logging/sink.h>
#include <hello/logging/tee.h>
#include <hello/text/write.h>

namespace {

using hello::logging::LogBatch;
using hello::logging::LogLevel;
using hello::logging::WriteResult;

struct Recorded {
  LogLevel level;
  std::string line;
  bool operator==(const Recorded&) const = default;
};

// Keeps what it is given. A line "block\n" waits in the write, with the lock held, until
// `release` is set.
class RecordingState final : public hello::logging::SinkState {
 public:
  WriteResult write(const LogBatch& batch) override {
    ++batches;
    for (const hello::logging::LogRecord& r : batch.records) {
      if (r.line == "block\n") {
        blocked = true;
        while (!release) std::this_thread::yield();
      }
      lines.push_back({r.level, std::string(r.line)});
    }
    bytes += batch.bytes;
    return {batch.bytes.size(), {}};
  }
  void renewInChild() override { ++renewals; }

  std::vector<Recorded> lines;
  std::string bytes;
  int batches = 0;
  int renewals = 0;
  std::atomic<bool> blocked{false};
  std::atomic<bool> release{false};
};

class RecordingSink final : public hello::logging::SafeSink {
 public:
  RecordingSink() : SafeSink(std::make_unique<RecordingState>()) {}
  RecordingState& recorded() { return state<RecordingState>(); }
};

TEST(SafeSinkTest, LinesComeWithTheirLevels) {
  RecordingSink sink;
  const hello::logging::EventLogger logger(&sink);
  logger.beginEvent(LogLevel::kInfo).finish("a");
  logger.beginEvent(LogLevel::kError).addInt("n", 1).finish("b");
  logger.beginEvent(LogLevel::kNoLevel).finish("no level");
  EXPECT_EQ(sink.recorded().lines,
            (std::vector<Recorded>{
                {LogLevel::kInfo, "{\"level\":\"info\",\"message\":\"a\"}\n"},
                {LogLevel::kError, "{\"level\":\"error\",\"n\":1,\"message\":\"b\"}\n"},
                {LogLevel::kNoLevel, "{\"message\":\"no level\"}\n"}}));
  EXPECT_EQ(sink.recorded().batches, 3);
}

// A buffered writer hands its lines over as one batch, each line with its level and all of them
// one run of bytes; a tee behind it gives each branch the lines its level lets through.
TEST(SafeSinkTest, BatchesKeepLevelsAndATeeRoutesThem) {
  RecordingSink all;
  RecordingSink warn_and_up;
  hello::logging::TeeSink tee;
  tee.add(&all).add(&warn_and_up, LogLevel::kWarn);
  hello::logging::BufferedWriter buffered(&tee, {.flush_level = LogLevel::kError});
  const hello::logging::EventLogger logger(&buffered);
  logger.beginEvent(LogLevel::kDebug).finish("1");
  logger.beginEvent(LogLevel::kWarn).finish("2");
  logger.beginEvent(LogLevel::kInfo).finish("3");
  EXPECT_EQ(all.recorded().batches, 0);  // All below the flush level, in the buffer.
  logger.beginEvent(LogLevel::kError).finish("4");
  const std::vector<Recorded> lines = {
      {LogLevel::kDebug, "{\"level\":\"debug\",\"message\":\"1\"}\n"},
      {LogLevel::kWarn, "{\"level\":\"warn\",\"message\":\"2\"}\n"},
      {LogLevel::kInfo, "{\"level\":\"info\",\"message\":\"3\"}\n"},
      {LogLevel::kError, "{\"level\":\"error\",\"message\":\"4\"}\n"}};
  EXPECT_EQ(all.recorded().lines, lines);
  EXPECT_EQ(all.recorded().batches, 1);
  EXPECT_EQ(all.recorded().bytes, lines[0].line + lines[1].line + lines[2].line + lines[3].line);
  EXPECT_EQ(warn_and_up.recorded().lines, (std::vector<Recorded>{lines[1], lines[3]}));
}

// A thread holds the sink's lock (its write waits) while the process forks: in the child the
// lock is renewed, the state renews itself once, and writes go on.
TEST(SafeSinkTest, ChildRenewsTheStateOnceWhateverTheParentHeld) {
  RecordingSink sink;
  std::thread holder([&] { static_cast<void>(sink.writeLine(LogLevel::kInfo, "block\n")); });
  while (!sink.recorded().blocked) std::this_thread::yield();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static_cast<void>(sink.writeLine(LogLevel::kWarn, "in the child\n"));
    static_cast<void>(sink.writeLine(LogLevel::kWarn, "again\n"));
    RecordingState& s = sink.recorded();
    const bool ok = s.renewals == 1 && s.lines.size() == 2 && s.lines[0].line == "in the child\n";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  sink.recorded().release = true;
  holder.join();
  EXPECT_EQ(sink.recorded().renewals, 0);
  EXPECT_EQ(sink.recorded().lines, (std::vector<Recorded>{{LogLevel::kInfo, "block\n"}}));
}

// Writes each line to standard error, once a run asks for it.
std::atomic<bool> at_exit_run{false};
class StderrState final : public hello::logging::SinkState {
 public:
  WriteResult write(const LogBatch& batch) override {
    if (at_exit_run) static_cast<void>(hello::text::writeAll(STDERR_FILENO, batch.bytes));
    return {batch.bytes.size(), {}};
  }
  void retire() override {
    if (at_exit_run) static_cast<void>(hello::text::writeAll(STDERR_FILENO, "retired\n"));
  }
};

// Made before the sink, so destroyed after it: it logs through the sink once its end has come.
struct LogsAfterTheSink {
  ~LogsAfterTheSink();
};
LogsAfterTheSink logs_after_the_sink;
hello::logging::SafeSink static_sink(std::make_unique<StderrState>());
LogsAfterTheSink::~LogsAfterTheSink() {
  hello::logging::EventLogger(&static_sink).beginEvent(LogLevel::kInfo).finish("after its end");
}

TEST(SafeSinkTest, StaticSinkLeavesItsStateForLaterLines) {
  EXPECT_EXIT(
      {
        at_exit_run = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^retired\n\\{\"level\":\"info\",\"message\":\"after its end\"\\}\n$");
}

}  // namespace
