// The buffering writers as a program meets them at its end. Each mode logs through one writer to
// standard output and returns from main (or calls exit) without flushing; writers_test checks
// that every line arrived.
//   writers_program buffered N        N info lines through a buffered writer, then return
//   writers_program buffered-exit N   the same, ending with exit(0) from a function
//   writers_program background N      N lines through a background writer from 4 threads
//   writers_program drop N            N lines into a background queue of 256 bytes that drops
//   writers_program fork              a background writer used in a child made by fork()
//   writers_program static KIND       a static object made before a function-local static writer
//                                     (KIND: buffered, background, file, tee) logs through it from
//                                     its destructor
//   writers_program exit-while-logging N
//                                     4 threads log through a static buffered writer while main
//                                     calls exit() once each has logged N lines
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <hello/logging/background_writer.h>
#include <hello/logging/buffered_writer.h>
#include <hello/logging/event.h>
#include <hello/logging/file_writer.h>
#include <hello/logging/tee.h>

namespace {

using hello::logging::LogLevel;

hello::logging::FdWriter out(STDOUT_FILENO);

void logLines(const hello::logging::EventLogger& logger, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    logger.beginEvent(LogLevel::kInfo).addInt("i", i).finish("line");
  }
}

// Made before main, so destroyed after any function-local static made in main.
struct LogsWhenDestroyed {
  ~LogsWhenDestroyed() {
    if (sink != nullptr) {
      hello::logging::EventLogger(sink).beginEvent(LogLevel::kInfo).finish("from a destructor");
    }
  }
  hello::logging::LogSink* sink = nullptr;
  hello::logging::LogSink* writer = nullptr;
};
LogsWhenDestroyed logs_when_destroyed;

struct WriterLogsWhenDestroyed {
  ~WriterLogsWhenDestroyed() {
    if (writer != nullptr) {
      hello::logging::EventLogger(writer).beginEvent(LogLevel::kInfo).finish("from a destructor");
    }
  }
  hello::logging::LogSink* writer = nullptr;
};
WriterLogsWhenDestroyed writer_logs_when_destroyed;

int staticWriter(std::string_view kind) {
  if (kind == "buffered") {
    static hello::logging::BufferedWriter buffered(&out);
    logs_when_destroyed.sink = &buffered;
  } else if (kind == "background") {
    static hello::logging::BackgroundWriter background(&out);
    logs_when_destroyed.sink = &background;
  } else if (kind == "tee") {
    static hello::logging::TeeSink tee;
    tee.add(&out);
    logs_when_destroyed.sink = &tee;
  } else if (kind == "file") {
    static hello::logging::FileWriter file("/dev/stdout");
    if (file.open()) return 1;
    writer_logs_when_destroyed.writer = &file;
    hello::logging::EventLogger(&file).beginEvent(LogLevel::kInfo).finish("from main");
    return 0;
  } else {
    return 2;
  }
  hello::logging::EventLogger(logs_when_destroyed.sink)
      .beginEvent(LogLevel::kInfo)
      .finish("from main");
  return 0;
}

[[noreturn]] void exitWhileLogging(int n) {
  static hello::logging::BufferedWriter buffered(&out, {.capacity = 4096});
  const hello::logging::EventLogger logger(&buffered);
  static std::atomic<int> started{0};
  for (int t = 0; t < 4; ++t) {
    std::thread([&logger, n, t] {
      for (int i = 0;; ++i) {
        logger.beginEvent(LogLevel::kInfo).addInt("t", t).addInt("i", i).finish("line");
        if (i == n) started.fetch_add(1);
      }
    }).detach();
  }
  while (started.load() < 4) std::this_thread::yield();
  std::exit(0);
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
  if (mode == "static") return staticWriter(argc > 2 ? argv[2] : "");
  if (mode == "exit-while-logging") exitWhileLogging(n);
  return 2;
}
