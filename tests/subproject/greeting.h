// A shared library of the parent's own that logs through hello's static logging library.
#ifndef HELLO_TESTS_SUBPROJECT_GREETING_H_
#define HELLO_TESTS_SUBPROJECT_GREETING_H_

#include <string_view>

namespace parent {

// Logs one info event that greets `name`, with the default logger.
void greet(std::string_view name);

}  // namespace parent

#endif  // HELLO_TESTS_SUBPROJECT_GREETING_H_
