// logview: shows saved JSON log lines the way a terminal shows them.
//
//   logview [OPTION...] [FILE...]
//
// Reads each FILE in turn (standard input for none or "-") and writes each line in the console
// form to standard output. Output is buffered, and flushed whenever the input has nothing more
// ready, so `tail -f app.log | logview` shows each line as it arrives; `-f` follows the files
// themselves, and `-sort` merges them in time order.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <hello/build_info.h>
#include <hello/cmdline/options.h>
#include <hello/console/renderer.h>
#include <hello/logging/event.h>
#include <hello/logging/terminal.h>

#include "logview/filter.h"
#include "logview/follow.h"
#include "logview/input.h"
#include "logview/merge.h"
#include "logview/output.h"
#include "logview/pager.h"
#include "logview/parallel.h"
#include "logview/policy.h"
#include "logview/stream.h"

namespace logview {
namespace {

using hello::console::TimeStyle;

// One buffer of this size is shared by the forward reads of readToEnd and the backward reads of
// lastLinesStart, which never need it at the same time.
constexpr std::size_t kChunkSize = std::size_t{64} * 1024;

// -level: a level name as the renderer reads the lines' levels (hello::console::levelNamed).
class LevelOption final : public hello::cmdline::OptionValue {
 public:
  hello::cmdline::ValueError set(std::string_view text) override {
    const Level level = hello::console::levelNamed(text);
    // kNone is the answer for an unknown name, so it is refused before anything is stored, and a
    // level set earlier stays as it was.
    if (level == Level::kNone) return hello::cmdline::ValueError::kParse;
    text_ = text;
    value = level;
    return hello::cmdline::ValueError::kNone;
  }
  [[nodiscard]] std::string show() const override { return text_; }
  [[nodiscard]] std::string_view kindWord() const override { return "level"; }
  [[nodiscard]] std::string_view valueWord() const override { return "NAME"; }
  // Stays kNone, which stands for no lowest level, until the option is given.
  Level value = Level::kNone;

 private:
  std::string text_;
};

// -time: one of the four displays.
class TimeOption final : public hello::cmdline::OptionValue {
 public:
  hello::cmdline::ValueError set(std::string_view text) override {
    static constexpr std::pair<std::string_view, TimeStyle> kNames[] = {
        {"clock", TimeStyle::kClock},
        {"seconds", TimeStyle::kSeconds},
        {"millis", TimeStyle::kMillis},
        {"full", TimeStyle::kFull},
    };
    // Names match whole and in lower case only; for any other text both the shown text and the
    // value are left as they were.
    for (const auto& [name, display] : kNames) {
      if (text == name) {
        text_ = name;
        value = display;
        return hello::cmdline::ValueError::kNone;
      }
    }
    return hello::cmdline::ValueError::kParse;
  }
  [[nodiscard]] std::string show() const override { return text_; }
  [[nodiscard]] std::string_view kindWord() const override { return "time display"; }
  [[nodiscard]] std::string_view valueWord() const override { return "clock|seconds|millis|full"; }
  [[nodiscard]] bool isZero() const override { return true; }  // "clock" is the default.
  TimeStyle value = TimeStyle::kClock;

 private:
  std::string text_ = "clock";
};

// Splits at commas and drops empty names, so "a,,b," gives a and b, and an empty list gives none.
// Spaces are kept as part of a name, and a repeated name stays repeated.
std::vector<std::string> splitNames(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (comma != 0) names.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return names;
}

// Reads `fd` to its end through the viewer; false (after saying why) when a read fails.
bool readToEnd(int fd, std::string_view name, Viewer& viewer, std::vector<char>& chunk) {
  while (true) {
    // The read below may wait for a long time, so lines already rendered are flushed first; while
    // more input is ready they stay buffered, to save writes.
    if (!viewer.output().buffer().empty() && nothingReady(fd)) viewer.output().flush();
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) {
        // A requested stop is no failure: returning true lets the caller end the input and close
        // up as it does at the end of a file. Any other signal just repeats the read.
        if (stopRequested()) return true;
        continue;
      }
      // Standard error is not buffered with the output, so the lines shown so far must go out
      // first to appear before the complaint.
      viewer.output().flush();
      complainErrno(name, errno);
      return false;
    }
    if (n == 0) return true;
    viewer.feed({chunk.data(), static_cast<std::size_t>(n)});
  }
}

