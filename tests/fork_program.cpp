// Writers in a process that calls fork() while its threads log. fork_test runs each mode and
// checks the lines in OUT. WRITER is one of: stderr, file, buffered, background.
//   fork_program threads WRITER OUT   4 threads log (with timestamps) and another converts times
//                                     without pause, while 20 children are made one after
//                                     another: the even ones log 10 lines, the odd ones none;
//                                     every child exits with exit(0)
//   fork_program held WRITER OUT      a thread of the parent holds the writer's lock (it is in a
//                                     write that cannot finish) when the child is made; the child
//                                     logs 3 lines, and the lines the parent held back are not
//                                     the child's to write
//   fork_program daemon WRITER OUT    5 lines are held back, then `if (fork()) exit(0);` and the
//                                     child logs one line
// A child that does not end within 60 s is killed and the program exits with status 3; a parent
// whose own check fails exits with status 4.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <hello/logging/background_writer.h>
#include <hello/logging/buffered_writer.h>
#include <hello/logging/event.h>
#include <hello/logging/file_writer.h>
#include <hello/logging/writer.h>

#include "logging/internal/clock.h"

namespace {

using hello::logging::EventLogger;
using hello::logging::LogLevel;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::_Exit(4);
}

// Waits for the child to end; one that hangs is killed and fails the run.
void awaitChild(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      std::fprintf(stderr, "fork_program: child %d hung\n", static_cast<int>(child));
      std::_Exit(3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "fork_program: child ended with status %d\n", status);
    std::_Exit(4);
  }
}

int openOut(const char* path) {
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fail(path);
  return fd;
}

// The writer under test, with its destination; `sink` is what loggers write to.
struct Writers {
  std::unique_ptr<hello::logging::FileWriter> file;
  std::unique_ptr<hello::logging::BufferedWriter> buffered;
  std::unique_ptr<hello::logging::BackgroundWriter> background;
  EventLogger logger;
};

void makeWriters(Writers& w, std::string_view kind, const char* path) {
  if (kind == "stderr") {
    if (dup2(openOut(path), STDERR_FILENO) < 0) fail("dup2");
    w.logger = EventLogger(&hello::logging::standardError());
    return;
  }
  w.file = std::make_unique<hello::logging::FileWriter>(path);
  if (w.file->open()) fail(path);
  if (kind == "buffered") {
    w.buffered = std::make_unique<hello::logging::BufferedWriter>(w.file.get());
    w.logger = EventLogger(w.buffered.get());
  } else if (kind == "background") {
    w.background = std::make_unique<hello::logging::BackgroundWriter>(
        w.file.get(), hello::logging::BackgroundWriterOptions{.capacity = 8192});
    w.logger = EventLogger(w.background.get());
  } else {
    w.logger = EventLogger(w.file.get());
  }
}

// Makes this thread's scratch for events (an event begun and dropped writes nothing), so that a
// child made later, which starts with a copy of this thread, allocates nothing to log. glibc's
// allocator is usable in a child of fork(); the sanitizer build's allocator (clang 14) is not when
// another thread was allocating at the fork, and the tests run in that build too.
void warmUp(const EventLogger& logger) {
  const hello::logging::LogEvent dropped = logger.beginEvent(LogLevel::kInfo);
  static_cast<void>(dropped);
}

int threadsMode(std::string_view kind, const char* path) {
  Writers w;
  makeWriters(w, kind, path);
  const EventLogger logger = w.logger.withTimestamp();
  warmUp(logger);
  std::atomic<bool> stop{false};
  std::atomic<int> running{0};
  std::vector<std::thread> threads;
  threads.reserve(5);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
        logger.beginEvent(LogLevel::kInfo).addInt("t", t).addInt("i", i).finish("parent");
        if (i == 0) running.fetch_add(1);
      }
    });
  }
  // The conversion of the timestamp path, which takes the C library's time-zone lock, all the
  // time rather than once a second.
  threads.emplace_back([&] {
    char text[64];
    running.fetch_add(1);
    for (std::int64_t s = 0; !stop.load(std::memory_order_relaxed); ++s) {
      static_cast<void>(hello::logging::internal::formatLocalTime(1'700'000'000 + s, text));
    }
  });
  // Every thread past its first line, so that none is still making its scratch at a fork.
  while (running.load() < 5) std::this_thread::yield();
  for (int c = 0; c < 20; ++c) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const pid_t child = fork();
    if (child < 0) fail("fork");
    if (child == 0) {
      if (c % 2 == 0) {
        for (int i = 0; i < 10; ++i) {
          logger.beginEvent(LogLevel::kInfo).addInt("child", c).addInt("i", i).finish("child");
        }
      }
      std::exit(0);
    }
    awaitChild(child);
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  return 0;
}

// A descriptor that a writer blocks on: a pipe nobody reads, filled to the brim by `big`.
struct Blocked {
  int read_fd = -1;
  int write_fd = -1;
};

Blocked makeBlocked() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
  return {fds[0], fds[1]};
}

