// Sampling as a program meets it at its end. Debug lines go one in ten through a static sampler
// and a static buffered writer to standard output; the clock is fixed, so no report is due before
// the end, and sampler_test checks that the report arrives after the kept lines.
//   sampler_program return N   N debug lines, then return from main
//   sampler_program exit N     the same, ending with exit(0) from a function
//   sampler_program fork N     N lines, then a child made by fork() leaves out three of its own
//                              and exits; the parent ends after it
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <hello/logging/buffered_writer.h>
#include <hello/logging/event.h>
#include <hello/logging/sampler.h>

namespace {

namespace logging = hello::logging;

std::int64_t fixedClock() { return 1797868382; }  // 2026-12-21T15:53:02Z

logging::FdWriter out(STDOUT_FILENO);

void logLines(const logging::EventLogger& logger, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    logger.beginEvent(logging::LogLevel::kDebug).addInt("i", i).finish("line");
  }
}

[[noreturn]] void endWithExit() { std::exit(0); }

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const int n = argc > 2 ? std::atoi(argv[2]) : 0;
  static logging::BufferedWriter buffered(&out);
  static logging::Sampler sampler(&buffered, {.one_in = 10, .clock = &fixedClock});
  const logging::EventLogger logger = logging::EventLogger(&buffered).withSampler(&sampler);
  logLines(logger, 0, n);
  if (mode == "exit") endWithExit();
  if (mode == "fork") {
    buffered.flush();
    const pid_t child = fork();
    if (child == 0) {
      logLines(logger, n, 4);  // One kept, three left out.
      std::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  return mode == "return" || mode == "fork" ? 0 : 2;
}
