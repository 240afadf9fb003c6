// logview/progress.h: the one-line report of how far the reading has come (bytes read, the per
// cent of the regular FILEs' total size, the rate, the time left), written on standard error at a
// terminal while logview works through inputs that end, and erased when it ends, when it is
// stopped by SIGINT or SIGTERM, and before any message logview writes there.
//
// The reading loops count the bytes they read between reads (never a line at a time): count() is
// one relaxed atomic add, safe from any thread; tick() looks at the clock, and is for the thread
// that reads the inputs and renders, which alone draws the line. Without a report both cost one
// load of a flag.
#ifndef HELLO_LOGVIEW_PROGRESS_H_
#define HELLO_LOGVIEW_PROGRESS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <hello/cmdline/options.h>

#include "logview/choice.h"

namespace logview {

enum class Reporting {
  kAuto,    // When standard error is a terminal and standard output is not.
  kNever,   // No report.
  kAlways,  // Whenever standard error is a terminal.
};

// -progress: auto, never or always.
inline constexpr ChoiceOption<Reporting, 3>::Names kReportingNames{{
    {"auto", Reporting::kAuto},
    {"never", Reporting::kNever},
    {"always", Reporting::kAlways},
}};
class ReportingOption final : public ChoiceOption<Reporting, 3> {
 public:
  ReportingOption() : ChoiceOption(kReportingNames, "progress choice") {}
};

// Whether a run reports its progress: never while following (it never ends) or while a pager
// shows the output (it owns the screen); otherwise as `reporting` says, standard error always
// being a terminal. `auto` leaves out a standard output that is a terminal, and one that is a pipe
// or a socket (`out_pipe`): its reader (less, grep) most often writes to the same terminal, and
// the line would be drawn over what it shows.
[[nodiscard]] bool reportsProgress(Reporting reporting, bool following, bool paged,
                                   bool out_terminal, bool out_pipe, bool err_terminal);

// Whether `fd` is a pipe or a socket.
[[nodiscard]] bool isPipe(int fd);

// The total size of `files` when every one is a regular file ("-" is standard input); none when
// one is not, as there is then no knowing how much is to come. A file that cannot be looked at
// counts nothing: it will not be read.
[[nodiscard]] std::optional<std::uint64_t> totalSize(std::span<const std::string_view> files);

// A line of the report: the bytes read, and of the total when it is known, its per cent; the rate
// when some time has passed (`seconds`), and the time left when both are known. Sizes in B, KiB,
// MiB, GiB, TiB with one decimal.
[[nodiscard]] std::string progressText(std::uint64_t bytes, std::optional<std::uint64_t> total,
                                       double seconds);

namespace detail {
extern std::atomic<bool> progress_on;
extern std::atomic<std::uint64_t> progress_bytes;
void progressTick();
}  // namespace detail

// Starts the report on standard error, out of `total` bytes when that is known. `shares_terminal`:
// standard output is a terminal too, so the line is erased before each write of output. SIGINT and
// SIGTERM, unless ignored, erase the line before they end the process as they would have. With
// LOGVIEW_PROGRESS_STEPS set in the environment (for tests) every tick draws the line, and the
// clock goes one second further at each: the bytes written depend on the reads alone.
void startProgress(std::optional<std::uint64_t> total, bool shares_terminal);

// `bytes` more read, from any thread.
inline void progressCount(std::size_t bytes) {
  if (detail::progress_on.load(std::memory_order_relaxed)) {
    detail::progress_bytes.fetch_add(bytes, std::memory_order_relaxed);
  }
}
// Redraws the line when it is due (a few times a second); on the reading thread only.
inline void progressTick() {
  if (detail::progress_on.load(std::memory_order_relaxed)) detail::progressTick();
}
// Both: bytes read by the reading thread (none: no tick).
inline void progressRead(std::size_t bytes) {
  if (bytes != 0 && detail::progress_on.load(std::memory_order_relaxed)) {
    detail::progress_bytes.fetch_add(bytes, std::memory_order_relaxed);
    detail::progressTick();
  }
}

// Erases the line when it shows, so that a message on standard error starts a line of its own;
// the next tick draws it again below. Nothing without a report.
void eraseProgress();
// Before writing standard output: erases the line when standard output is a terminal too.
void eraseProgressForOutput();
// Erases the line and ends the report.
void endProgress();

}  // namespace logview

#endif  // HELLO_LOGVIEW_PROGRESS_H_
