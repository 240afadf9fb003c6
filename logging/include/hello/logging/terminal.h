// hello/logging/terminal.h: the terminal test a program makes once, at its start, to choose
// between console lines and JSON lines.
#ifndef HELLO_LOGGING_TERMINAL_H_
#define HELLO_LOGGING_TERMINAL_H_

namespace hello::logging {

// True exactly when the system reads terminal attributes for `fd` (tcgetattr); any failure means
// no.
[[nodiscard]] bool isTerminal(int fd);

}  // namespace hello::logging

#endif  // HELLO_LOGGING_TERMINAL_H_
