// hello/logging/terminal.h: the terminal test, and the choice between console lines and JSON
// lines that a program makes once, at its start.
#ifndef HELLO_LOGGING_TERMINAL_H_
#define HELLO_LOGGING_TERMINAL_H_

namespace hello::logging {

// True exactly when the system reads terminal attributes for `fd` (tcgetattr); any failure means
// no.
[[nodiscard]] bool isTerminal(int fd);

// The first step of hello's run: if standard output is a terminal, the default logger is replaced
// by a copy that writes coloured console lines to standard error. Standard output is switched to
// blocking mode first when it was inherited non-blocking (the flag belongs to the open file, so
// every process sharing it sees the change). Call it before any event is begun.
void selectOutput();

// The choice for other programs: if `fd`, where the default logger's lines go (standard error
// unless told otherwise), is a terminal, the default logger writes console lines there, coloured
// unless NO_COLOR is set to a non-empty value, reading times with a fraction of a second. Returns
// whether it did. Call it before any event is begun.
bool useConsoleAtTerminal(int fd = 2);

}  // namespace hello::logging

#endif  // HELLO_LOGGING_TERMINAL_H_
