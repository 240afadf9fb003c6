// hello/logging/rotating_file_writer.h: log lines appended to a file that the writer itself moves
// aside when it grows too large or when a local hour or day ends, keeping a number of old files.
//
//   hello::logging::RotatingFileWriter file("/var/log/app.log",
//       {.max_bytes = 64 << 20, .period = hello::logging::RotationPeriod::kDaily, .keep = 7,
//        .compress = true});
//   if (const std::error_code e = file.open()) { ... }
//
// Old files are named app.log.1 (the newest) to app.log.N (numbered), or after the local period
// their lines began in, app-2026-12-21.log or app-2026-12-21-14.log (dated), with .1, .2, ...
// before the extension for the second and later files of one period (app-2026-12-21.1.log). With
// `compress`, a thread of the writer's own gzips each old file (app.log.1.gz), off the callers'
// path.
//
// A line is never split across files: rotation happens between lines, and a line larger than
// max_bytes goes whole into a file of its own. Rotation only renames files, in an order that
// leaves every line written in exactly one file at every instant, so a process killed at any
// moment neither loses a line whose write returned nor has it twice. open() finishes what such a
// crash interrupted: it removes a half-written .gz, keeps an old file whose .gz is not its
// complete copy (and compresses it again), closes the gaps in the numbers and removes the files
// beyond `keep`.
//
// In a child made by fork() the writer never rotates (the parent owns the files): its lines go to
// the current file, and when the parent has rotated, the child reopens the path before its next
// line. Like FileWriter, a writer in static storage stays open until the process ends, and lines
// of other threads are dropped once the process is ending.
#ifndef HELLO_LOGGING_ROTATING_FILE_WRITER_H_
#define HELLO_LOGGING_ROTATING_FILE_WRITER_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include <hello/logging/sink.h>
#include <hello/logging/writer.h>

namespace hello::logging {

enum class RotationPeriod : std::uint8_t {
  kNone,    // By size only.
  kHourly,  // When the local hour ends.
  kDaily,   // At local midnight, as the zone gives it (a day may have 23 or 25 hours).
};

enum class RotationNaming : std::uint8_t {
  kNumbered,  // app.log.1 (the newest) ... app.log.N
  kDated,     // app-2026-12-21.log, app-2026-12-21-14.log (hourly), app-2026-12-21.1.log ...
};

struct RotatingFileOptions {
  std::uint64_t max_bytes = 0;  // Rotate before a line that would make the file larger; 0: never.
  RotationPeriod period = RotationPeriod::kNone;
  RotationNaming naming = RotationNaming::kNumbered;
  std::size_t keep = 5;   // Old files kept; the oldest beyond are removed. 0: none is kept.
  bool compress = false;  // Gzip old files on the writer's own thread.
  mode_t mode = 0644;     // For files the writer creates (the umask applies).
  // Seconds since the epoch, read before each write when `period` is set; empty: the wall clock.
  std::function<std::int64_t()> clock;
};

// A SafeByteSink (hello/logging/sink.h). Each write (a batch's lines in one) rotates first when the
// period has ended or when the next line would pass max_bytes. A rotation that fails is reported
// in the result, and the lines go on to the current file. A writer that is not open reports
// EBADF. The writer's destruction closes the file and ends the compressing thread after the file
// it is on; old files still waiting stay uncompressed until the next open().
class RotatingFileWriter final : public SafeByteSink {
 public:
  // Nothing is opened until open().
  explicit RotatingFileWriter(std::string path, RotatingFileOptions options = {});

  // Puts the old files in order (see above), then opens the path for appending, creating it if
  // needed, close-on-exec. Returns the system's error, or none.
  std::error_code open();

  // Returns when every old file handed to the compressing thread so far is compressed (or has
  // failed, which the thread reports on standard error).
  void awaitCompression();

  [[nodiscard]] const std::string& path() const;

 private:
  class State;
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_ROTATING_FILE_WRITER_H_
