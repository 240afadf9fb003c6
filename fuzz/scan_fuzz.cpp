// Any argument vector (the input split on NUL bytes) through the command-line scan, by default and
// with options anywhere: it is either accepted, with every argument an option, a value, the "--"
// or an operand, or ends with status 2 and the usage text, after at most one diagnostic of the
// fixed set, which the result also gives alone. Where the default scan takes every argument as an
// option, the scan with options anywhere does the same.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <hello/cmdline/options.h>

#include "check.h"

namespace {

using hello::cmdline::ScanOutcome;

struct Scanned {
  hello::cmdline::ScanResult result;
  bool debug = false;
};

Scanned scan(const std::vector<std::string_view>& args, bool anywhere) {
  hello::cmdline::CommandOptionSet options("prog");
  const bool& debug = options.defineBoolOption("debug", false, "sets log level to debug");
  Scanned s{hello::cmdline::scanArguments(options, args, {.options_anywhere = anywhere}), false};
  s.debug = debug;
  const hello::cmdline::ScanResult& result = s.result;
  if (!result.exit_status) {
    HELLO_FUZZ_CHECK(result.output.empty() && result.outcome == ScanOutcome::kAccepted);
    HELLO_FUZZ_CHECK(result.consumed + result.operands.size() == args.size());
    if (!anywhere) {
      HELLO_FUZZ_CHECK(
          std::vector<std::string_view>(args.begin() + static_cast<std::ptrdiff_t>(result.consumed),
                                        args.end()) == result.operands);
    }
    return s;
  }
  HELLO_FUZZ_CHECK(*result.exit_status == 2);
  const std::string usage = options.usage();
  const std::string_view diagnostic = fuzz_support::rejectionDiagnostic(result.output, usage);
  HELLO_FUZZ_CHECK(diagnostic == result.diagnostic);
  if (diagnostic.empty()) {  // A request for help.
    HELLO_FUZZ_CHECK(result.outcome == ScanOutcome::kHelp);
    return s;
  }
  if (diagnostic.starts_with("bad flag syntax: -")) {
    HELLO_FUZZ_CHECK(result.outcome == ScanOutcome::kBadSyntax && result.option.empty());
  } else if (diagnostic.starts_with("flag provided but not defined: -")) {
    HELLO_FUZZ_CHECK(result.outcome == ScanOutcome::kUnknownOption &&
                     diagnostic.substr(diagnostic.find('-') + 1) == result.option);
  } else {
    HELLO_FUZZ_CHECK(diagnostic.starts_with("invalid boolean value \"") &&
                     diagnostic.ends_with(" for -debug: parse error"));
    HELLO_FUZZ_CHECK(result.outcome == ScanOutcome::kBadValue && result.option == "debug");
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> args = fuzz_support::splitOnNul(data, size);
  const Scanned by_default = scan(args, false);
  const Scanned anywhere = scan(args, true);
  if (by_default.result.operands.empty()) {
    HELLO_FUZZ_CHECK(anywhere.result.outcome == by_default.result.outcome);
    HELLO_FUZZ_CHECK(anywhere.result.output == by_default.result.output);
    HELLO_FUZZ_CHECK(anywhere.debug == by_default.debug);
  }
  return 0;
}
