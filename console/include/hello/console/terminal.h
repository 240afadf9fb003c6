// hello/console/terminal.h: console lines for the default logger when a person is watching.
#ifndef HELLO_CONSOLE_TERMINAL_H_
#define HELLO_CONSOLE_TERMINAL_H_

namespace hello::console {

// If `fd`, where the default logger's lines go (standard error unless told otherwise), is a
// terminal, the default logger writes console lines there, coloured unless NO_COLOR is set to a
// non-empty value, reading times with a fraction of a second. Returns whether it did. Call it
// before any event is begun.
bool useConsoleAtTerminal(int fd = 2);

}  // namespace hello::console

#endif  // HELLO_CONSOLE_TERMINAL_H_
