// hello/cmdline/options.h: a set of boolean command-line options, the scan of the arguments that
// sets them, and the usage text. One thread defines and parses a set; nothing in it is
// synchronised.
//
// Options are written `-name`, `--name`, `-name=value` or `--name=value`. A boolean option takes a
// value only from its own argument, never from the next one. The scan stops at the first argument
// that does not begin with a hyphen, at a lone "-", and after "--".
#ifndef HELLO_CMDLINE_OPTIONS_H_
#define HELLO_CMDLINE_OPTIONS_H_

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hello::cmdline {

// The exit status of every rejected command line and of every request for help.
inline constexpr int kUsageExitStatus = 2;

class CommandOptionSet {
 public:
  // `program_name` serves only the header of the usage text.
  explicit CommandOptionSet(std::string_view program_name) : program_name_(program_name) {}

  // Adds a boolean option and returns its value cell, which holds `default_value` until a parse
  // sets it. The cell lives as long as the set. Names are compared byte for byte.
  //
  // Defining a name twice, or a name that is empty, begins with "-", or holds "=" or a NUL byte,
  // is a programming error. The set keeps the first such error (see definitionError) and every
  // later scan returns it as a rejected command line; the call still returns a cell (the first
  // definition's, or one that no argument sets) so that the caller's code runs on.
  bool& defineBoolOption(std::string_view name, bool default_value, std::string_view usage);

  // The first definition error, e.g. `option defined twice: -debug`, or empty.
  [[nodiscard]] const std::string& definitionError() const { return definition_error_; }

  // The usage text: a header naming the program, then one entry per option in byte order of the
  // names, e.g. "Usage of prog:\n  -debug\n    \tsets log level to debug\n".
  [[nodiscard]] std::string usage() const;

 private:
  friend struct Scanner;

  struct CommandOption {
    std::string usage;
    std::string default_text;  // "true" or "false", as at definition.
    bool value = false;
  };

  // Whether `name` may be defined; records the error when not.
  bool acceptName(std::string_view name);

  std::string program_name_;
  std::string definition_error_;
  bool unreachable_cell_ = false;  // Handed out for a rejected definition.
  std::map<std::string, CommandOption, std::less<>> options_;  // Byte order of the names.
};

// What a scan decided. Without `exit_status` the command line was accepted; with it, `output` is
// what goes to standard error (a diagnostic line and the usage text, or the usage text alone for a
// request for help) before the process ends with that status.
struct ScanResult {
  std::optional<int> exit_status;
  std::string output;
  std::size_t consumed = 0;  // How many arguments were options (or the "--" after them).
};

// Scans `args` (the arguments after the program name) and sets the cells of the options given.
// Any bytes are accepted as input; the outcome is always one of the above. A set with a definition
// error rejects every command line with that error as its diagnostic. Cells set before an
// error keep their new values, which matters only to callers that go on after a rejection.
[[nodiscard]] ScanResult scanArguments(CommandOptionSet& options,
                                       std::span<const std::string_view> args);

// Writes the usage text to standard error.
void printUsage(const CommandOptionSet& options);

// Scans `args` and returns only if the command line is accepted, with the arguments that follow
// the options. Otherwise writes the scan's output to standard error and ends the process with its
// exit status (2).
std::span<const std::string_view> parseArguments(CommandOptionSet& options,
                                                 std::span<const std::string_view> args);

}  // namespace hello::cmdline

#endif  // HELLO_CMDLINE_OPTIONS_H_
