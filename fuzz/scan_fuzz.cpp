// Any argument vector (the input split on NUL bytes) through the command-line scan: it is either
// accepted, or ends with status 2 and the usage text, after at most one diagnostic of the fixed
// set.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <hello/cmdline/options.h>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> args = fuzz_support::splitOnNul(data, size);
  hello::cmdline::CommandOptionSet options("prog");
  options.defineBoolOption("debug", false, "sets log level to debug");
  const hello::cmdline::ScanResult result = hello::cmdline::scanArguments(options, args);
  if (!result.exit_status) {
    HELLO_FUZZ_CHECK(result.output.empty());
    return 0;
  }
  HELLO_FUZZ_CHECK(*result.exit_status == 2);
  const std::string usage = options.usage();
  const std::string_view diagnostic = fuzz_support::rejectionDiagnostic(result.output, usage);
  if (diagnostic.empty()) return 0;  // A request for help.
  HELLO_FUZZ_CHECK(diagnostic.starts_with("bad flag syntax: -") ||
                   diagnostic.starts_with("flag provided but not defined: -") ||
                   (diagnostic.starts_with("invalid boolean value \"") &&
                    diagnostic.ends_with(" for -debug: parse error")));
  return 0;
}
