#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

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

bool useConsoleAtTerminal(int fd) {
  if (!isTerminal(fd)) return false;
  const char* no_color = std::getenv("NO_COLOR");
  const ConsoleOptions options{.color = no_color == nullptr || *no_color == '\0',
                               .read_fractions = true};
  // Made once and never destroyed, so lines logged at exit still find them.
  Writer* destination = fd == STDERR_FILENO
                            ? static_cast<Writer*>(&standardError())
                            : new FdWriter(fd);  // NOLINT(cppcoreguidelines-owning-memory)
  auto* console =
      new ConsoleRenderer(destination, options);  // NOLINT(cppcoreguidelines-owning-memory)
  defaultLogger() = defaultLogger().withSink(console);
  return true;
}

}  // namespace hello::logging
