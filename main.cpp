// hello: sets up its log output, reads its command line, reports its build identity, greets, and
// shows the effect of the level threshold with two messages. Everything it reports is a log line on
// standard error; standard output is only tested for being a terminal.
#include <signal.h>

#include <span>
#include <string_view>
#include <vector>

#include <hello/build_info.h>
#include <hello/cmdline/options.h>
#include <hello/logging/event.h>
#include <hello/logging/terminal.h>

namespace hello {
namespace {

using logging::LogLevel;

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
  logging::selectOutput();  // Console lines when standard output is a terminal.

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
