// logview's progress report: a line on standard error at a terminal, kept up to date while the
// inputs are read and erased at the end. The built program runs with standard error on a
// pseudo-terminal; LOGVIEW_PROGRESS_STEPS makes every read draw the line with a clock one second
// further each time, so the whole of standard error is known byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compress.h"
#include "logview_run.h"
#include "process.h"

namespace {

using testing_support::Files;
using testing_support::runLogview;
using testing_support::RunOptions;
using testing_support::Stream;

// Two lines, 101 bytes.
const std::string kLog = R"({"level":"info","time":"2019-10-21T14:03:07+02:00","message":"hi"})"
                         "\n"
                         R"({"level":"error","message":"bad"})"
                         "\n";
const std::string kShown = "14:03:07.000 INF hi\nERR bad\n";

const std::string kErase = "\r\x1b[K";
// The report drawn once, over all of the one file, then erased.
const std::string kWhole = "\rlogview: 101 B of 101 B, 100%, 101 B/s, 0:00 left\x1b[K" + kErase;

RunOptions atTerminal(Stream out, Stream err, std::string input = {}) {
  return {.out = out,
          .err = err,
          .input = std::move(input),
          .env = {{"LOGVIEW_PROGRESS_STEPS", "1"}, {"PAGER", ""}}};
}

TEST(LogviewProgressTest, WholeStandardError) {
  const Files files({{"a.log", kLog}, {"empty.log", ""}});
  const std::string a = files.path("a.log");
  const std::string gz =
      files.add("a.log.gz", testing_support::compressed(testing_support::Codec::kGzip, kLog));
  const std::string gz_size =
      std::to_string(testing_support::compressed(testing_support::Codec::kGzip, kLog).size());
  const std::string missing = files.path("missing.log");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    RunOptions options;
    std::string err;
    int status = 0;
    std::optional<std::string> out = kShown;  // None: not looked at.
  };
  const Case cases[] = {
      {"one thread", {"-threads=1", a}, atTerminal(Stream::kFile, Stream::kTerminal), kWhole},
      {"threads", {"-threads=2", a}, atTerminal(Stream::kFile, Stream::kTerminal), kWhole},
      {"sorted", {"-sort", a}, atTerminal(Stream::kFile, Stream::kTerminal), kWhole},
      {"counted",
       {"-stats", "-raw", a},
       atTerminal(Stream::kFile, Stream::kTerminal),
       kWhole,
       0,
       std::nullopt},
      {"-n passes over bytes that count as read",
       {"-threads=1", "-n", "1", a},
       atTerminal(Stream::kFile, Stream::kTerminal),
       "\rlogview: 67 B of 101 B, 66%, 67 B/s, 0:01 left\x1b[K"
       "\rlogview: 101 B of 101 B, 100%, 50 B/s, 0:00 left\x1b[K" +
           kErase,
       0,
       "ERR bad\n"},
      // An empty file adds nothing to draw; the line is drawn for each read that brought bytes.
      {"two files",
       {"-threads=1", a, files.path("empty.log"), a},
       atTerminal(Stream::kFile, Stream::kTerminal),
       "\rlogview: 101 B of 202 B, 50%, 101 B/s, 0:01 left\x1b[K"
       "\rlogview: 202 B of 202 B, 100%, 101 B/s, 0:00 left\x1b[K" +
           kErase,
       0,
       kShown + kShown},
      // Standard input: no total, so no per cent and no time left. Its first bytes are taken to
      // learn its format, then the rest is read.
      {"standard input",
       {"-threads=1"},
       atTerminal(Stream::kFile, Stream::kTerminal, kLog),
       "\rlogview: 6 B, 6 B/s\x1b[K\rlogview: 101 B, 50 B/s\x1b[K" + kErase},
      {"compressed: its compressed bytes of its size",
       {gz},
       atTerminal(Stream::kFile, Stream::kTerminal),
       "\rlogview: " + gz_size + " B of " + gz_size + " B, 100%, " + gz_size +
           " B/s, 0:00 left\x1b[K" + kErase},
      // A message on standard error comes after the line is erased, on a line of its own.
      {"a file that cannot be read",
       {"-threads=1", a, missing},
       atTerminal(Stream::kFile, Stream::kTerminal),
       kWhole + "logview: " + missing + ": No such file or directory\n",
       1},
      {"a failed output",
       {"-threads=1", a},
       atTerminal(Stream::kDevFull, Stream::kTerminal),
       kWhole + "logview: standard output: No space left on device\n",
       1,
       std::nullopt},
      {"names no line had",
       {"-threads=1", "-where", "leve=warn", a},
       atTerminal(Stream::kFile, Stream::kTerminal),
       kWhole + "logview: no line has a member named 'leve'\n",
       0,
       ""},
      // A line that wrapped could not be erased: it is cut to the terminal's width, less one.
      {"a narrow terminal",
       {"-threads=1", a},
       {.out = Stream::kFile,
        .err = Stream::kTerminal,
        .columns = 30,
        .env = {{"LOGVIEW_PROGRESS_STEPS", "1"}}},
       "\rlogview: 101 B of 101 B, 100%\x1b[K" + kErase},
      {"never", {"-progress=never", a}, atTerminal(Stream::kFile, Stream::kTerminal), ""},
      {"auto, standard error a pipe", {a}, atTerminal(Stream::kFile, Stream::kPipe), ""},
      {"auto, standard error a file", {a}, atTerminal(Stream::kFile, Stream::kFile), ""},
      // Its reader (less, grep) most often writes to the same terminal.
      {"auto, standard output a pipe", {a}, atTerminal(Stream::kPipe, Stream::kTerminal), ""},
      {"always, standard output a pipe",
       {"-progress=always", "-threads=1", a},
       atTerminal(Stream::kPipe, Stream::kTerminal),
       kWhole},
      {"auto, standard output a terminal too",
       {"-color=false", a},
       atTerminal(Stream::kTerminal, Stream::kTerminal),
       ""},
      {"always, standard output a terminal too",
       {"-progress=always", "-threads=1", "-color=false", a},
       atTerminal(Stream::kTerminal, Stream::kTerminal),
       kWhole},
      {"always, standard error a pipe",
       {"-progress=always", a},
       atTerminal(Stream::kFile, Stream::kPipe),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = runLogview(c.args, c.options);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_status, c.status);
    if (c.out) {
      EXPECT_EQ(r.out, *c.out);
    }
  }
}

