// logview: shows saved JSON log lines the way a terminal shows them.
//
//   logview [-color=BOOL] [FILE...]
//
// Reads each FILE in turn (standard input for none or "-") and writes each line in the console
// form to standard output. Output is buffered, and flushed whenever the input has nothing more
// ready, so `tail -f app.log | logview` shows each line as it arrives.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <hello/cmdline/options.h>
#include <hello/logging/console.h>
#include <hello/logging/writer.h>

#include "logview/view.h"

namespace {

constexpr std::size_t kChunkSize = std::size_t{64} * 1024;
constexpr std::size_t kFlushSize = std::size_t{64} * 1024;

void complain(std::string_view what, int error) {
  std::string line = "logview: ";
  line += what;
  line += ": ";
  line += std::strerror(error);
  line.push_back('\n');
  static_cast<void>(hello::logging::standardError().write(line));
}

// Standard output, buffered. A reader that has gone ends the program quietly.
class Output {
 public:
  std::string& buffer() { return buffer_; }

  void flush() {
    if (buffer_.empty()) return;
    const hello::logging::WriteResult result = stdout_.write(buffer_);
    buffer_.clear();
    if (!result.error) return;
    if (result.error.value() == EPIPE) std::_Exit(status_if_gone_);
    complain("standard output", result.error.value());
    std::_Exit(1);
  }

  // The exit status when the reader goes away: that of the inputs so far.
  void setStatusIfGone(int status) { status_if_gone_ = status; }

 private:
  hello::logging::FdWriter stdout_{STDOUT_FILENO};
  std::string buffer_;
  int status_if_gone_ = 0;
};

// True when a read of `fd` would block now.
bool nothingReady(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

// Shows one input; returns false if it could not be read to its end.
bool view(int fd, std::string_view name, bool color, Output& out) {
  std::string pending;  // The start of a line whose end has not arrived yet.
  std::vector<char> chunk(kChunkSize);
  while (true) {
    if (!out.buffer().empty() && nothingReady(fd)) out.flush();
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      complain(name, errno);
      out.flush();
      return false;
    }
    if (n == 0) break;
    std::string_view data(chunk.data(), static_cast<std::size_t>(n));
    for (std::size_t end = data.find('\n'); end != std::string_view::npos; end = data.find('\n')) {
      if (pending.empty()) {
        logview::renderLine(data.substr(0, end), color, out.buffer());
      } else {
        pending.append(data.substr(0, end));
        logview::renderLine(pending, color, out.buffer());
        pending.clear();
      }
      data.remove_prefix(end + 1);
      if (out.buffer().size() >= kFlushSize) out.flush();
    }
    pending.append(data);
  }
  if (!pending.empty()) logview::renderLine(pending, color, out.buffer());  // No final line feed.
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // A closed reader shows as EPIPE, and ends the program quietly.
  const char* no_color = std::getenv("NO_COLOR");
  const bool color_default =
      hello::logging::isTerminal(STDOUT_FILENO) && (no_color == nullptr || *no_color == '\0');

  hello::cmdline::CommandOptionSet options(argc > 0 ? argv[0] : "logview");
  options.setUsageHeader(
      "Usage: logview [OPTION...] [FILE...]\n"
      "Shows saved JSON log lines in the console form; standard input for no FILE, or for -.");
  const bool& color = options.defineBoolOption(
      "color", color_default,
      "colour the console lines; on by default when standard output is a terminal\n"
      "and NO_COLOR is unset or empty");
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::span<const std::string_view> files = hello::cmdline::parseArguments(options, args);
  const std::string_view standard_input[] = {"-"};
  if (files.empty()) files = standard_input;

  int status = 0;
  Output out;
  for (const std::string_view file : files) {
    if (file == "-") {
      if (!view(STDIN_FILENO, "standard input", color, out)) status = 1;
    } else {
      const std::string path(file);
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        out.flush();  // Keep the order of what was shown and what went wrong.
        complain(file, errno);
        status = 1;
      } else {
        if (!view(fd, file, color, out)) status = 1;
        close(fd);
      }
    }
    out.setStatusIfGone(status);
  }
  out.flush();
  return status;
}
