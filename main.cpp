// hello: sets up its log output, reads its command line, reports its build identity, greets, and
// shows the effect of the level threshold with two messages. Everything it reports is a log line on
// standard error; standard output is only tested for being a terminal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <span>
#include <string_view>
#include <vector>

#include <hello/build_info.h>
#include <hello/cmdline/options.h>
#include <hello/console/renderer.h>
#include <hello/logging/event.h>
#include <hello/logging/terminal.h>
#include <hello/logging/writer.h>

namespace hello {
namespace {

using logging::LogLevel;

// The console form of the default logger's lines, on standard error.
constinit console::ConsoleRenderer standard_error_console(&logging::standardError());

// The first step of the run: if standard output is a terminal, the default logger is replaced by
// a copy that writes coloured console lines to standard error. Standard output is switched to
// blocking mode first when it was inherited non-blocking (the flag belongs to the open file, so
// every process sharing it sees the change).
void selectOutput() {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags != -1 && (flags & O_NONBLOCK) != 0) fcntl(STDOUT_FILENO, F_SETFL, flags & ~O_NONBLOCK);
  if (!logging::isTerminal(STDOUT_FILENO)) return;
  logging::defaultLogger() = logging::defaultLogger().withSink(&standard_error_console);
}

// Logs the build identity record: the four settings as they were stamped, no message.
void identify() {
  logging::defaultLogger()
      .beginEvent(LogLevel::kDebug)
      .addText("version", Version)
      .addText("buildarch", Buildarch)
      .addText("buildtime", Buildtime)
      .addText("builduser", Builduser)
      .finish("");
}

// A reader of standard error that has gone ends the process by the broken-pipe signal, whatever
// action for it the process inherited.
void restoreBrokenPipeSignal() {
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
}

// The run, in order. Returns the exit status, 0; a rejected command line ends the process in the
// parse with status 2, before any log line.
int app(std::span<char* const> argv) {
  selectOutput();  // Console lines when standard output is a terminal.

  cmdline::CommandOptionSet options(argv.empty() ? "" : argv.front());
  const bool& debug = options.defineBoolOption("debug", false, "sets log level to debug");
  const std::vector<std::string_view> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  cmdline::parseArguments(options, args);  // What follows the options is not used.

  identify();
  logging::defaultLogger().printDebug("hello world");

  logging::setLevelThreshold(LogLevel::kInfo);
  if (debug) logging::setLevelThreshold(LogLevel::kDebug);

  logging::defaultLogger()
      .beginEvent(LogLevel::kDebug)
      .finish("This message appears only when log level set to Debug");
  logging::defaultLogger()
      .beginEvent(LogLevel::kInfo)
      .finish("This message appears when log level set to Debug or Info");
  return 0;
}

}  // namespace
}  // namespace hello

int main(int argc, char** argv) {
  hello::restoreBrokenPipeSignal();
  return hello::app(std::span(argv, static_cast<std::size_t>(argc)));
}
