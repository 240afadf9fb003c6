// The buffering writers as a program meets them at its end. Each mode logs through one writer to
// standard output and returns from main (or calls exit) without flushing; writers_test checks
// that every line arrived.
//   writers_program buffered N        N info lines through a buffered writer, then return
//   writers_program buffered-exit N   the same, ending with exit(0) from a function
//   writers_program background N      N lines through a background writer from 4 threads
//   writers_program drop N            N lines into a background queue of 256 bytes that drops
//   writers_program fork              a background writer used in a child made by fork()
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <hello/logging/background_writer.h>
#include <hello/logging/buffered_writer.h>
#include <hello/logging/event.h>

namespace {

using hello::logging::LogLevel;

hello::logging::FdWriter out(STDOUT_FILENO);

void logLines(const hello::logging::EventLogger& logger, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    logger.beginEvent(LogLevel::kInfo).addInt("i", i).finish("line");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const int n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (mode == "buffered" || mode == "buffered-exit") {
    static hello::logging::BufferedWriter buffered(&out);
    logLines(hello::logging::EventLogger(&buffered), 0, n);
    if (mode == "buffered-exit") std::exit(0);
    return 0;
  }
  if (mode == "background") {
    static hello::logging::BackgroundWriter background(&out, {.capacity = 4096});
    const hello::logging::EventLogger logger(&background);
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { logLines(logger, t * n, n); });
    for (std::thread& t : threads) t.join();
    return 0;
  }
  if (mode == "drop") {
    // The writer's thread is held up by a lock on the destination, so the queue fills.
    static hello::logging::BackgroundWriter background(&out,
                                                       {.capacity = 256, .drop_when_full = true});
    logLines(hello::logging::EventLogger(&background), 0, n);
    return 0;
  }
  if (mode == "fork") {
    static hello::logging::BackgroundWriter background(&out);
    const hello::logging::EventLogger logger(&background);
    logger.beginEvent(LogLevel::kInfo).finish("parent before");
    background.flush();
    const pid_t child = fork();
    if (child == 0) {
      logger.beginEvent(LogLevel::kInfo).finish("child");
      std::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    logger.beginEvent(LogLevel::kInfo).finish("parent after");
    return 0;
  }
  return 2;
}
