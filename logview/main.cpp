// logview: shows saved JSON log lines the way a terminal shows them.
//
//   logview [OPTION...] [FILE...]
//
// Reads each FILE in turn (standard input for none or "-") and writes each line in the console
// form to standard output. Output is buffered, and flushed whenever the input has nothing more
// ready, so `tail -f app.log | logview` shows each line as it arrives; `-f` follows the files
// themselves, and `-sort` merges them in time order. Only this function ends the process: every
// part below it returns what happened.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include <hello/build_info.h>
#include <hello/logging/terminal.h>
#include <hello/text/write.h>

#include "logview/names.h"
#include "logview/output.h"
#include "logview/pager.h"
#include "logview/progress.h"
#include "logview/range.h"
#include "logview/run.h"
#include "logview/settings.h"
#include "logview/stats.h"
#include "logview/stop.h"

namespace {

// The CPUs this process may run on, which can be fewer than the machine has, as under taskset. The
// call fails where the kernel's mask is larger than cpu_set_t, so the count of online CPUs is the
// second choice, and 1 the last.
unsigned cpusToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1U;
}

int run(int argc, char** argv) {
  using logview::Settings;
  signal(SIGPIPE, SIG_IGN);  // A closed reader shows as EPIPE, and ends the program quietly.
  const char* no_color = std::getenv("NO_COLOR");
  const bool terminal = hello::logging::isTerminal(STDOUT_FILENO);
  const logview::Surroundings around{
      .program = argc > 0 ? argv[0] : "logview",
      .version = hello::Version,
      .color = terminal && (no_color == nullptr || *no_color == '\0'),
      .raw_escaped = terminal,
      .now = logview::nowInstant(),
      .cpus = cpusToUse(),
  };
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const logview::CommandLine line = logview::readCommandLine(args, around);
  if (!line.settings) {
    static_cast<void>(hello::text::writeAll(STDOUT_FILENO, line.out));
    static_cast<void>(hello::text::writeAll(STDERR_FILENO, line.err));
    return line.exit_status;
  }
  const Settings& settings = *line.settings;
  const logview::ViewPolicy policy = settings.policy();
  // The names of -where and -fields that no line had are told at the end (names.h).
  const logview::NameWatch watch = logview::watchedNames(settings);
  logview::SeenNames seen(watch);
  const logview::NotingNames noting(watch.size() != 0 ? &seen : nullptr);
  if (settings.follow) logview::stopOnSignals();
  logview::Output out;
  const bool reads_terminal = std::ranges::find(settings.files, "-") != settings.files.end() &&
                              hello::logging::isTerminal(STDIN_FILENO);
  // The width of the terminal, asked before a pager takes standard output over.
  const std::size_t width = settings.stats ? logview::outputColumns() : 0;
  logview::Pager pager;
  const bool paged = pager.start(
      logview::pagerCommand(settings.paging, settings.follow, reads_terminal), settings.color);
  if (paged) out.setPager(&pager);
  if (logview::reportsProgress(settings.progress, settings.follow, paged, terminal,
                               !paged && logview::isPipe(STDOUT_FILENO),
                               hello::logging::isTerminal(STDERR_FILENO))) {
    logview::startProgress(logview::totalSize(settings.files), terminal);
  }
  const int status = settings.stats    ? logview::viewStats(settings, policy, out, width)
                     : settings.sort   ? logview::viewMerged(settings, policy, out)
                     : settings.follow ? logview::viewFollowed(settings, policy, out)
                                       : logview::viewInTurn(settings, policy, out);
  out.flush();
  logview::endProgress();  // The terminal as it was, before anything more is said there.
  pager.finish();
  // Below what the pager showed; only when every input was read to its end, so not when
  // following, after a stop or a failure, or when the reader has gone.
  if (!settings.follow && status == 0 && out.error() == 0 && !logview::stopRequested()) {
    static_cast<void>(hello::text::writeAll(STDERR_FILENO, seen.report()));
  }
  // A reader that has gone ends the run quietly, with the inputs' status; any other failure of
  // standard output is reported.
  if (out.error() != 0 && out.error() != EPIPE) {
    logview::complainErrno("standard output", out.error());
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    logview::complain("memory", "out of memory");
    return 1;
  }
}