TEST(LogviewProgressTest, RefusesAnUnknownChoice) {
  const auto r = runLogview({"-progress=sometimes"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "invalid progress choice value \"sometimes\" for -progress: parse error\n"
      "  -progress auto|never|always\n"
      "    \treport bytes read, per cent, rate and time left on standard error, a line kept\n"
      "    \tup to date and erased at the end: when standard error is a terminal and standard\n"
      "    \toutput is not (auto, the default), never, or always (at a terminal); never\n"
      "    \twhile following or paging\n"
      "Try 'logview -h' for the whole usage.\n");
}

// Reads the terminal's master until `text` has come (or it closes): what came.
std::string readUntil(int fd, const std::string& text) {
  std::string got;
  char chunk[4096];
  while (got.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// ^C while logview waits for more of standard input: the line goes, and the signal ends logview
// as it would have without the report.
TEST(LogviewProgressTest, InterruptErasesTheLine) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("LOGVIEW_PROGRESS_STEPS", "1", 1);
    dup2(input[0], STDIN_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    closefrom(3);
    signal(SIGINT, SIG_DFL);
    execl(testing_support::kLogview.c_str(), "logview", "-threads=1", nullptr);
    _exit(127);
  }
  close(slave);
  close(input[0]);
  // Written in one piece, so that logview takes its first 6 bytes, then the rest in one read.
  ASSERT_EQ(write(input[1], kLog.data(), kLog.size()), static_cast<ssize_t>(kLog.size()));
  const std::string drawn = "\rlogview: 6 B, 6 B/s\x1b[K\rlogview: 101 B, 50 B/s\x1b[K";
  std::string err = readUntil(master, drawn);
  EXPECT_EQ(err, drawn);  // logview now waits for more.
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  err += readUntil(master, "\n");  // To the end: the terminal reports an error once it is gone.
  close(master);
  close(input[1]);
  EXPECT_EQ(err, drawn + kErase);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

}  // namespace

// The signals that stop logview go to the thread that draws the progress line, never to the
// threads it starts to read a large file or to decompress: each of those holds SIGINT and SIGTERM
// back. Seen in /proc while logview waits to write output nobody reads.
TEST(LogviewProgressTest, WorkerThreadsHoldBackTheStopSignals) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one CPU: logview starts no threads";
  std::string log;
  for (int i = 0; i < 40'000; ++i) log += kLog;  // 4 MB: more than a pipe holds, in many batches.
  const Files files({{"big.log", log}});
  setenv("LOGVIEW_BATCH_BYTES", "65536", 1);
  testing_support::Conversation child =
      testing_support::startLogview({"-threads=3", "-index=never", files.path("big.log")});
  unsetenv("LOGVIEW_BATCH_BYTES");
  const std::string tasks = "/proc/" + std::to_string(child.pid) + "/task";
  // logview blocks writing to the pipe nobody reads: its threads are there until it is ended.
  std::vector<std::string> ids;
  for (int tries = 0; tries < 10'000 && ids.size() < 2; ++tries) {
    ids.clear();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ignored)) {
      ids.push_back(entry.path().filename().string());
    }
    if (ids.size() < 2) usleep(1000);
  }
  ASSERT_GE(ids.size(), 2U);
  const auto blocked = [&](const std::string& id) {
    std::ifstream status(tasks + "/" + id + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("SigBlk:")) {
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (SIGINT - 1) & 1) + 2 * (mask >> (SIGTERM - 1) & 1);
      }
    }
    return 4ULL;  // No such line: not a Linux status file.
  };
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(blocked(id), id == std::to_string(child.pid) ? 0U : 3U);
  }
  testing_support::endConversation(child);
}
