// logview: shows saved JSON log lines the way a terminal shows them.
//
//   logview [OPTION...] [FILE...]
//
// Reads each FILE in turn (standard input for none or "-") and writes each line in the console
// form to standard output. Output is buffered, and flushed whenever the input has nothing more
// ready, so `tail -f app.log | logview` shows each line as it arrives; `-f` follows a file itself.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hello/build_info.h>
#include <hello/cmdline/options.h>
#include <hello/console/renderer.h>
#include <hello/logging/event.h>
#include <hello/logging/terminal.h>

#include "logview/input.h"
#include "logview/output.h"
#include "logview/pager.h"
#include "logview/parallel.h"
#include "logview/policy.h"
#include "logview/stream.h"

namespace logview {
namespace {

using hello::console::TimeStyle;

constexpr std::size_t kChunkSize = std::size_t{64} * 1024;

// -level: a level name as the logging library reads it.
class LevelOption final : public hello::cmdline::OptionValue {
 public:
  hello::cmdline::ValueError set(std::string_view text) override {
    const auto level = hello::logging::parseLevel(text);
    if (!level || *level > hello::logging::LogLevel::kPanic) {
      return hello::cmdline::ValueError::kParse;
    }
    text_ = text;
    value = hello::console::toLevel(*level);
    return hello::cmdline::ValueError::kNone;
  }
  [[nodiscard]] std::string show() const override { return text_; }
  [[nodiscard]] std::string_view kindWord() const override { return "level"; }
  [[nodiscard]] std::string_view valueWord() const override { return "NAME"; }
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

// SIGINT and SIGTERM end a follow: the handler only writes to this pipe.
int stop_pipe[2] = {-1, -1};
std::atomic<bool> stop_requested{false};

void requestStop(int /*signal*/) {
  stop_requested.store(true);
  const char byte = 0;
  static_cast<void>(write(stop_pipe[1], &byte, 1));
}

// True when a read of `fd` would block now.
bool nothingReady(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

// Reads `fd` to its end through the viewer; false (after saying why) when a read fails.
bool readToEnd(int fd, std::string_view name, Viewer& viewer, std::vector<char>& chunk) {
  while (true) {
    if (!viewer.output().buffer().empty() && nothingReady(fd)) viewer.output().flush();
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) {
        if (stop_requested.load()) return true;
        continue;
      }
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
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size <= 0 || count == 0) return size < 0 ? 0 : size;
  off_t at = size;
  std::uint64_t seen = 0;
  bool last_byte = true;
  while (at > 0) {
    const off_t from =
        at > static_cast<off_t>(chunk.size()) ? at - static_cast<off_t>(chunk.size()) : 0;
    const auto length = static_cast<std::size_t>(at - from);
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
      if (++seen == count) return from + static_cast<off_t>(i) + 1;
    }
    at = from;
  }
  return 0;
}

// A followed file: where it has been read up to, and for a regular file the bytes just before
// that position. Those bytes must still be there when the file is read on: a file truncated and
// written past the position again between two looks at it (a copytruncate rotation, with the
// writer quick) holds other bytes there, and reading on from the position would show the end of
// one of its lines as a line. A file that holds exactly these bytes there again is taken as the
// same: with as many of them as kMarkBytes no log writer makes that by chance, and even then the
// byte before the position is the one it was, so the reading goes on at the start of a line
// exactly when it would have before.
struct Followed {
  int fd = -1;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t position = 0;
  std::string mark;        // The last bytes before `position`, kMarkBytes of them when there are.
  bool rewritten = false;  // Already known not to hold `mark` any more.
};

constexpr std::size_t kMarkBytes = 1024;
static_assert(kMarkBytes < kChunkSize);

// Starts following `fd` from where it stands.
Followed startFollowing(int fd) {
  Followed file;
  file.fd = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) return file;
  file.device = st.st_dev;
  file.inode = st.st_ino;
  file.regular = S_ISREG(st.st_mode);
  if (!file.regular) return file;
  file.position = std::max<off_t>(lseek(fd, 0, SEEK_CUR), 0);
  const std::size_t length = std::min(static_cast<std::size_t>(file.position), kMarkBytes);
  file.mark.resize(length);
  const off_t from = file.position - static_cast<off_t>(length);
  file.rewritten = pread(fd, file.mark.data(), length, from) != static_cast<ssize_t>(length);
  return file;
}

enum class ReadOn { kData, kEnd, kRewritten, kFailed };

// Reads the next bytes of `file` into `chunk`, setting `data` to them. A regular file is read with
// its mark in the same read, so the bytes are known to come after it; kRewritten when they do not.
// kFailed leaves the reason in errno.
ReadOn readOn(Followed& file, std::vector<char>& chunk, std::string_view& data) {
  if (!file.regular) {
    const ssize_t n = read(file.fd, chunk.data(), chunk.size());
    if (n < 0) return ReadOn::kFailed;
    if (n == 0) return ReadOn::kEnd;
    data = {chunk.data(), static_cast<std::size_t>(n)};
    return ReadOn::kData;
  }
  if (file.rewritten) return ReadOn::kRewritten;
  const std::size_t held = file.mark.size();
  const ssize_t n =
      pread(file.fd, chunk.data(), chunk.size(), file.position - static_cast<off_t>(held));
  if (n < 0) return ReadOn::kFailed;
  const auto got = static_cast<std::size_t>(n);
  if (got < held || std::memcmp(chunk.data(), file.mark.data(), held) != 0) {
    return ReadOn::kRewritten;  // Shorter than the position, or other bytes before it.
  }
  if (got == held) return ReadOn::kEnd;
  data = {chunk.data() + held, got - held};
  file.position += static_cast<off_t>(data.size());
  const std::size_t keep = std::min(got, kMarkBytes);
  file.mark.assign(chunk.data() + got - keep, keep);
  return ReadOn::kData;
}

// Reads what is left of `file` through the viewer, up to its end as it is now.
void readRest(Followed& file, Viewer& viewer, std::vector<char>& chunk) {
  std::string_view data;
  while (!stop_requested.load()) {
    const ReadOn result = readOn(file, chunk, data);
    if (result == ReadOn::kFailed && errno == EINTR) continue;
    if (result != ReadOn::kData) return;
    viewer.feed(data);
  }
}

// Shows `fd` from where it stands and follows `path` after its end, as `tail -F` does, until
// SIGINT or SIGTERM; false (after saying why) when a read fails.
bool follow(int fd, const std::string& path, Viewer& viewer, std::vector<char>& chunk) {
  Followed file = startFollowing(fd);
  bool ok = true;
  std::string_view data;
  while (!stop_requested.load()) {
    // A pipe or a terminal may be quiet for long: what was read shows first.
    if (!file.regular && !viewer.output().buffer().empty() && nothingReady(file.fd)) {
      viewer.output().flush();
    }
    const ReadOn result = readOn(file, chunk, data);
    if (result == ReadOn::kData) {
      viewer.feed(data);
      continue;
    }
    if (result == ReadOn::kRewritten) {
      // Truncated, perhaps written again since: from the start of the new content.
      viewer.endInput();
      file.position = 0;
      file.mark.clear();
      file.rewritten = false;
      viewer.beginInput();
      continue;
    }
    if (result == ReadOn::kFailed) {
      if (errno == EINTR) continue;
      viewer.output().flush();
      complainErrno(path, errno);
      ok = false;
      break;
    }
    viewer.output().flush();
    struct stat now {};
    if (stat(path.c_str(), &now) == 0 && (now.st_ino != file.inode || now.st_dev != file.device)) {
      const int next = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (next >= 0) {
        // Replaced: the old file is read to its end first, lines written to it since it was last
        // read included, and then the new one from its start.
        readRest(file, viewer, chunk);
        viewer.endInput();
        viewer.output().flush();
        close(file.fd);
        file = startFollowing(next);
        viewer.beginInput();
        continue;
      }
    }
    pollfd p{stop_pipe[0], POLLIN, 0};
    poll(&p, 1, 100);
  }
  viewer.endInput();
  viewer.output().flush();
  close(file.fd);
  return ok;
}

unsigned cpusToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1U;
}

