#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <hello/logging/console.h>
#include <hello/logging/event.h>
#include <hello/logging/terminal.h>

namespace hello::logging {
namespace {

constinit ConsoleRenderer standard_error_console(&internal::standard_error_writer);

}  // namespace

bool isTerminal(int fd) {
  termios attributes{};
  return tcgetattr(fd, &attributes) == 0;
}

void selectOutput() {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags != -1 && (flags & O_NONBLOCK) != 0) fcntl(STDOUT_FILENO, F_SETFL, flags & ~O_NONBLOCK);
  if (!isTerminal(STDOUT_FILENO)) return;
  defaultLogger() = defaultLogger().withSink(&standard_error_console);
}

}  // namespace hello::logging
