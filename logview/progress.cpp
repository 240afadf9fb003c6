#include "logview/progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <hello/text/write.h>

namespace logview {
namespace detail {
std::atomic<bool> progress_on{false};
std::atomic<std::uint64_t> progress_bytes{0};
}  // namespace detail

namespace {

// Back to the start of the line, then clear it to its end.
constexpr std::string_view kErase = "\r\x1b[K";
// How often the line is drawn: a few times a second.
constexpr std::int64_t kIntervalNanos = 250'000'000;
constexpr double kNanosPerSecond = 1e9;

// The report's state; only the reading thread changes it, but for `shown`, which the signal
// handler reads.
struct State {
  std::optional<std::uint64_t> total;
  bool shares_terminal = false;
  bool stepped = false;      // LOGVIEW_PROGRESS_STEPS: every tick, one second apart.
  std::int64_t started = 0;  // The clock when the report started.
  std::int64_t next = 0;     // When the line is next due.
  std::int64_t steps = 0;    // Ticks drawn, in stepped mode.
  std::size_t columns = 0;   // The terminal's width; 0 when unknown.
  std::atomic<bool> shown{false};
  std::string line;
};
State state;

std::int64_t monotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// SIGINT or SIGTERM: the line goes, then the signal ends the process as it would have.
void onSignal(int signal_number) {
  if (state.shown.load()) {
    static_cast<void>(write(STDERR_FILENO, kErase.data(), kErase.size()));
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void eraseOnSignal(int signal_number) {
  struct sigaction old {};
  if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void appendSize(std::string& text, std::uint64_t bytes) {
  if (bytes < 1024) {
    text += std::to_string(bytes) + " B";
    return;
  }
  static constexpr std::string_view kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Moved up a unit before the one decimal would round to 1024.0.
  while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char number[32];
  std::snprintf(number, sizeof number, "%.1f ", value);
  text += number;
  text += kUnits[unit];
}

void appendDuration(std::string& text, std::uint64_t seconds) {
  char number[48];
  if (seconds >= 3600) {
    std::snprintf(number, sizeof number, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(number, sizeof number, "%" PRIu64 ":%02" PRIu64, seconds / 60, seconds % 60);
  }
  text += number;
}

void writeErr(std::string_view bytes) {
  static_cast<void>(hello::text::writeAll(STDERR_FILENO, bytes));
}

}  // namespace

bool reportsProgress(Reporting reporting, bool following, bool paged, bool out_terminal,
                     bool out_pipe, bool err_terminal) {
  if (reporting == Reporting::kNever || following || paged || !err_terminal) return false;
  return reporting == Reporting::kAlways || (!out_terminal && !out_pipe);
}

bool isPipe(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

std::optional<std::uint64_t> totalSize(std::span<const std::string_view> files) {
  std::uint64_t total = 0;
  for (const std::string_view file : files) {
    if (file == "-") return std::nullopt;
    struct stat st {};
    if (stat(std::string(file).c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

std::string progressText(std::uint64_t bytes, std::optional<std::uint64_t> total, double seconds) {
  std::string text = "logview: ";
  appendSize(text, bytes);
  const bool known = total && *total > 0;
  if (known) {
    text += " of ";
    appendSize(text, *total);
    const std::uint64_t done = std::min(bytes, *total);
    // Whole per cents, rounded down: 100% only once all of it is read.
    text += ", " + std::to_string(done * 100 / *total) + "%";
  }
  if (seconds <= 0) return text;
  const double rate = static_cast<double>(bytes) / seconds;
  text += ", ";
  appendSize(text, static_cast<std::uint64_t>(rate));
  text += "/s";
  if (known && rate >= 1) {
    const std::uint64_t rest = *total - std::min(bytes, *total);
    text += ", ";
    appendDuration(text,
                   static_cast<std::uint64_t>(std::llround(static_cast<double>(rest) / rate)));
    text += " left";
  }
  return text;
}

namespace detail {

void progressTick() {
  std::int64_t now = 0;
  if (state.stepped) {
    now = state.started + ++state.steps * static_cast<std::int64_t>(kNanosPerSecond);
  } else {
    now = monotonicNanos();
    if (now < state.next) return;
    state.next = now + kIntervalNanos;
  }
  const double seconds = static_cast<double>(now - state.started) / kNanosPerSecond;
  std::string text =
      progressText(progress_bytes.load(std::memory_order_relaxed), state.total, seconds);
  // Kept within the terminal's width: a line that wrapped could not be erased.
  if (state.columns > 0 && text.size() >= state.columns) text.resize(state.columns - 1);
  state.line.assign(kErase.substr(0, 1));
  state.line += text;
  state.line += kErase.substr(1);  // Clears what a longer line before left.
  state.shown.store(true);
  writeErr(state.line);
}

}  // namespace detail

void startProgress(std::optional<std::uint64_t> total, bool shares_terminal) {
  state.total = total;
  state.shares_terminal = shares_terminal;
  const char* steps = std::getenv("LOGVIEW_PROGRESS_STEPS");
  state.stepped = steps != nullptr && *steps != '\0';
  state.started = state.stepped ? 0 : monotonicNanos();
  state.next = state.started + kIntervalNanos;
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) state.columns = size.ws_col;
  eraseOnSignal(SIGINT);
  eraseOnSignal(SIGTERM);
  detail::progress_bytes.store(0);
  detail::progress_on.store(true);
}

void eraseProgress() {
  if (!state.shown.load()) return;
  writeErr(kErase);  // Before the flag: a signal meanwhile erases once more, which is harmless.
  state.shown.store(false);
}

void eraseProgressForOutput() {
  if (state.shares_terminal) eraseProgress();
}

void endProgress() {
  detail::progress_on.store(false);
  eraseProgress();
}

}  // namespace logview
