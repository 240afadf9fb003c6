#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

namespace {

// Logging goes on until the process ends: lines from a static destructor and an atexit handler
// are written, a thread still logging gets each line out whole or not at all, and nothing touches
// freed memory (the sanitizer build runs the same test).
TEST(AtExitTest, LinesFromTheEndOfTheProcessAreWrittenWhole) {
  for (const testing_support::Stream err :
       {testing_support::Stream::kPipe, testing_support::Stream::kFile}) {
    const testing_support::RunResult r =
        testing_support::runProgram(HELLO_AT_EXIT_PROGRAM, {"p"}, {.out = {}, .err = err});
    ASSERT_EQ(r.exit_status, 0) << r.err.substr(0, 2000);
    ASSERT_FALSE(r.err.empty());
    ASSERT_EQ(r.err.back(), '\n');
    const std::regex time(R"("time":"[^"]+")");
    const std::regex busy(
        R"(\{"level":"info","i":\d+,"filler":"x{300}","time":"T","message":"busy"\})");
    std::vector<std::string> others;
    for (const std::string& line : testing_support::splitLines(r.err)) {
      const std::string plain = std::regex_replace(line, time, R"("time":"T")");
      if (std::regex_match(plain, busy)) continue;
      others.push_back(plain);
    }
    EXPECT_EQ(others, (std::vector<std::string>{
                          R"({"level":"info","time":"T","message":"main returns"})",
                          R"({"level":"warn","n":1,"time":"T","message":"atexit"})",
                          R"({"level":"info","time":"T","message":"static destructor"})",
                          "<nil> INF console at exit",
                          R"({"level":"debug","time":"T","message":"print1at exit"})",
                      }));
  }
}

}  // namespace
