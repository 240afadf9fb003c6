// tests/rotation_line.h: the numbered lines the rotation crash program writes and its test reads
// back, of varied lengths so that the files fill at varied places.
#ifndef HELLO_TESTS_ROTATION_LINE_H_
#define HELLO_TESTS_ROTATION_LINE_H_

#include <string>

namespace testing_support {

// Line `i`, with its line feed.
inline std::string rotationLine(int i) {
  return R"({"i":)" + std::to_string(i) + R"(,"pad":")" +
         std::string(static_cast<std::size_t>(i % 37), 'x') + "\"}\n";
}

}  // namespace testing_support

#endif  // HELLO_TESTS_ROTATION_LINE_H_