// Returns once a write to the pipe is stuck: the pipe holds all it can.
void awaitFull(const Blocked& b) {
  const int capacity = fcntl(b.read_fd, F_GETPIPE_SZ);
  int held = 0;
  while (ioctl(b.read_fd, FIONREAD, &held) == 0 && held < capacity) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Reads the pipe to its end.
std::string drain(int fd) {
  std::string all;
  char chunk[65536];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
    all.append(chunk, static_cast<std::size_t>(n));
  return all;
}

// Lines that go through a writer as they are, without a logger.
std::string line(std::string_view text) { return std::string(text) + "\n"; }

// A destination that, in the process that made it, holds the first write until released, so
// that whoever called it keeps its own lock meanwhile; elsewhere it passes lines on at once.
class HoldingDestination final : public hello::logging::ByteSink {
 public:
  explicit HoldingDestination(hello::logging::ByteSink* next) : next_(next) {
    if (pipe2(entered_, O_CLOEXEC) != 0 || pipe2(release_, O_CLOEXEC) != 0) fail("pipe");
  }
  hello::logging::WriteResult write(std::string_view bytes) override {
    if (getpid() == owner_ && !held_.exchange(true)) {
      char c = 0;
      if (::write(entered_[1], "e", 1) != 1 || read(release_[0], &c, 1) != 1) fail("hold");
    }
    return next_->write(bytes);
  }
  void awaitEntered() {
    char c = 0;
    if (read(entered_[0], &c, 1) != 1) fail("entered");
  }
  void release() {
    if (::write(release_[1], "r", 1) != 1) fail("release");
  }

 private:
  hello::logging::ByteSink* next_;
  pid_t owner_ = getpid();
  std::atomic<bool> held_{false};
  int entered_[2] = {-1, -1};
  int release_[2] = {-1, -1};
};

int heldMode(std::string_view kind, const char* path) {
  const std::string big = line(std::string(1 << 20, 'x'));
  const auto child_logs = [](const EventLogger& logger) {
    for (int i = 0; i < 3; ++i) logger.beginEvent(LogLevel::kInfo).addInt("i", i).finish("child");
  };
  if (kind == "stderr" || kind == "file" || kind == "background") {
    // The writer's own descriptor is the full pipe; the child points that descriptor at OUT.
    const Blocked b = makeBlocked();
    const int out = openOut(path);
    std::unique_ptr<hello::logging::FdWriter> fd_writer;
    std::unique_ptr<hello::logging::FileWriter> file;
    std::unique_ptr<hello::logging::BackgroundWriter> background;
    int target = -1;  // The descriptor the writer writes to.
    hello::logging::ByteSink* bytes = nullptr;
    if (kind == "stderr") {
      target = STDERR_FILENO;
      if (dup2(b.write_fd, target) < 0) fail("dup2");
      bytes = &hello::logging::standardError();
    } else {
      // The writer opens the pipe by name, and gets the lowest free descriptor.
      target = dup(STDIN_FILENO);
      close(target);
      const std::string name = "/proc/self/fd/" + std::to_string(b.write_fd);
      file = std::make_unique<hello::logging::FileWriter>(name);
      if (file->open()) fail("open the pipe");
      bytes = file.get();
    }
    hello::logging::LogSink* sink = nullptr;
    if (kind == "background") {
      // Room for the big line, so that the writer's own thread is the one stuck in the write.
      background = std::make_unique<hello::logging::BackgroundWriter>(
          bytes, hello::logging::BackgroundWriterOptions{.capacity = 4 << 20});
      sink = background.get();
    }
    warmUp(sink != nullptr ? EventLogger(sink) : EventLogger(bytes));
    std::thread writer([&] {
      if (sink != nullptr) {
        sink->writeLine(LogLevel::kInfo, big);
      } else {
        bytes->write(big);
      }
    });
    awaitFull(b);
    std::string held;  // Queued in the parent while its writer's thread is stuck.
    if (sink != nullptr) {
      for (int i = 0; i < 5; ++i) {
        held += line("held " + std::to_string(i));
        sink->writeLine(LogLevel::kInfo, line("held " + std::to_string(i)));
      }
    }
    const pid_t child = fork();
    if (child < 0) fail("fork");
    if (child == 0) {
      if (dup2(out, target) < 0) std::_Exit(5);
      child_logs(sink != nullptr ? EventLogger(sink) : EventLogger(bytes));
      std::exit(0);
    }
    awaitChild(child);
    std::string drained;
    std::thread reader([&] { drained = drain(b.read_fd); });
    writer.join();
    if (background) background->flush();
    background.reset();
    file.reset();
    close(b.write_fd);
    if (kind == "stderr") close(STDERR_FILENO);
    reader.join();
    if (drained != big + held) {
      std::fprintf(stdout, "parent's pipe got %zu bytes, not %zu\n", drained.size(),
                   big.size() + held.size());
      return 4;
    }
    return 0;
  }
  // buffered: the buffered writer holds its lock while its destination is stuck in a write.
  hello::logging::FileWriter file(path);
  if (file.open()) fail(path);
  HoldingDestination holding(&file);
  hello::logging::BufferedWriter buffered(&holding);
  const EventLogger logger(&buffered);
  logger.beginEvent(LogLevel::kInfo).finish("parent, held back");
  std::thread writer([&] { logger.beginEvent(LogLevel::kWarn).finish("parent, flushing"); });
  holding.awaitEntered();
  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    child_logs(logger);
    std::exit(0);
  }
  awaitChild(child);
  holding.release();
  writer.join();
  return 0;
}

int daemonMode(std::string_view kind, const char* path) {
  Writers w;
  makeWriters(w, kind, path);
  for (int i = 0; i < 5; ++i) w.logger.beginEvent(LogLevel::kInfo).addInt("i", i).finish("start");
  if (fork() != 0) std::exit(0);
  w.logger.beginEvent(LogLevel::kInfo).finish("daemon");
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string_view mode = argv[1];
  if (mode == "threads") return threadsMode(argv[2], argv[3]);
  if (mode == "held") return heldMode(argv[2], argv[3]);
  if (mode == "daemon") return daemonMode(argv[2], argv[3]);
  return 2;
}
