/*
 * Runs a child program with chosen standard streams and gathers what it writes. For a one-shot
 * run, each output stream becomes an Endpoint, the child is forked onto the endpoints, a thread
 * feeds its input while the parent polls its output, and the exit status is collected last. For an
 * exchange in steps, startConversation leaves the child running with a pipe each way, readAtLeast
 * takes output as it comes, and endConversation must follow to stop and reap it.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace testing_support {
namespace {

// One standard stream of the child: the descriptor it gets, and how the parent reads it.
struct Endpoint {
  int child_fd = -1;  // Given to the child as the stream; -1 means closed.
  int read_fd = -1;   // Read by the parent while the child runs (pipe or terminal master).
  // Set only for kFile, and read back after the child has ended.
  FILE* file = nullptr;
  bool is_terminal = false;
};

// `typed` is what the terminal's keyboard has given when the stream is a terminal: written to its
// master, it waits in the terminal's input until something reads it.
Endpoint makeEndpoint(Stream stream, std::string_view typed = {}, unsigned short columns = 0) {
  Endpoint e;
  switch (stream) {
    case Stream::kPipe: {
      int fds[2];
      if (pipe(fds) != 0) throw std::runtime_error("pipe");
      e.read_fd = fds[0];
      e.child_fd = fds[1];
      break;
    }
    case Stream::kFile:
      e.file = tmpfile();
      // The duplicate lets the parent close child_fd and still use the file. Both share one open
      // file description, so status flags the child changes show through `file` too.
      e.child_fd = dup(fileno(e.file));
      break;
    case Stream::kTerminal: {
      int master = -1;
      int slave = -1;
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("pty");
      // Raw mode must be set before the typed text is written: otherwise the terminal would echo
      // it into the captured output, hold it back until a newline, and turn each \n of output into
      // \r\n.
      termios raw{};
      tcgetattr(slave, &raw);
      cfmakeraw(&raw);
      tcsetattr(slave, TCSANOW, &raw);
      if (columns != 0) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        ioctl(slave, TIOCSWINSZ, &size);
      }
      if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
        throw std::runtime_error("pty input");
      }
      e.read_fd = master;
      e.child_fd = slave;
      e.is_terminal = true;
      break;
    }
    case Stream::kDevNull: e.child_fd = open("/dev/null", O_WRONLY); break;
    case Stream::kDevFull: e.child_fd = open("/dev/full", O_WRONLY); break;
    case Stream::kBrokenPipe: {
      int fds[2];
      if (pipe(fds) != 0) throw std::runtime_error("pipe");
      // With no reader left, a write fails with EPIPE, or raises SIGPIPE where that is not
      // ignored.
      close(fds[0]);
      e.child_fd = fds[1];
      break;
    }
    case Stream::kClosed: break;
  }
  return e;
}

std::string readFile(FILE* file) {
  std::string text = readWholeFile(fileno(file));
  fclose(file);
  return text;
}

}  // namespace

// pread leaves the file offset alone, so the text is read from its start even though the child's
// writes moved the shared offset to the end.
std::string readWholeFile(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n = 0;
  off_t at = 0;
  while ((n = pread(fd, chunk, sizeof chunk, at)) > 0) {
    text.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// `args` is the whole argv, its first element being the program's own name, and `program` is a
// path, as execv does no PATH search.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  Endpoint out = makeEndpoint(options.out, options.typed, options.columns);
  Endpoint err = makeEndpoint(options.err, {}, options.columns);
  if (options.nonblocking_out && out.child_fd >= 0) {
    fcntl(out.child_fd, F_SETFL, fcntl(out.child_fd, F_GETFL) | O_NONBLOCK);
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int input_pipe[2] = {-1, -1};
  if (pipe(input_pipe) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : options.env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    const int child_in = fcntl(input_pipe[0], F_DUPFD, 10);
    // Move the ends above 2 first, so that placing one cannot close another.
    const int child_out = out.child_fd >= 0 ? fcntl(out.child_fd, F_DUPFD, 10) : -1;
    const int child_err = err.child_fd >= 0 ? fcntl(err.child_fd, F_DUPFD, 10) : -1;
    dup2(child_in, STDIN_FILENO);
    if (child_out >= 0) {
      dup2(child_out, STDOUT_FILENO);
    } else {
      close(STDOUT_FILENO);
    }
    if (child_err >= 0) {
      dup2(child_err, STDERR_FILENO);
    } else {
      close(STDERR_FILENO);
    }
    // Also drops the child's copy of the input pipe's write end, which would keep its standard
    // input from ever ending.
    closefrom(3);
    // Set either way, because an ignored signal stays ignored across fork and execv, and the
    // feeder of an earlier run leaves SIGPIPE ignored in this process.
    signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    execv(program.c_str(), argv.data());
    // _exit skips the parent's exit handlers and buffered output, which the fork copied.
    _exit(127);
  }
  // While the parent held these ends open, its reads would never see the end of the output.
  if (out.child_fd >= 0) close(out.child_fd);
  if (err.child_fd >= 0) close(err.child_fd);
  close(input_pipe[0]);
  // Input goes through its own thread, since a child blocked on a full output pipe stops reading,
  // and a parent still writing would then wait forever. A child that quits early just ends the
  // loop with EPIPE.
  std::thread feeder([fd = input_pipe[1], &input = options.input] {
    signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t n = write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  });

  // Read both streams until each is closed (a terminal master reports EIO once the child is gone).
  RunResult result;
  std::string* sinks[2] = {&result.out, &result.err};
  pollfd fds[2] = {{out.read_fd, POLLIN, 0}, {err.read_fd, POLLIN, 0}};
  // Streams without a read end keep -1, which poll skips; with none to read, the loop does not
  // run.
  int open_count = (out.read_fd >= 0 ? 1 : 0) + (err.read_fd >= 0 ? 1 : 0);
  while (open_count > 0) {
    if (poll(fds, 2, 10000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[65536];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  feeder.join();
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child alone, not a total over earlier ones.
  wait4(pid, &status, 0, &usage);
  result.max_rss_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (out.file != nullptr) {
    result.out_nonblocking_after = (fcntl(fileno(out.file), F_GETFL) & O_NONBLOCK) != 0;
    result.out = readFile(out.file);
  }
  if (err.file != nullptr) result.err = readFile(err.file);
  return result;
}

Conversation startConversation(const std::string& program, const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    closefrom(3);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  return {pid, in[1], out[0]};
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", "",
// "b", and empty text gives nothing.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// May return more than `bytes`, as it takes whole chunks, or less when the output ends or one wait
// exceeds `timeout_ms`.
std::string readAtLeast(int fd, std::size_t bytes, int timeout_ms) {
  std::string text;
  while (text.size() < bytes) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) break;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

// Output is drained before waiting, so a child blocked on a full pipe can still finish. `status`
// is the raw wait status, and bytes readAtLeast already took are not in `rest`.
ConversationEnd endConversation(Conversation& child) {
  ConversationEnd end;
  kill(child.pid, SIGTERM);
  char chunk[4096];
  for (ssize_t n = 0; (n = read(child.from_child, chunk, sizeof chunk)) > 0;) {
    end.rest.append(chunk, static_cast<std::size_t>(n));
  }
  waitpid(child.pid, &end.status, 0);
  close(child.to_child);
  close(child.from_child);
  child.pid = -1;
  return end;
}

}  // namespace testing_support
