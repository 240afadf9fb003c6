// logview/settings.h: logview's command line, read into the settings of one run, or into the
// end of the process (a rejected command line, -h, -version) with what it writes.
#ifndef HELLO_LOGVIEW_SETTINGS_H_
#define HELLO_LOGVIEW_SETTINGS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hello/console/show.h>

#include "logview/filter.h"
#include "logview/index.h"
#include "logview/line.h"
#include "logview/pager.h"
#include "logview/policy.h"
#include "logview/progress.h"

namespace logview {

// What one run shows, and how.
struct Settings {
  bool color = false;
  Severity level = Severity::kNone;  // -level
  std::vector<std::string> fields;   // -fields
  std::vector<std::string> omit;     // -omit
  hello::console::TimeStyle time = hello::console::TimeStyle::kMillis;
  bool utc = false;
  bool inline_stacks = false;
  bool journal_fields = false;              // -journal-fields
  Written written = Written::kConsole;      // -raw: kRaw, or kRawEscaped at a terminal.
  bool follow = false;                      // -f
  bool sort = false;                        // -sort
  bool stats = false;                       // -stats: a summary instead of the lines.
  bool names = false;                       // -names, or its default
  std::optional<std::uint64_t> last_lines;  // -n N, or 10 with -f when -n is not given.
  std::uint64_t from_line = 1;              // -n +K: the first line of each FILE shown.
  std::uint64_t max_line = 0;
  unsigned threads = 1;  // For a large regular file; 1: it is read on this thread.
  Paging paging = Paging::kAuto;
  Reporting progress = Reporting::kAuto;  // -progress
  IndexUse index = IndexUse::kAuto;       // -index
  std::vector<std::string_view> files;    // Never empty: "-" is standard input.
  std::unique_ptr<ViewFilter> filter;     // -where, -since, -until; null when none is given.
  // The top-level members that -where and -fields name, each once: what a line that a filter may
  // leave out is read for besides its parts. Views of `filter` and `fields`.
  std::vector<std::string_view> members;
  // hello::console::memberShapes(members): the shapes those members are told by.
  std::array<std::uint64_t, 256> member_shapes{};

  // The policy the lines are read, kept and shown with. The settings must outlive it.
  [[nodiscard]] ViewPolicy policy() const;
};

// What the command line asks for: a run with its settings, or the end of the process with
// `exit_status`, after `out` is written to standard output and `err` to standard error.
struct CommandLine {
  std::optional<Settings> settings;
  int exit_status = 0;
  std::string out;
  std::string err;
};

// What the command line depends on besides its arguments.
struct Surroundings {
  std::string_view program = "logview";  // argv[0], for the usage text.
  std::string_view version;              // What -version shows after "logview ".
  bool color = false;  // Colour's default: standard output is a terminal, NO_COLOR unset or empty.
  bool raw_escaped = false;  // -raw writes to a terminal: escaped.
  std::int64_t now = 0;      // Relative times count back from here (nanoseconds since the epoch).
  unsigned cpus = 1;         // The CPUs logview may use.
};

// Reads the arguments after the program name. Any bytes give settings or an end with a
// diagnostic; the views in the settings point into `args`.
[[nodiscard]] CommandLine readCommandLine(std::span<const std::string_view> args,
                                          const Surroundings& around);

}  // namespace logview

#endif  // HELLO_LOGVIEW_SETTINGS_H_
