// Child loggers: the members bound to them, written right after the level of every event, and
// added to by a child of a child.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <hello/logging/event.h>

#include "logged_line.h"

namespace {

using hello::logging::LogLevel;

struct ChildLoggerTest : testing_support::LoggedLineTest {};

TEST_F(ChildLoggerTest, BoundMembersComeRightAfterTheLevel) {
  const hello::logging::ChildLogger request =
      logger.child().addText("request_id", "r\"1").addInt("worker", 2).build();
  request.beginEvent(LogLevel::kInfo).addText("path", "/").finish("served");
  EXPECT_EQ(line(),
            R"({"level":"info","request_id":"r\"1","worker":2,"path":"/","message":"served"})"
            "\n");
  // A child of a child adds to its parent's members; a name bound twice is written twice.
  const hello::logging::ChildLogger inner = request.child().addInt("worker", 3).build();
  inner.beginEvent(LogLevel::kNoLevel).finish("");
  EXPECT_EQ(line(), R"({"request_id":"r\"1","worker":2,"worker":3})"
                    "\n");
  // Copies and moves keep their own bytes.
  hello::logging::ChildLogger copy = inner;
  const hello::logging::ChildLogger moved = std::move(copy);
  moved.beginEvent(LogLevel::kWarn).finish("m");
  EXPECT_EQ(line(), R"({"level":"warn","request_id":"r\"1","worker":2,"worker":3,"message":"m"})"
                    "\n");
  // An empty child is its parent.
  logger.child().build().beginEvent(LogLevel::kInfo).finish("x");
  EXPECT_EQ(line(), R"({"level":"info","message":"x"})"
                    "\n");
}

}  // namespace
