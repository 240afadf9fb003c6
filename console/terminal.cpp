/*
 * Puts a console renderer in front of a descriptor that is a terminal and makes it the default
 * logger's sink, with colour decided by the environment.
 */
#include <unistd.h>

#include <cstdlib>

#include <hello/console/renderer.h>
#include <hello/console/terminal.h>
#include <hello/logging/event.h>
#include <hello/logging/terminal.h>
#include <hello/logging/writer.h>

namespace hello::console {

bool useConsoleAtTerminal(int fd) {
  // Returns before anything is allocated or changed, so the default logger keeps its sink.
  if (!logging::isTerminal(fd)) return false;
  const char* no_color = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset: "NO_COLOR=" keeps colour, while any other value, even "0",
  // turns it off.
  const ConsoleOptions options{.color = no_color == nullptr || *no_color == '\0',
                               .read_fractions = true};
  // Made once and never destroyed, so lines logged at exit still find them.
  logging::ByteSink* destination =
      fd == STDERR_FILENO ? static_cast<logging::ByteSink*>(&logging::standardError())
                          : new logging::FdWriter(fd);  // NOLINT(cppcoreguidelines-owning-memory)
  auto* console =
      new ConsoleRenderer(destination, options);  // NOLINT(cppcoreguidelines-owning-memory)
  logging::defaultLogger() = logging::defaultLogger().withSink(console);
  return true;
}

}  // namespace hello::console
