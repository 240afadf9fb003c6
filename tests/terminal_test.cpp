// The terminal test a program makes at its start: a pipe is no terminal, nor is a descriptor that
// is closed or was never valid.
#include <unistd.h>

#include <gtest/gtest.h>

#include <hello/logging/terminal.h>

namespace {

TEST(TerminalTest, OnlyATerminalAnswersYes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(hello::logging::isTerminal(fds[0]));
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(hello::logging::isTerminal(fds[0]));  // Closed now.
  EXPECT_FALSE(hello::logging::isTerminal(-1));
}

}  // namespace
