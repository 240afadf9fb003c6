// The pieces of a console line: the caller without the working directory, and the test for a
// field value that is shown quoted.
#include "console/internal/parts.h"

#include <string_view>

#include <gtest/gtest.h>

namespace {

// The working directory is removed only at a path boundary.
TEST(TrimCallerTest, RemovesTheWorkingDirectoryOnlyAtABoundary) {
  using hello::console::internal::trimCaller;
  EXPECT_EQ(trimCaller("/tmp/a/b.cpp:5", "/tmp/a"), "b.cpp:5");
  EXPECT_EQ(trimCaller("/tmp/ab/c.cpp:5", "/tmp/a"), "tmp/ab/c.cpp:5");
  EXPECT_EQ(trimCaller("/tmp/a", "/tmp/a"), "");
  EXPECT_EQ(trimCaller("/x/y.cpp:1", "/"), "x/y.cpp:1");
  EXPECT_EQ(trimCaller("rel/y.cpp:1", "/tmp/a"), "rel/y.cpp:1");
  EXPECT_EQ(trimCaller("/tmp/a/b.cpp:5", ""), "/tmp/a/b.cpp:5");  // No directory: no removal.
}

TEST(NeedsQuotingTest, MatchesTheQuotedFormOfPlainTexts) {
  EXPECT_FALSE(hello::console::internal::needsQuoting(""));
  EXPECT_FALSE(hello::console::internal::needsQuoting("a-Z_0.9/:=!~"));
  for (const std::string_view text : {" ", "\t", "\x7F", "\"", "\\", "\xC3\xA9", "a b"}) {
    EXPECT_TRUE(hello::console::internal::needsQuoting(text)) << text;
  }
}

}  // namespace
