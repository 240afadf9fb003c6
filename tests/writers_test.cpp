// The writers at the end of a process: a program of their own (writers_program) logs through a
// buffered, background, file or tee writer and returns, exits, forks, or exits while threads log;
// every line that should arrive does, whole.
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

namespace {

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
