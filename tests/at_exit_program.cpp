// A library user that logs until the very end: from a static object's destructor, from an atexit
// handler, and from a thread that is still logging while main returns. at_exit_test runs it (under
// AddressSanitizer in the sanitizer build) and checks that every line arrives whole.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <hello/console/renderer.h>
#include <hello/logging/event.h>

namespace {

using hello::logging::LogLevel;

// Console lines on standard error, so that the renderer's scratch is used at exit too.
constinit hello::console::ConsoleRenderer console(&hello::logging::standardError(), false);

struct LogsWhenDestroyed {
  ~LogsWhenDestroyed() {
    hello::logging::defaultLogger().beginEvent(LogLevel::kInfo).finish("static destructor");
    hello::logging::EventLogger(&console).beginEvent(LogLevel::kInfo).finish("console at exit");
    hello::logging::defaultLogger().printDebug("print", 1, "at exit");
  }
};
LogsWhenDestroyed logs_when_destroyed;

void logAtExit() {
  hello::logging::defaultLogger().beginEvent(LogLevel::kWarn).addInt("n", 1).finish("atexit");
}

}  // namespace

int main() {
  std::atexit(&logAtExit);
  static std::atomic<bool> started{false};
  std::thread([] {
    const std::string filler(300, 'x');
    for (long i = 0;; ++i) {
      hello::logging::defaultLogger()
          .beginEvent(LogLevel::kInfo)
          .addInt("i", i)
          .addText("filler", filler)
          .finish("busy");
      started = true;
    }
  }).detach();
  while (!started) std::this_thread::yield();
  hello::logging::defaultLogger().beginEvent(LogLevel::kInfo).finish("main returns");
  return 0;
}
