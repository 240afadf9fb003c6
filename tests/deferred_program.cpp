// The deferred logger as a program meets it at its end, and under fork(). Each mode logs lines
// {"level":"info","t":T,"i":I,"message":"line"} to standard output; deferred_logger_test checks
// what arrived.
//   deferred_program exit N        main logs N lines and calls exit(0) without a flush; a static
//                                  object made first logs "after the drain" from its destructor
//   deferred_program exit-thread N 4 threads log for ever; another thread calls exit(0) once each
//                                  has logged N lines
//   deferred_program fork N        2 threads log N lines each while main forks; the child logs 3
//                                  lines "child" and ends with _exit(0), without a flush
//   deferred_program static N      N lines through a logger in static storage, then a return from
//                                  main; a static object made first logs from its destructor
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include <hello/logging/deferred_logger.h>
#include <hello/logging/event.h>

namespace {

using hello::logging::DeferredLogger;
using hello::logging::LogLevel;

hello::logging::FdWriter out(STDOUT_FILENO);

void logLines(const DeferredLogger& logger, int t, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    logger.beginEvent(LogLevel::kInfo).addInt("t", t).addInt("i", i).finish("line");
  }
}

// Made before main, so destroyed after any logger made later.
struct LogsWhenDestroyed {
  LogsWhenDestroyed() = default;
  LogsWhenDestroyed(const LogsWhenDestroyed&) = delete;
  LogsWhenDestroyed& operator=(const LogsWhenDestroyed&) = delete;
  ~LogsWhenDestroyed() {
    if (logger != nullptr) logger->beginEvent(LogLevel::kInfo).finish("after the drain");
  }
  const DeferredLogger* logger = nullptr;
};
LogsWhenDestroyed logs_when_destroyed;

[[noreturn]] void exitFromThread(const DeferredLogger& logger, int n) {
  static std::atomic<int> started{0};
  for (int t = 0; t < 4; ++t) {
    std::thread([&logger, n, t] {
      for (int i = 0;; ++i) {
        logger.beginEvent(LogLevel::kInfo).addInt("t", t).addInt("i", i).finish("line");
        if (i == n - 1) started.fetch_add(1);
      }
    }).detach();
  }
  std::thread([] {
    while (started.load() < 4) std::this_thread::yield();
    std::exit(0);
  }).detach();
  while (true) pause();
}

// Makes this thread's scratch for events (events begun and dropped write nothing), so that the
// child made later, which starts with a copy of this thread, allocates nothing to log. glibc's
// allocator is usable in a child of fork(); the sanitizer build's allocator (clang 14) is not when
// another thread was allocating at the fork, and the tests run in that build too.
void warmUp(const DeferredLogger& logger) {
  static_cast<void>(logger.beginEvent(LogLevel::kInfo));
  static_cast<void>(hello::logging::EventLogger(&out).beginEvent(LogLevel::kInfo));
}

int forkWhileLogging(const DeferredLogger& logger, int n) {
  warmUp(logger);
  std::vector<std::thread> threads;
  threads.reserve(2);
  for (int t = 0; t < 2; ++t) threads.emplace_back([&, t] { logLines(logger, t, 0, n); });
  const pid_t child = fork();
  if (child == 0) {
    logLines(logger, 9, 0, 3);
    _exit(0);  // No flush, no exit handlers: the child's lines are written as they are logged.
  }
  int status = 0;
  waitpid(child, &status, 0);
  for (std::thread& t : threads) t.join();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const int n = argc > 2 ? std::atoi(argv[2]) : 0;
  const hello::logging::DeferredLoggerOptions small{.ring_bytes = 4096};
  if (mode == "exit") {
    // On the heap and never destroyed: only the exit drain writes its lines.
    const auto* logger = new DeferredLogger(hello::logging::EventLogger(&out), small);
    logs_when_destroyed.logger = logger;
    logLines(*logger, 0, 0, n);
    std::exit(0);
  }
  if (mode == "exit-thread") {
    static DeferredLogger logger(hello::logging::EventLogger(&out), small);
    exitFromThread(logger, n);
  }
  if (mode == "fork") {
    const DeferredLogger logger(hello::logging::EventLogger(&out), small);
    return forkWhileLogging(logger, n);
  }
  if (mode == "static") {
    static DeferredLogger logger(hello::logging::EventLogger(&out), small);
    logs_when_destroyed.logger = &logger;
    logLines(logger, 0, 0, n);
    return 0;
  }
  return 2;
}
