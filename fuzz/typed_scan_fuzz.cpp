// The scan of options of every kind: any arguments give an accepted command line with no output,
// a request for help with the usage text alone, or one diagnostic line and the usage text.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <hello/cmdline/options.h>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> args = fuzz_support::splitOnNul(data, size);
  hello::cmdline::CommandOptionSet options("prog");
  options.defineBoolOption("b", false, "boolean");
  options.defineIntOption("i", 0, "integer");
  options.defineUintOption("u", 0, "unsigned");
  options.defineFloatOption("f", 0, "float");
  options.defineDurationOption("d", std::chrono::nanoseconds(0), "duration");
  options.defineTextOption("t", "", "text");
  const hello::cmdline::ScanResult result = hello::cmdline::scanArguments(options, args);
  if (!result.exit_status) {
    HELLO_FUZZ_CHECK(result.output.empty() && result.consumed <= args.size());
    return 0;
  }
  HELLO_FUZZ_CHECK(*result.exit_status == 2);
  const std::string usage = options.usage();
  const std::string_view diagnostic = fuzz_support::rejectionDiagnostic(result.output, usage);
  if (diagnostic.empty()) return 0;  // A request for help.
  HELLO_FUZZ_CHECK(
      diagnostic.starts_with("bad flag syntax: -") ||
      diagnostic.starts_with("flag provided but not defined: -") ||
      diagnostic.starts_with("option needs a value: -") ||
      (diagnostic.starts_with("invalid ") &&
       (diagnostic.ends_with(": parse error") || diagnostic.ends_with(": value out of range"))));
  return 0;
}
