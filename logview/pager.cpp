#include "logview/pager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include <hello/logging/terminal.h>
#include <hello/text/write.h>

namespace logview {
namespace {

// What a pipe holds when its reader reads nothing, where the system does not tell.
constexpr std::size_t kUsualPipeBytes = std::size_t{64} * 1024;

// True when `command` runs less by itself, with arguments of plain characters only: the shell
// may then exec it ("exec less ..."), so that the pager's process is less itself.
bool plainLess(std::string_view command) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(" -_./+=:,@%").find(c) != std::string_view::npos;
  };
  if (!std::ranges::all_of(command, plain)) return false;
  const std::string_view program = command.substr(0, command.find(' '));
  const std::size_t slash = program.rfind('/');
  return (slash == std::string_view::npos ? program : program.substr(slash + 1)) == "less";
}

// True when less flags in `text` may make it quit on an interrupt (-K, --quit-on-intr), where a key
// other than q typed while it reads on would end it; any K counts, to be safe.
bool quitsOnInterrupt(std::string_view text) {
  return text.find('K') != std::string_view::npos ||
         text.find("quit-on-intr") != std::string_view::npos;
}

// The LESS the pager gets: FRX when it is unset (quit at once when all fits, colours, no
// clearing); with colour on, the user's own with -R before it, which their later flags may still
// override; nothing to change otherwise.
std::optional<std::string> lessSetting(bool color) {
  const char* less = std::getenv("LESS");
  if (less == nullptr) return "FRX";
  if (!color) return std::nullopt;
  return *less == '\0' ? std::string("-R") : "-R " + std::string(less);
}

}  // namespace

std::string pagerCommand(Paging paging, bool following, bool reads_terminal) {
  if (paging == Paging::kNever || following) return {};
  if (paging == Paging::kAuto && (!hello::logging::isTerminal(STDOUT_FILENO) || reads_terminal)) {
    return {};
  }
  const char* pager = std::getenv("PAGER");
  if (pager == nullptr) return "less";
  const std::string_view command = pager;
  if (command == "cat") return {};
  return std::string(command);
}

bool Pager::start(const std::string& command, bool color) {
  int ends[2];
  if (command.empty() || pipe2(ends, O_CLOEXEC) != 0) return false;
  // Ignored before the pager exists, so that no ^C can end logview under it.
  signal(SIGINT, SIG_IGN);
  const std::optional<std::string> less = lessSetting(color);
  const char* inherited = std::getenv("LESS");
  const std::string_view flags = less                   ? std::string_view(*less)
                                 : inherited != nullptr ? std::string_view(inherited)
                                                        : std::string_view();
  // Only less's arguments count: a K in the directory it is run from says nothing of its flags.
  const std::size_t space = command.find(' ');
  const std::string_view arguments =
      space == std::string::npos ? std::string_view() : std::string_view(command).substr(space);
  watch_keys_ = plainLess(command) && !quitsOnInterrupt(arguments) && !quitsOnInterrupt(flags);
  const std::string run = watch_keys_ ? "exec " + command : command;
  const pid_t pid = fork();
  if (pid == 0) {
    // The pager: reads the pipe, writes to the terminal; the signals logview ignores it does not.
    dup2(ends[0], STDIN_FILENO);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (less) setenv("LESS", less->c_str(), 1);
    execl("/bin/sh", "sh", "-c", run.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[0]);
  saved_output_ = pid > 0 ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
  if (saved_output_ < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
    close(ends[1]);
    if (pid > 0) {
      pid_ = pid;
      wait();
    }
    if (saved_output_ >= 0) close(saved_output_);
    saved_output_ = -1;
    signal(SIGINT, SIG_DFL);
    return false;
  }
#ifdef F_GETPIPE_SZ
  const int capacity = fcntl(ends[1], F_GETPIPE_SZ);
  capacity_ = capacity > 0 ? static_cast<std::size_t>(capacity) : kUsualPipeBytes;
#else
  capacity_ = kUsualPipeBytes;
#endif
  close(ends[1]);
  pid_ = pid;
  watch_keys_ = watch_keys_ && isatty(saved_output_) == 1;  // The keys come from the terminal.
  return true;
}

void Pager::took(std::string_view bytes) {
  if (watch_keys_) watchKeys(bytes.size());
  if (read_some_ || bytes.empty()) return;
  if (taken_.size() + bytes.size() > capacity_) {
    read_some_ = true;  // More than the pipe holds went in: the pager has read.
    std::string().swap(taken_);
    return;
  }
  taken_.append(bytes);
}

void Pager::watchKeys(std::size_t written) {
  int unread = 0;  // Bytes typed at the terminal that no one has read yet.
  if (pid_ <= 0 || ioctl(saved_output_, FIONREAD, &unread) != 0 || unread <= 0) {
    key_waiting_ = false;
    interrupted_ = false;  // The keys were read: the next ones may need an interrupt again.
    return;
  }
  if (!key_waiting_) {
    key_waiting_ = true;
    read_past_key_ = 0;
    return;
  }
  read_past_key_ += written;
  // More than the pipe holds has gone through since, so less has been reading all that time.
  if (!interrupted_ && read_past_key_ >= std::max(kReadPastKey, 2 * capacity_)) {
    kill(pid_, SIGINT);
    interrupted_ = true;
  }
}

void Pager::wait() {
  while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool Pager::takeBack() {
  if (pid_ <= 0) return false;
  if (saved_output_ >= 0) {
    dup2(saved_output_, STDOUT_FILENO);  // Closes the pipe: the pager sees the end of its input.
    close(saved_output_);
    saved_output_ = -1;
  }
  wait();  // A pager may go on with its input closed; the terminal is its until it ends.
  signal(SIGINT, SIG_DFL);
  const bool never_started = !read_some_ && WIFEXITED(status_) &&
                             (WEXITSTATUS(status_) == 126 || WEXITSTATUS(status_) == 127);
  if (!never_started) return false;
  const std::string taken = std::move(taken_);
  taken_.clear();
  return !hello::text::writeAll(STDOUT_FILENO, taken).error;
}

void Pager::finish() { static_cast<void>(takeBack()); }

}  // namespace logview
