/*
 * A descriptor counts as a terminal when its attributes can be read.
 */
#include <termios.h>

#include <hello/logging/terminal.h>

namespace hello::logging {

bool isTerminal(int fd) {
  termios attributes{};
  return tcgetattr(fd, &attributes) == 0;
}

}  // namespace hello::logging
