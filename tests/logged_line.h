// tests/logged_line.h: a fixture for what one event writes: a logger on a capture sink, without a
// timestamp step so that lines are exact, and the one line it wrote, read back as JSON.
#ifndef HELLO_TESTS_LOGGED_LINE_H_
#define HELLO_TESTS_LOGGED_LINE_H_

#include <string>

#include <gtest/gtest.h>

#include <hello/console/json_reader.h>
#include <hello/logging/event.h>

#include "capture.h"

namespace testing_support {

struct LoggedLineTest : ::testing::Test {
  CaptureWriter sink;
  hello::logging::EventLogger logger{&sink};  // No timestamp step: lines are exact.

  // The one line written, which must also read back as one JSON object.
  std::string line() {
    EXPECT_EQ(sink.lines.size(), 1U);
    if (sink.lines.empty()) return "";
    hello::console::JsonDocument doc;
    EXPECT_FALSE(doc.parse(sink.lines.back())) << sink.lines.back();
    std::string l = sink.lines.back();
    sink.lines.clear();
    return l;
  }
};

}  // namespace testing_support

#endif  // HELLO_TESTS_LOGGED_LINE_H_