// The offset where the last `count` lines of `fd` begin (a last line without its line feed
// counts), read backwards from the end.
off_t lastLinesStart(int fd, std::uint64_t count, std::vector<char>& chunk) {
  // This moves the position to the end, so the caller must seek to the returned offset before
  // reading. The descriptor has to be seekable, which the caller ensures by asking only for
  // regular files.
  const off_t size = lseek(fd, 0, SEEK_END);
  // A count of 0 gives the end of the file: with -f, only lines appended later are shown.
  if (size <= 0 || count == 0) return size < 0 ? 0 : size;
  off_t at = size;
  std::uint64_t seen = 0;
  // True only until the file's very last byte has been looked at. It is kept outside the loop over
  // chunks so that a line feed ending an earlier chunk is still counted.
  bool last_byte = true;
  while (at > 0) {
    // Steps back a chunk at a time, and the piece at the start of the file may be shorter: with
    // chunks of 65536 bytes, a file of 150000 is read from 84464, then 18928, then 0.
    const off_t from =
        at > static_cast<off_t>(chunk.size()) ? at - static_cast<off_t>(chunk.size()) : 0;
    const auto length = static_cast<std::size_t>(at - from);
    // A failed or short read, as when the file shrinks meanwhile, falls back to the whole file
    // rather than to an offset found from incomplete bytes.
    if (pread(fd, chunk.data(), length, from) != static_cast<ssize_t>(length)) return 0;
    for (std::size_t i = length; i-- > 0;) {
      if (chunk[i] != '\n') {
        last_byte = false;
        continue;
      }
      if (last_byte) {  // The final line feed ends the last line; it starts none.
        last_byte = false;
        continue;
      }
      // The line feed found ends the line before the wanted ones, so they begin one byte after it.
      // For "a\nb\nc\n" and a count of 2, the one at 5 is passed over, those at 3 and 1 are
      // counted, and the result is 2; without the final line feed the result is the same.
      if (++seen == count) return from + static_cast<off_t>(i) + 1;
    }
    at = from;
  }
  // The file has no more than `count` lines, so all of it is wanted.
  return 0;
}

// -sort: the inputs merged, then with -f each FILE followed from its end; `paths` are theirs,
// empty for standard input.
bool showMerged(std::span<const MergeInput> inputs, std::span<const std::string_view> paths,
                bool follow, FollowSet& followed, Output& out) {
  // The two spans run in parallel, one path for each input. A failed merge only sets the result:
  // the loop below still has to close each descriptor or hand it on.
  bool ok = mergeByTime(inputs, follow);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Asked before the path, because a compressed input may be a FILE or standard input and
    // neither can be followed.
    if (inputs[i].reader != nullptr && inputs[i].reader->compressed()) {
      if (follow) {
        // Ends the input in its viewer and flushes before complaining, so that the message comes
        // after what the merge showed.
        inputs[i].viewer->endInput();
        out.flush();
        complain(inputs[i].name, "cannot follow a compressed file");
        ok = false;
      }
      close(inputs[i].fd);
    } else if (!paths[i].empty()) {
      if (follow) {
        // The descriptor is handed over open, at the position the merge left it, and with the same
        // viewer; closing it here would leave nothing to follow.
        followed.add(inputs[i].fd, std::string(paths[i]), *inputs[i].viewer);
      } else {
        close(inputs[i].fd);
      }
    } else if (follow) {
      inputs[i].viewer->endInput();
      out.flush();
      complain("-f", "cannot follow standard input");
      ok = false;
    }
  }
  return ok;
}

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

