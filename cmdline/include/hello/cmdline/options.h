// hello/cmdline/options.h: a set of command-line options of several kinds, the scan of the
// arguments that sets them, and the usage text. One thread defines and parses a set; nothing in
// it is synchronised.
//
// Options are written `-name`, `--name`, `-name=value` or `--name=value`; an option that is not a
// switch also takes its value from the next argument (`-port 8080`, even `-offset -5`). A switch
// (a boolean option, or a custom kind that says it is one) takes a value only from its own
// argument, never from the next one. The scan stops at the first argument that does not begin with
// a hyphen, at a lone "-", and after "--"; asked to (ScanOptions::options_anywhere), it takes
// options anywhere before a "--" instead, as most Unix tools do. An option given twice keeps its
// last value; a custom kind sees every occurrence.
#ifndef HELLO_CMDLINE_OPTIONS_H_
#define HELLO_CMDLINE_OPTIONS_H_

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <hello/cmdline/values.h>

namespace hello::cmdline {

// The exit status of every rejected command line and of every request for help.
inline constexpr int kUsageExitStatus = 2;

// The value of one option: its cell, how a text sets it and how it is shown. Each built-in kind
// is one, and a program may define kinds of its own, such as a choice among names or a list. The
// option set owns it.
class OptionValue {
 public:
  OptionValue() = default;
  OptionValue(const OptionValue&) = delete;
  OptionValue& operator=(const OptionValue&) = delete;
  virtual ~OptionValue() = default;

  // Takes the value text of one occurrence; returns kNone, or why the text is refused.
  virtual ValueError set(std::string_view text) = 0;
  // The current value as it would be written on the command line.
  [[nodiscard]] virtual std::string show() const = 0;
  // The word for the kind in diagnostics ("integer" in `invalid integer value ...`).
  [[nodiscard]] virtual std::string_view kindWord() const = 0;
  // The word after the name in the usage text ("int" in `-port int`).
  [[nodiscard]] virtual std::string_view valueWord() const = 0;
  // Whether the current value is the kind's zero value, whose default the usage does not show.
  [[nodiscard]] virtual bool isZero() const { return show().empty(); }
  // Whether the option is a switch, as a boolean is: it may be given without "=value", which sets
  // it with the text "true", and never takes its value from the next argument. The usage shows no
  // value word for it.
  [[nodiscard]] virtual bool isSwitch() const { return false; }
  // Whether the usage shows the default quoted, as it does a text (`(default "a b")`).
  [[nodiscard]] virtual bool quotesDefault() const { return false; }
};

class CommandOptionSet {
 public:
  // `program_name` serves only the header of the usage text.
  explicit CommandOptionSet(std::string_view program_name) : program_name_(program_name) {}

  // Each define adds an option and returns its value cell, which holds the default until a parse
  // sets it. Cells live as long as the set. Names are compared byte for byte.
  //
  // Defining a name twice, or a name that is empty, begins with "-", or holds "=" or a NUL byte,
  // is a programming error. The set keeps the first such error (see definitionError) and every
  // later scan returns it as a rejected command line; the call still returns a cell (the first
  // definition's when it is of the same kind, or one that no argument sets) so that the caller's
  // code runs on.
  bool& defineBoolOption(std::string_view name, bool default_value, std::string_view usage);
  std::string& defineTextOption(std::string_view name, std::string_view default_value,
                                std::string_view usage);
  std::int64_t& defineIntOption(std::string_view name, std::int64_t default_value,
                                std::string_view usage);
  std::uint64_t& defineUintOption(std::string_view name, std::uint64_t default_value,
                                  std::string_view usage);
  double& defineFloatOption(std::string_view name, double default_value, std::string_view usage);
  std::chrono::nanoseconds& defineDurationOption(std::string_view name,
                                                 std::chrono::nanoseconds default_value,
                                                 std::string_view usage);
  // A kind of the program's own: `value`, never null, holds the default. Returns the value as
  // the caller's own type, so no cast is needed; a rejected definition returns it too, and then
  // no argument sets it.
  template <std::derived_from<OptionValue> T>
  T& defineOption(std::string_view name, std::unique_ptr<T> value, std::string_view usage) {
    T& cell = *value;
    adopt(name, std::move(value), usage);
    return cell;
  }

  // The first definition error, e.g. `option defined twice: -debug`, or empty.
  [[nodiscard]] const std::string& definitionError() const { return definition_error_; }

  // Replaces the usage header ("Usage of PROGRAM:") with `header`: the lines shown above the
  // options, such as "Usage: logview [OPTION...] [FILE...]" and one saying what the program does.
  // A final newline is added when missing.
  void setUsageHeader(std::string_view header);

