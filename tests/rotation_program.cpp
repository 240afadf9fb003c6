// Writes numbered lines through a RotatingFileWriter with small files, and reports each line's
// number on standard output once its write returned, for rotating_file_writer_test to kill it at
// a chosen count and check the files.
//   rotation_program numbered DIR   size rotation, numbered names, no compression
//   rotation_program dated DIR      size and hourly rotation (a clock that moves an hour every 50
//                                   lines), dated names, gzip
// After kLines lines it waits to be killed. Exits with status 2 on a bad command line, 3 when a
// write fails.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <hello/logging/rotating_file_writer.h>

#include "rotation_line.h"

namespace {

constexpr int kLines = 1200;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view mode = argv[1];
  if (mode != "numbered" && mode != "dated") return 2;
  setenv("TZ", "UTC0", 1);
  int line = 0;
  hello::logging::RotatingFileOptions options{.max_bytes = 512, .keep = 200};
  if (mode == "dated") {
    options.period = hello::logging::RotationPeriod::kHourly;
    options.naming = hello::logging::RotationNaming::kDated;
    options.compress = true;
    options.clock = [&line] { return std::int64_t{1798000000} + std::int64_t{line / 50} * 3600; };
  }
  hello::logging::RotatingFileWriter file(std::string(argv[2]) + "/app.log", options);
  if (file.open()) return 3;
  for (line = 0; line < kLines; ++line) {
    if (file.write(testing_support::rotationLine(line)).error) return 3;
    const std::string report = std::to_string(line) + "\n";
    if (::write(STDOUT_FILENO, report.data(), report.size()) !=
        static_cast<ssize_t>(report.size())) {
      return 3;
    }
  }
  while (true) pause();
}