// Runs in a fixed order: define and parse the options, refuse bad usage, start the pager, then go
// through the files. Each is shown at once, or only opened and queued for the merge or for
// following, which run after the loop. Returns 0, 1 when some input failed, or the usage status;
// one bad file does not keep the next from being shown.
int run(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // A closed reader shows as EPIPE, and ends the program quietly.
  const char* no_color = std::getenv("NO_COLOR");
  const bool color_default =
      hello::logging::isTerminal(STDOUT_FILENO) && (no_color == nullptr || *no_color == '\0');

  hello::cmdline::CommandOptionSet options(argc > 0 ? argv[0] : "logview");
  options.setUsageHeader(
      "Usage: logview [OPTION...] [FILE...]\n"
      "Shows saved JSON log lines in the console form; standard input for no FILE, or for -.");
  // The options are bound as references, filled in when the arguments are parsed further down;
  // what depends on their values has to come after that.
  const bool& color = options.defineBoolOption(
      "color", color_default,
      "colour the console lines; on by default when standard output is a terminal\n"
      "and NO_COLOR is unset or empty");
  const LevelOption& level = options.defineOption(
      "level", std::make_unique<LevelOption>(),
      "show only lines at this level or above: trace, debug, info, warn, error, fatal,\n"
      "panic (any case; also warning, err, critical and the other names loggers use)");
  const std::string& fields = options.defineTextOption(
      "fields", "", "show only these top-level fields, a comma-separated list");
  const std::string& omit = options.defineTextOption("omit", "", "hide these fields");
  const TimeOption& time = options.defineOption(
      "time", std::make_unique<TimeOption>(),
      "how times show: the short clock (9:30AM, the default), seconds (09:30:12),\n"
      "millis (09:30:12.345) or full (2026-12-21 09:30:12.345 +01:00)");
  const bool& utc = options.defineBoolOption("utc", false, "show times in UTC");
  // One instant serves both bounds and the filter, so -since and -until given together are
  // measured from the same moment.
  const std::int64_t now = nowInstant();  // Relative times count back from the start.
  const WhereOption& where = options.defineOption(
      "where", std::make_unique<WhereOption>(),
      "show only lines that meet EXPR, e.g. 'level>=warn and http.status>=500';\n"
      "may be given again: each must hold (see logview(1))");
  const TimeBoundOption& since =
      options.defineOption("since", std::make_unique<TimeBoundOption>(now),
                           "show only lines at this time or later: 2026-03-29T10:00:00Z, a local\n"
                           "2026-03-29 10:00[:00], -15m, -3h, -2d, today, yesterday or now");
  const TimeBoundOption& until =
      options.defineOption("until", std::make_unique<TimeBoundOption>(now),
                           "show only lines before this time (the forms of -since)");
  const bool& inline_stacks = options.defineBoolOption(
      "inline-stacks", false, "keep stack traces in their field rather than below the line");
  const bool& raw = options.defineBoolOption(
      "raw", false,
      "write the lines that pass the filters as they were read, for other tools\n"
      "(escaped when standard output is a terminal)");
  const bool& follow = options.defineBoolOption(
      "f", false, "after the end of the FILEs, show lines as they are appended, as tail -f does");
  const bool& sort = options.defineBoolOption(
      "sort", false,
      "merge the FILEs, each in time order, by time; with -f, then lines as they come");
  const bool& names = options.defineBoolOption(
      "names", false, "start each line with its FILE's name; the default when -f follows several");
  const std::uint64_t& last_lines =
      options.defineUintOption("n", 0, "start with the last N lines of each FILE");
  const std::uint64_t& max_line =
      options.defineUintOption("max-line", 1 << 20, "longer lines pass through escaped, unread");
  const std::uint64_t& threads =
      options.defineUintOption("threads", 0, "threads for large files; 0: one per CPU");
  const PagingOption& paging = options.defineOption(
      "pager", std::make_unique<PagingOption>(),
      "page the output through $PAGER (less by default): at a terminal (auto, the\n"
      "default), never, or always; never while following");
  const bool& version = options.defineBoolOption("version", false, "print the version and exit");
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::span<const std::string_view> files = hello::cmdline::parseArguments(options, args);
  const std::vector<std::string_view> set = options.setOptions();
  // The value alone cannot tell a missing -n from -n 0, which asks for no old lines at all, so the
  // options actually set are looked up. In the same way, an explicit -names=false beats the
  // default for following several files.
  const bool n_given = std::ranges::find(set, "n") != set.end();
  const bool names_given = std::ranges::find(set, "names") != set.end();
  if (version) {
    const std::string text = "logview " + std::string(hello::Version) + "\n";
    static_cast<void>(write(STDOUT_FILENO, text.data(), text.size()));
    return 0;
  }
  // Declared outside the condition because `files` is only a view of it and is used to the end of
  // the function.
  const std::string_view standard_input[] = {"-"};
  if (files.empty()) files = standard_input;
  // Refused only when no real file is named. In a mix, -n is passed over for standard input, and
  // -f complains about it once its content has been shown.
  if ((follow || n_given) && std::ranges::all_of(files, [](auto f) { return f == "-"; })) {
    complain(follow ? "-f" : "-n", "applies to FILEs, not to standard input");
    return hello::cmdline::kUsageExitStatus;
  }

  const std::vector<std::string> shown_fields = splitNames(fields);
  const std::vector<std::string> omitted = splitNames(omit);
  const FilterSetup filter = makeViewFilter(where, since, until, now);
  if (!filter.diagnostic.empty()) {
    static_cast<void>(write(STDERR_FILENO, filter.diagnostic.data(), filter.diagnostic.size()));
    return hello::cmdline::kUsageExitStatus;
  }
  const RenderPolicy view = filePolicy({.color = color,
                                        .min_level = level.value,
                                        .fields = shown_fields,
                                        .omit = omitted,
                                        .time = time.value,
                                        .utc = utc,
                                        .raw = raw,
                                        .inline_stacks = inline_stacks});
  Output out;
  const Written written = !raw                                        ? Written::kConsole
                          : hello::logging::isTerminal(STDOUT_FILENO) ? Written::kRawEscaped
                                                                      : Written::kRaw;
  RenderPolicy filtered = view;  // With the filter -where, -since and -until ask for, if any.
  // A borrowed pointer: `filter` must outlive each viewer made from this policy, which holds as
  // all of them are locals declared after it.
  filtered.filter = filter.filter.get();
  Viewer viewer(filtered, max_line, out);
  viewer.setWritten(written);
  std::vector<char> chunk(kChunkSize);
  // More threads than CPUs would only take turns on them.
  const unsigned cpus = cpusToUse();
  // The minimum is taken in 64 bits before narrowing: -threads 4294967296 on 8 CPUs gives 8, where
  // narrowing first would give 0.
  const unsigned worker_count =
      threads != 0 ? static_cast<unsigned>(std::min<std::uint64_t>(threads, cpus)) : cpus;

  if (follow) stopOnSignals();
  struct stat output {};
  const bool output_is_file = fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode);
  // An explicit -names decides; otherwise names show only when several files are followed, where
  // lines from different files mix.
  const bool with_names = names_given ? names : follow && files.size() > 1;
  // -sort and -f read the FILEs together, each through a viewer of its own.
  const bool together = sort || follow;
  // A deque because the merge inputs and the follow set refer to viewers by address while later
  // files still add more; a vector would move them as it grows. The same goes for the readers
  // below.
  std::deque<Viewer> viewers;
  std::vector<MergeInput> merged;
  // Kept in step with `merged`, index by index; an empty entry marks standard input.
  std::vector<std::string_view> merged_paths;
  FollowSet followed(out);
  std::deque<InputReader> readers;  // -sort's, for inputs whose first bytes were taken.
  const bool reads_terminal =
      std::ranges::find(files, "-") != files.end() && hello::logging::isTerminal(STDIN_FILENO);
  Pager pager;
  // Started after the last early return, so that a usage error never opens a pager, and before any
  // input is read, so that all of the output can go through it.
  if (pager.start(pagerCommand(paging.value, follow, reads_terminal))) out.setPager(&pager);

  int status = 0;
  for (std::size_t i = 0; i < files.size() && !stopRequested(); ++i) {
    const std::string_view file = files[i];
    Viewer& input_viewer = together ? viewers.emplace_back(filtered, max_line, out) : viewer;
    if (together) input_viewer.setWritten(written);
    if (with_names)
      input_viewer.setLinePrefix(namePrefix(file == "-" ? "standard input" : file, color));
    input_viewer.beginInput();
    if (file == "-") {
      std::optional<InputStart> start = startInput(STDIN_FILENO, "standard input", input_viewer);
      // startInput has already said why it failed, so only the status is left to set.
      bool ok = start.has_value();
      if (ok && sort) {
        InputReader& reader = readers.emplace_back(STDIN_FILENO, std::move(*start));
        merged.push_back({STDIN_FILENO, "standard input", &input_viewer, &reader});
        merged_paths.emplace_back();
        continue;
      }
      if (ok && start->format != Format::kPlain) {
        ok = viewCompressed(STDIN_FILENO, "standard input", std::move(*start), std::nullopt,
                            input_viewer);
      } else if (ok) {
        // Bytes taken from a pipe to learn its format cannot be read again, so they are fed before
        // the rest.
        input_viewer.feed(start->head);
        ok = readToEnd(STDIN_FILENO, "standard input", input_viewer, chunk);
      }
      if (!ok) status = 1;
      input_viewer.endInput();
      if (follow) {
        out.flush();
        complain("-f", "cannot follow standard input");
        status = 1;
      }
      out.setStatusIfGone(status);
      continue;
    }
    // open needs a terminated string, which a string_view does not promise.
    const std::string path(file);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      out.flush();  // Keep the order of what was shown and what went wrong.
      complainErrno(file, errno);
      status = 1;
      out.setStatusIfGone(status);
      continue;
    }
    struct stat input {};
    const bool regular = fstat(fd, &input) == 0 && S_ISREG(input.st_mode);
    // Device and inode together identify a file whatever name it was opened by. With `logview
    // app.log >> app.log`, each line written would become new input, and the reading might never
    // end.
    if (output_is_file && regular && input.st_dev == output.st_dev &&
        input.st_ino == output.st_ino) {
      out.flush();
      complain(file, "input file is output file");
      status = 1;
      out.setStatusIfGone(status);
      close(fd);
      continue;
    }
    std::optional<InputStart> start = startInput(fd, file, input_viewer);
    if (!start) {
      status = 1;
      out.setStatusIfGone(status);
      close(fd);
      continue;
    }
    const bool compressed = start->format != Format::kPlain;
    // With -f the content is still shown once to its end, and only then is the complaint made.
    // Under -sort the file goes on instead to be merged through a decompressing reader.
    if (compressed && !sort) {
      // Decompressed as a stream: neither mapped for the threads nor followed.
      const auto tail = n_given && regular ? std::optional(last_lines) : std::nullopt;
      bool ok = viewCompressed(fd, file, std::move(*start), tail, input_viewer);
      if (ok && follow) {
        out.flush();
        complain(file, "cannot follow a compressed file");
        ok = false;
      }
      if (!ok) status = 1;
      out.setStatusIfGone(status);
      close(fd);
      continue;
    }
    std::uint64_t skip = 0;  // For a compressed file under -sort.
    // Both ways of finding the last lines go over the file before it is shown, which a pipe does
    // not allow, so -n has no effect on one.
    if (n_given && regular) {
      if (compressed) {
        // Compressed bytes give no offset to seek to, so the lines to pass over are counted: for
        // 10 lines and -n 3 this is 7, and the position is back where it was for the reader.
        skip = linesBefore(fd, *start, last_lines);
      } else {
        lseek(fd, lastLinesStart(fd, last_lines, chunk), SEEK_SET);
      }
    }
    if (sort) {
      // The reader begins where the descriptor stands, so the seek above for a plain file must
      // come first. The descriptor stays open until showMerged closes it or has it followed.
      InputReader& reader = readers.emplace_back(fd, std::move(*start), skip);
      merged.push_back({fd, file, &input_viewer, &reader});
      merged_paths.push_back(file);
      out.setStatusIfGone(status);
      continue;
    }
    input_viewer.feed(start->head);  // What a pipe gave to show its format.
    if (follow) {
      // Only registered here: the descriptor stays open, and reading starts in run() once each
      // file has been added.
      followed.add(fd, path, input_viewer);
    } else {
      bool ok = true;
      // Several threads need a file of known extent, so pipes and devices are read in order, as is
      // everything when there is one worker. Without -sort or -f, `viewer` is the same object as
      // `input_viewer`.
      if (regular && worker_count > 1) {
        ok = viewInParallel(fd, file, viewer, worker_count);
      } else {
        ok = readToEnd(fd, file, viewer, chunk);
      }
      if (!ok) status = 1;
      viewer.endInput();
      close(fd);
    }
    out.setStatusIfGone(status);
  }
  // Must precede followed.run(), since under -sort it is showMerged that fills the follow set.
  if (sort && !showMerged(merged, merged_paths, follow, followed, out)) status = 1;
  out.setStatusIfGone(status);
  if (follow && !followed.run()) status = 1;
  // The last buffered lines have to reach the pager before it is finished.
  out.flush();
  pager.finish();
  return status;
}

}  // namespace
}  // namespace logview

// Running out of memory anywhere in the run ends with a message and status 1 rather than an abort;
// other exceptions are not caught here.
int main(int argc, char** argv) {
  try {
    return logview::run(argc, argv);
  } catch (const std::bad_alloc&) {
    logview::complain("memory", "out of memory");
    return 1;
  }
}
