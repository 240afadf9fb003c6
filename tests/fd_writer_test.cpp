// The descriptor writer: every request written whole, through full non-blocking pipes, short and
// interrupted writes, and from many threads at once.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/writer.h>

namespace {

// Reads everything from `fd` until end of file, pausing between reads like a slow consumer.
std::string readSlowly(int fd, std::chrono::microseconds pause) {
  std::string all;
  char chunk[4096];
  while (true) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    all.append(chunk, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(pause);
  }
  return all;
}

// A full non-blocking pipe is waited for, not taken as a failure: several threads logging to a
// non-blocking pipe that is read slowly get every line out whole and in order per thread.
TEST(FdWriterTest, NonBlockingPipeGetsEveryLineWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kLines = 200;
  std::string reader_text;
  std::thread reader([&] { reader_text = readSlowly(fds[0], std::chrono::microseconds(200)); });
  {
    hello::logging::FdWriter writer(fds[1]);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    std::atomic<int> failures{0};
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i = 0; i < kLines; ++i) {
          const std::string line =
              std::to_string(t) + ":" + std::to_string(i) + ":" +
              std::string(1000 + 37 * i, static_cast<char>('a' + static_cast<int>(t))) + "\n";
          if (writer.write(line).error) ++failures;
        }
      });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures, 0);
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);
  std::vector<std::size_t> next(kThreads, 0);
  std::size_t start = 0;
  std::size_t lines = 0;
  for (std::size_t end = reader_text.find('\n'); end != std::string::npos;
       end = reader_text.find('\n', start)) {
    const std::string line = reader_text.substr(start, end - start);
    start = end + 1;
    const auto t = static_cast<std::size_t>(line[0] - '0');
    ASSERT_LT(t, kThreads) << line.substr(0, 20);
    const std::size_t i = next[t]++;
    ASSERT_EQ(line, std::to_string(t) + ":" + std::to_string(i) + ":" +
                        std::string(1000 + 37 * i, static_cast<char>('a' + static_cast<int>(t))));
    ++lines;
  }
  EXPECT_EQ(start, reader_text.size());
  EXPECT_EQ(lines, kThreads * kLines);
}

// Lines far longer than the pipe's atomic size (4 KiB), written by several threads at once to a
// slow reader, arrive whole and in full.
TEST(FdWriterTest, LongLinesFromThreadsNeverInterleave) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  hello::logging::FdWriter writer(fds[1]);
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 20;
  constexpr std::size_t kLineLength = std::size_t{100} * 1024;
  std::string received;
  std::thread reader([&] { received = readSlowly(fds[0], std::chrono::microseconds(20)); });
  std::vector<std::thread> writers;
  writers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&writer, t] {
      const std::string line = std::string(kLineLength - 1, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < kLinesEach; ++i) {
        const hello::logging::WriteResult result = writer.write(line);
        EXPECT_FALSE(result.error);
        EXPECT_EQ(result.count, line.size());
      }
    });
  }
  for (std::thread& w : writers) w.join();
  close(fds[1]);
  reader.join();
  close(fds[0]);
  ASSERT_EQ(received.size(), std::size_t{kThreads} * kLinesEach * kLineLength);
  int counts[kThreads] = {};
  for (std::size_t at = 0; at < received.size(); at += kLineLength) {
    const char c = received[at];
    ASSERT_TRUE(c >= 'a' && c < 'a' + kThreads);
    ASSERT_EQ(received.find_first_not_of(c, at), at + kLineLength - 1) << "line at " << at;
    ASSERT_EQ(received[at + kLineLength - 1], '\n');
    ++counts[c - 'a'];
  }
  for (const int count : counts) EXPECT_EQ(count, kLinesEach);
}

void ignoreSignal(int /*signal*/) {}

// A socket with a small buffer takes a long line in short writes, and a signal whose handler does
// not restart calls interrupts some of them: the writer goes on until every byte is out.
TEST(FdWriterTest, ShortAndInterruptedWritesStillDeliverEverything) {
  struct sigaction action {};
  action.sa_handler = ignoreSignal;  // No SA_RESTART: a blocked write returns EINTR.
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const int small = 4096;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

  std::string line;
  for (int i = 0; line.size() < std::size_t{2} * 1024 * 1024; ++i) line += std::to_string(i) + ",";
  line += "\n";
  std::string received;
  std::thread reader([&] { received = readSlowly(fds[1], std::chrono::microseconds(50)); });
  std::atomic<bool> done{false};
  const pthread_t writing_thread = pthread_self();
  std::thread interrupter([&] {
    while (!done.load()) {
      pthread_kill(writing_thread, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  hello::logging::FdWriter writer(fds[0]);
  const hello::logging::WriteResult result = writer.write(line);
  done.store(true);
  interrupter.join();
  close(fds[0]);
  reader.join();
  close(fds[1]);
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_FALSE(result.error) << result.error.message();
  EXPECT_EQ(result.count, line.size());
  EXPECT_TRUE(received == line) << received.size() << " of " << line.size() << " bytes";
}

TEST(FdWriterTest, FailureReportsTheSystemError) {
  hello::logging::FdWriter closed(-1);
  const hello::logging::WriteResult result = closed.write("line\n");
  EXPECT_EQ(result.count, 0U);
  EXPECT_EQ(result.error.message(), "Bad file descriptor");
}

}  // namespace