  // The usage text: the header, then one entry per option in byte order of the names, e.g.
  // "Usage of prog:\n  -debug\n    \tsets log level to debug\n  -port int\n    \tport (default
  // 80)\n".
  [[nodiscard]] std::string usage() const;
  // The usage text's entry for the option `name` alone (the lines usage() shows for it, for a
  // rejection that names its accepted values); empty when no such option is defined.
  [[nodiscard]] std::string usageOf(std::string_view name) const;
  // The defined names close to `name`, an option the command line gave that is not defined, in
  // byte order: those that begin with it, and those it would be by a letter's case, or by at
  // most one letter added, dropped, changed or two swapped (two, for a name of 7 bytes or more;
  // none, for one of 1 or 2 bytes); none for an empty name.
  [[nodiscard]] std::vector<std::string_view> closeNames(std::string_view name) const;

  // One option as it stands: its name, its current value as written on a command line, and
  // whether the command line set it.
  struct Entry {
    std::string_view name;
    std::string value;
    bool set = false;
  };
  // Every option, in byte order of the names (for a configuration dump, or a test).
  [[nodiscard]] std::vector<Entry> entries() const;
  // The names of the options the command line set, in byte order, each once.
  [[nodiscard]] std::vector<std::string_view> setOptions() const;

 private:
  friend struct Scanner;

  struct CommandOption {
    std::string usage;
    std::string default_text;            // As at definition, in the command line's form.
    bool default_shown = false;          // Not the kind's zero value.
    std::unique_ptr<OptionValue> value;  // The cell, of any kind.
    bool set = false;
  };

  // Whether `name` may be defined; records the error when not.
  bool acceptName(std::string_view name);
  // Adds the option when its name is accepted; keeps a rejected value alive with the set.
  void adopt(std::string_view name, std::unique_ptr<OptionValue> value, std::string_view usage);
  template <typename Kind, typename... Args>
  auto& defineTyped(std::string_view name, std::string_view usage, Args&&... args);
  static void appendEntry(std::string& text, std::string_view name, const CommandOption& option);

  std::string program_name_;
  std::optional<std::string> header_;
  std::string definition_error_;
  std::vector<std::unique_ptr<OptionValue>> rejected_;         // Cells of rejected definitions.
  std::map<std::string, CommandOption, std::less<>> options_;  // Byte order of the names.
};

// How a scan reads the arguments.
struct ScanOptions {
  // Options may follow operands (`tool app.log -level=warn`): every argument before a "--" that
  // begins with a hyphen and is not a lone "-" is an option (or the value of the option before
  // it); the others, a lone "-" among them, and everything after the "--" are operands. By
  // default the first operand ends the options, and it and everything after it are operands.
  bool options_anywhere = false;
};

// How a scan ended.
enum class ScanOutcome : std::uint8_t {
  kAccepted,
  kHelp,             // -h or -help (with either hyphen count), not defined by the program.
  kUnknownOption,    // `option` is not defined.
  kBadValue,         // `option`'s value text was refused.
  kMissingValue,     // `option`, which takes a value, was the last argument, without one.
  kBadSyntax,        // An argument such as ---x or -=x.
  kDefinitionError,  // The set's definitions are in error (CommandOptionSet::definitionError).
};

// What a scan decided. Without `exit_status` the command line was accepted; with it, `output` is
// what goes to standard error (a diagnostic line and the usage text, or the usage text alone for a
// request for help) before the process ends with that status. A program that words its own
// rejections has the pieces: the outcome, the option at fault and the diagnostic line alone.
struct ScanResult {
  std::optional<int> exit_status;
  std::string output;
  std::size_t consumed = 0;  // How many arguments were options, their values or the "--".
  // The arguments that are not options, their values or the "--", in their order.
  std::vector<std::string_view> operands;
  ScanOutcome outcome = ScanOutcome::kAccepted;
  // The name of the option at fault, as the argument gives it (without its hyphens and value);
  // empty for any other outcome. A view into the arguments.
  std::string_view option;
  // The diagnostic line that `output` begins with, without its line feed; empty when accepted
  // and for a request for help.
  std::string diagnostic;
};

// Scans `args` (the arguments after the program name) and sets the cells of the options given.
// Any bytes are accepted as input; the outcome is always one of the above. A set with a definition
// error rejects every command line with that error as its diagnostic. Cells set before an error
// keep their new values, which matters only to callers that go on after a rejection.
[[nodiscard]] ScanResult scanArguments(CommandOptionSet& options,
                                       std::span<const std::string_view> args,
                                       const ScanOptions& how = {});

// Writes the usage text to standard error.
void printUsage(const CommandOptionSet& options);

// Scans `args` (the default scan: the first operand ends the options) and returns only if the
// command line is accepted, with the arguments that follow the options. Otherwise writes the scan's
// output to standard error and ends the process with its exit status (2).
std::span<const std::string_view> parseArguments(CommandOptionSet& options,
                                                 std::span<const std::string_view> args);

}  // namespace hello::cmdline

#endif  // HELLO_CMDLINE_OPTIONS_H_
