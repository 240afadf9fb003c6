// Every writer in a process that calls fork() while its threads log: each child ends, and every
// line of parent and child is whole and written once (fork_program makes the processes).
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "scratch.h"

namespace {

const std::vector<std::string> kWriters = {"stderr", "file", "buffered", "background"};

struct ForkRun {
  testing_support::RunResult result;
  std::vector<std::string> lines;  // Of OUT.
};

ForkRun runForkProgram(const std::string& mode, const std::string& writer) {
  const testing_support::ScratchDirectory dir;
  const std::string out = dir.path() + "/out.jsonl";
  ForkRun run;
  // In the sanitizer build: a child made by fork() holds memory of the parent's threads, which
  // are not there to be scanned, so a leak check at the child's exit would report it.
  const char* sanitizer = getenv("ASAN_OPTIONS");
  const std::string options =
      std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
  run.result = testing_support::runProgram(HELLO_FORK_PROGRAM, {"fork_program", mode, writer, out},
                                           {.env = {{"ASAN_OPTIONS", options}}});
  run.lines = testing_support::splitLines(testing_support::readFileAt(out));
  return run;
}

TEST(ForkTest, ChildrenMadeWhileThreadsLogEndAndWriteEachLineOnce) {
  const std::regex parent(
      R"(\{"level":"info","t":(\d),"i":(\d+),"time":"[^"]+","message":"parent"\})");
  const std::regex child(
      R"(\{"level":"info","child":(\d+),"i":(\d),"time":"[^"]+","message":"child"\})");
  for (const std::string& writer : kWriters) {
    SCOPED_TRACE(writer);
    const ForkRun run = runForkProgram("threads", writer);
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err << run.result.out;
    std::vector<long> next_of_thread(4, 0);
    std::map<int, int> next_of_child;
    for (const std::string& line : run.lines) {
      std::smatch m;
      if (std::regex_match(line, m, parent)) {
        long& next = next_of_thread.at(std::stoul(m[1]));
        ASSERT_EQ(std::stol(m[2]), next) << "a line of thread " << m[1] << " lost or repeated";
        ++next;
      } else if (std::regex_match(line, m, child)) {
        int& next = next_of_child[std::stoi(m[1])];
        ASSERT_EQ(std::stoi(m[2]), next) << "a line of child " << m[1] << " lost or repeated";
        ++next;
      } else {
        FAIL() << "not a whole line: " << line.substr(0, 200);
      }
    }
    for (const long n : next_of_thread) EXPECT_GT(n, 0);
    std::map<int, int> expected;
    for (int c = 0; c < 20; c += 2) expected[c] = 10;
    EXPECT_EQ(next_of_child, expected);
  }
}

// A thread of the parent is inside the writer, holding its lock, when the child is made.
TEST(ForkTest, ChildWritesThoughTheParentHeldTheWritersLock) {
  const std::vector<std::string> child_lines = {
      R"({"level":"info","i":0,"message":"child"})",
      R"({"level":"info","i":1,"message":"child"})",
      R"({"level":"info","i":2,"message":"child"})",
  };
  for (const std::string& writer : kWriters) {
    SCOPED_TRACE(writer);
    const ForkRun run = runForkProgram("held", writer);
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err << run.result.out;
    std::vector<std::string> expected = child_lines;
    if (writer == "buffered") {  // The parent's own lines, once it is let go.
      expected.emplace_back(R"({"level":"info","message":"parent, held back"})");
      expected.emplace_back(R"({"level":"warn","message":"parent, flushing"})");
    }
    EXPECT_EQ(run.lines, expected);
  }
}

// The lines held back at the fork are the parent's: `if (fork()) exit(0);` writes each once.
TEST(ForkTest, DaemonStartWritesHeldLinesOnce) {
  for (const std::string writer : {"buffered", "background"}) {
    SCOPED_TRACE(writer);
    ForkRun run = runForkProgram("daemon", writer);
    ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
    std::sort(run.lines.begin(), run.lines.end());
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             R"({"level":"info","i":0,"message":"start"})",
                             R"({"level":"info","i":1,"message":"start"})",
                             R"({"level":"info","i":2,"message":"start"})",
                             R"({"level":"info","i":3,"message":"start"})",
                             R"({"level":"info","i":4,"message":"start"})",
                             R"({"level":"info","message":"daemon"})",
                         }));
  }
}

}  // namespace