int run(int argc, char** argv) {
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
  const LevelOption& level = options.defineOption(
      "level", std::make_unique<LevelOption>(),
      "show only lines at this level or above: debug, info, warn, error, fatal, panic");
  const std::string& fields = options.defineTextOption(
      "fields", "", "show only these top-level fields, a comma-separated list");
  const std::string& omit = options.defineTextOption("omit", "", "hide these fields");
  const TimeOption& time = options.defineOption(
      "time", std::make_unique<TimeOption>(),
      "how times show: the short clock (9:30AM, the default), seconds (09:30:12),\n"
      "millis (09:30:12.345) or full (2026-12-21 09:30:12.345 +01:00)");
  const bool& utc = options.defineBoolOption("utc", false, "show times in UTC");
  const bool& follow_last = options.defineBoolOption(
      "f", false, "after the last FILE, show lines as they are appended, as tail -f does");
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
  const bool n_given = std::ranges::find(set, "n") != set.end();
  if (version) {
    const std::string text = "logview " + std::string(hello::Version) + "\n";
    static_cast<void>(write(STDOUT_FILENO, text.data(), text.size()));
    return 0;
  }
  const std::string_view standard_input[] = {"-"};
  if (files.empty()) files = standard_input;
  if ((follow_last || n_given) && std::ranges::all_of(files, [](auto f) { return f == "-"; })) {
    complain(follow_last ? "-f" : "-n", "applies to FILEs, not to standard input");
    return hello::cmdline::kUsageExitStatus;
  }

  const std::vector<std::string> shown_fields = splitNames(fields);
  const std::vector<std::string> omitted = splitNames(omit);
  const RenderPolicy view = filePolicy({.color = color,
                                        .min_level = level.value,
                                        .fields = shown_fields,
                                        .omit = omitted,
                                        .time = time.value,
                                        .utc = utc});
  Output out;
  Viewer viewer(view, max_line, out);
  std::vector<char> chunk(kChunkSize);
  // More threads than CPUs would only take turns on them.
  const unsigned cpus = cpusToUse();
  const unsigned worker_count =
      threads != 0 ? static_cast<unsigned>(std::min<std::uint64_t>(threads, cpus)) : cpus;

  if (follow_last) {
    if (pipe(stop_pipe) == 0) {
      fcntl(stop_pipe[1], F_SETFL, O_NONBLOCK);
      signal(SIGINT, &requestStop);
      signal(SIGTERM, &requestStop);
    }
  }
  struct stat output {};
  const bool output_is_file = fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode);
  const bool reads_terminal =
      std::ranges::find(files, "-") != files.end() && hello::logging::isTerminal(STDIN_FILENO);
  Pager pager;
  if (pager.start(pagerCommand(paging.value, follow_last, reads_terminal))) out.setPager(&pager);

  int status = 0;
  for (std::size_t i = 0; i < files.size() && !stop_requested.load(); ++i) {
    const std::string_view file = files[i];
    const bool last = i + 1 == files.size();
    viewer.beginInput();
    if (file == "-") {
      const std::optional<InputStart> start = startInput(STDIN_FILENO, "standard input", viewer);
      bool ok = start.has_value();
      if (ok && start->format != Format::kPlain) {
        ok = viewCompressed(STDIN_FILENO, "standard input", *start, std::nullopt, viewer,
                            stop_requested);
      } else if (ok) {
        ok = readToEnd(STDIN_FILENO, "standard input", viewer, chunk);
      }
      if (!ok) status = 1;
      viewer.endInput();
      if (last && follow_last) {
        out.flush();
        complain("-f", "cannot follow standard input");
        status = 1;
      }
      out.setStatusIfGone(status);
      continue;
    }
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
    if (output_is_file && regular && input.st_dev == output.st_dev &&
        input.st_ino == output.st_ino) {
      out.flush();
      complain(file, "input file is output file");
      status = 1;
      out.setStatusIfGone(status);
      close(fd);
      continue;
    }
    const std::optional<InputStart> start = startInput(fd, file, viewer);
    if (!start || start->format != Format::kPlain) {
      // Decompressed as a stream: neither mapped for the threads nor followed.
      const auto tail = n_given && regular ? std::optional(last_lines) : std::nullopt;
      bool ok = start && viewCompressed(fd, file, *start, tail, viewer, stop_requested);
      if (ok && last && follow_last) {
        out.flush();
        complain(file, "cannot follow a compressed file");
        ok = false;
      }
      if (!ok) status = 1;
      out.setStatusIfGone(status);
      close(fd);
      continue;
    }
    if (n_given && regular) lseek(fd, lastLinesStart(fd, last_lines, chunk), SEEK_SET);
    if (last && follow_last) {
      out.setStatusIfGone(status);
      if (!follow(fd, path, viewer, chunk)) status = 1;
      out.setStatusIfGone(status);
      continue;
    }
    bool ok = true;
    if (regular && worker_count > 1) {
      ok = viewInParallel(fd, file, viewer, worker_count);
    } else {
      ok = readToEnd(fd, file, viewer, chunk);
    }
    if (!ok) status = 1;
    out.setStatusIfGone(status);
    viewer.endInput();
    close(fd);
  }
  out.flush();
  pager.finish();
  return status;
}

}  // namespace
}  // namespace logview

int main(int argc, char** argv) {
  try {
    return logview::run(argc, argv);
  } catch (const std::bad_alloc&) {
    logview::complain("memory", "out of memory");
    return 1;
  }
}
