#include "logview/pager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <hello/logging/terminal.h>
#include <hello/text/write.h>

namespace logview {
namespace {

constexpr std::pair<std::string_view, Paging> kChoices[] = {
    {"auto", Paging::kAuto},
    {"never", Paging::kNever},
    {"always", Paging::kAlways},
};

// What a pipe holds when its reader reads nothing, where the system does not tell.
constexpr std::size_t kUsualPipeBytes = std::size_t{64} * 1024;

}  // namespace

hello::cmdline::ValueError PagingOption::set(std::string_view text) {
  for (const auto& [name, choice] : kChoices) {
    if (text == name) {
      value = choice;
      return hello::cmdline::ValueError::kNone;
    }
  }
  return hello::cmdline::ValueError::kParse;
}

std::string PagingOption::show() const {
  for (const auto& [name, choice] : kChoices) {
    if (choice == value) return std::string(name);
  }
  return {};
}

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

bool Pager::start(const std::string& command) {
  int ends[2];
  if (command.empty() || pipe2(ends, O_CLOEXEC) != 0) return false;
  // Ignored before the pager exists, so that no ^C can end logview under it.
  signal(SIGINT, SIG_IGN);
  const bool set_less = std::getenv("LESS") == nullptr;
  const pid_t pid = fork();
  if (pid == 0) {
    // The pager: reads the pipe, writes to the terminal; the signals logview ignores it does not.
    dup2(ends[0], STDIN_FILENO);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (set_less) setenv("LESS", "FRX", 1);  // Quit at once when all fits, colours, no clearing.
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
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
  return true;
}

void Pager::took(std::string_view bytes) {
  if (read_some_ || bytes.empty()) return;
  if (taken_.size() + bytes.size() > capacity_) {
    read_some_ = true;  // More than the pipe holds went in: the pager has read.
    std::string().swap(taken_);
    return;
  }
  taken_.append(bytes);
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
