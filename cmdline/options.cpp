/*
 * Keeps a table of named options, each owning a typed value cell, and fills the cells from an
 * argument list. The define calls come first and hand out references to the cells' values; a later
 * scan parses each value text straight into its cell, so the program reads results through those
 * references. A bad or repeated definition is only recorded, and the next scan reports it before
 * looking at an argument. Usage text is built from the same table, with defaults captured at
 * definition, and goes into the result of a refused scan.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include <hello/cmdline/options.h>
#include <hello/text/quote.h>
#include <hello/text/write.h>

#include "internal/typed.h"

namespace hello::cmdline {
namespace {

// Starts with the line break, so it both ends the current line and indents the next one.
constexpr std::string_view kUsageIndent = "\n    \t";

// The words of the diagnostic for a refused value text.
std::string_view reasonText(ValueError error) {
  // A value of kNone would also read as a parse error, so ask only after a refusal.
  return error == ValueError::kRange ? "value out of range" : "parse error";
}

// Writes all of `bytes` to standard error. A failure is not reported: nothing can be told of it,
// and the process ends next anyway. A reader that has gone raises the broken-pipe signal, which
// ends the process when its action is the default.
void writeToStandardError(std::string_view bytes) {
  static_cast<void>(text::writeAll(STDERR_FILENO, bytes));
}

// The boolean kind, a switch: the texts it takes are compared byte for byte.
class BoolValue final : public OptionValue {
 public:
  explicit BoolValue(bool initial) : value(initial) {}
  // Other spellings, such as "yes" or "tRUE", are refused and leave the value as it was.
  ValueError set(std::string_view text) override {
    for (const std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
      if (text == t) return assign(true);
    }
    for (const std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
      if (text == f) return assign(false);
    }
    return ValueError::kParse;
  }
  [[nodiscard]] std::string show() const override { return value ? "true" : "false"; }
  [[nodiscard]] std::string_view kindWord() const override { return "boolean"; }
  [[nodiscard]] std::string_view valueWord() const override { return ""; }  // A switch shows none.
  [[nodiscard]] bool isZero() const override { return !value; }
  // Makes the scan supply "true" when no "=value" is attached, instead of taking the next
  // argument.
  [[nodiscard]] bool isSwitch() const override { return true; }
  bool value;

 private:
  ValueError assign(bool b) {
    value = b;
    return ValueError::kNone;
  }
};

// A text, shown quoted in the usage.
class TextValue final : public OptionValue {
 public:
  explicit TextValue(std::string_view initial) : value(initial) {}
  // No text is refused, not even an empty one, so "-name=" stores an empty string. The text is
  // copied and need not outlive the call.
  ValueError set(std::string_view text) override {
    value = text;
    return ValueError::kNone;
  }
  [[nodiscard]] std::string show() const override { return value; }
  [[nodiscard]] std::string_view kindWord() const override { return "text"; }
  [[nodiscard]] std::string_view valueWord() const override { return "string"; }
  [[nodiscard]] bool isZero() const override { return value.empty(); }
  // Affects the usage only: show() stays unquoted, so entries() reports the bare text.
  [[nodiscard]] bool quotesDefault() const override { return true; }
  std::string value;
};

std::string showInt(std::int64_t v) { return std::to_string(v); }
std::string showUint(std::uint64_t v) { return std::to_string(v); }
std::string showDuration(std::chrono::nanoseconds v) { return formatDuration(v); }

using IntValue = internal::NumberValue<std::int64_t, &parseInt, &showInt>;
using UintValue = internal::NumberValue<std::uint64_t, &parseUint, &showUint>;
using DurationValue =
    internal::NumberValue<std::chrono::nanoseconds, &parseDuration, &showDuration>;

// How many letters must be added, dropped, changed or swapped with their neighbour to make `a`
// into `b`, ASCII letters of either case being the same (the optimal string alignment distance).
std::size_t editDistance(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // Three rows of the table: the one before the last, the last, and the one being filled.
  std::vector<std::size_t> before(b.size() + 1);
  std::vector<std::size_t> last(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  // Turning an empty text into the first j letters of `b` takes j additions.
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = lower(a[i - 1]) == lower(b[j - 1]);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
      // A swapped pair costs one step on top of the row two back. For "prot" and "port", at i = 3
      // and j = 3, "p" to "p" costs 0, so the swap gives 1 where separate changes would give 2.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows without copying: the finished row becomes `last`, and the oldest is reused
    // as the next `row`. Hence the answer is in `last`, also when `a` is empty and the loop never
    // runs.
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

}  // namespace

// The scan, with access to the option table.
struct Scanner {
  // Works from left to right and stores each value as it is met. An option given twice is set
  // twice, so "-n 1 -n 2" leaves 2, and options before a refused one keep their new values.
  static ScanResult scan(CommandOptionSet& options, std::span<const std::string_view> args,
                         const ScanOptions& how) {
    ScanResult result;
    // Fills the result for a refusal and moves it out, so the caller must return at once. The
    // output copies the message before the diagnostic takes it over; the other order would lose
    // the text.
    const auto reject = [&](ScanOutcome outcome, std::string_view option, std::string message) {
      result.exit_status = kUsageExitStatus;
      result.outcome = outcome;
      result.option = option;
      result.output = message;
      result.output.push_back('\n');
      result.output += options.usage();
      result.diagnostic = std::move(message);
      return std::move(result);
    };
    // Comes before the arguments, so a faulty definition shows on every run, even one without
    // arguments.
    if (!options.definition_error_.empty()) {
      return reject(ScanOutcome::kDefinitionError, {}, options.definition_error_);
    }
    std::size_t at = 0;
    while (at < args.size()) {
      const std::string_view arg = args[at++];
      if (arg.size() < 2 || arg[0] != '-') {  // An operand: the end of the options, or one of them.
        if (!how.options_anywhere) {
          // Puts the operand back, so that the final insert takes it along with the rest.
          --at;
          break;
        }
        result.operands.push_back(arg);
        continue;
      }
      ++result.consumed;
      std::string_view name = arg.substr(1);
      if (name[0] == '-') {
        if (name.size() == 1) break;  // "--" ends the options and is consumed.
        name.remove_prefix(1);
      }
      // Reading name[0] is in bounds: the argument has at least two characters, and a bare "--"
      // has already left the loop. This refuses "---x", "-=5" and "--=5".
      if (name[0] == '-' || name[0] == '=') {
        return reject(ScanOutcome::kBadSyntax, {}, "bad flag syntax: " + std::string(arg));
      }
      std::optional<std::string_view> value;
      // Splits at the first "=", so "-d=a=b" gives the value "a=b". "-d=" gives an empty value,
      // which is not the same as having none.
      if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      const auto it = options.options_.find(name);
      if (it == options.options_.end()) {
        // Reached only when the name is not in the table, so a program may define its own "h" or
        // "help". The output is then the usage alone, with no diagnostic.
        if (name == "h" || name == "help") {
          result.exit_status = kUsageExitStatus;
          result.outcome = ScanOutcome::kHelp;
          result.output = options.usage();
          return result;
        }
        return reject(ScanOutcome::kUnknownOption, name,
                      "flag provided but not defined: -" + std::string(name));
      }
      CommandOptionSet::CommandOption& option = it->second;
      OptionValue& cell = *option.value;
      if (!value) {
        // A switch leaves the next argument alone: "-v false" sets it to true and "false" is read
        // as an operand. Turning it off takes "-v=false".
        if (cell.isSwitch()) {
          value = "true";
        } else if (at == args.size()) {
          return reject(ScanOutcome::kMissingValue, name,
                        "option needs a value: -" + std::string(name));
        } else {
          // The next argument is taken whatever it looks like, so "-n -5" works, and "-n --"
          // passes "--" as the value.
          value = args[at++];
          ++result.consumed;
        }
      }
      if (const ValueError e = cell.set(*value); e != ValueError::kNone) {
        return reject(ScanOutcome::kBadValue, name, invalid(cell.kindWord(), *value, name, e));
      }
      // Marked only after the cell has accepted the text, and also when the value equals the
      // default.
      option.set = true;
    }
    // Adds what the loop left unread, after "--" or from the first operand on; nothing when every
    // argument was read.
    result.operands.insert(result.operands.end(), args.begin() + static_cast<std::ptrdiff_t>(at),
                           args.end());
    return result;
  }

  // `invalid integer value "12abc" for -port: parse error`
  static std::string invalid(std::string_view kind, std::string_view value, std::string_view name,
                             ValueError error) {
    std::string message = "invalid ";
    message += kind;
    message += " value ";
    text::appendQuoted(message, value);
    message += " for -";
    message += name;
    message += ": ";
    message += reasonText(error);
    return message;
  }
};

// Refuses names the scan could not match: it strips leading dashes and cuts at "=". The explicit
// length 2 brings the NUL character into the search set. Only the first error is kept, so later
// ones do not hide it.
bool CommandOptionSet::acceptName(std::string_view name) {
  std::string error;
  if (name.empty() || name.front() == '-' ||
      name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
    error = "bad option name: ";
    text::appendQuoted(error, name);
  } else if (options_.contains(name)) {
    error = "option defined twice: -" + std::string(name);
  } else {
    return true;
  }
  if (definition_error_.empty()) definition_error_ = std::move(error);
  return false;
}

void CommandOptionSet::adopt(std::string_view name, std::unique_ptr<OptionValue> value,
                             std::string_view usage) {
  if (!acceptName(name)) {
    // The refused cell is kept, not destroyed, so a reference to its value stays valid although no
    // scan will reach it.
    rejected_.push_back(std::move(value));
    return;
  }
  CommandOption option;
  option.usage = usage;
  // The default is read before the cell is moved into the table, and kept as text, since a scan
  // overwrites the value. Zero defaults, such as false, 0 or an empty text, are not shown.
  option.default_text = value->show();
  option.default_shown = !value->isZero();
  option.value = std::move(value);
  options_.emplace(std::string(name), std::move(option));
}

bool& CommandOptionSet::defineBoolOption(std::string_view name, bool default_value,
                                         std::string_view usage) {
  return defineTyped<BoolValue>(name, usage, default_value);
}

std::string& CommandOptionSet::defineTextOption(std::string_view name,
                                                std::string_view default_value,
                                                std::string_view usage) {
  return defineTyped<TextValue>(name, usage, default_value);
}

std::int64_t& CommandOptionSet::defineIntOption(std::string_view name, std::int64_t default_value,
                                                std::string_view usage) {
  // The first word goes into diagnostics ("invalid integer value"), the second follows the name in
  // the usage ("-port int").
  return defineTyped<IntValue>(name, usage, default_value, "integer", "int");
}

std::uint64_t& CommandOptionSet::defineUintOption(std::string_view name,
                                                  std::uint64_t default_value,
                                                  std::string_view usage) {
  return defineTyped<UintValue>(name, usage, default_value, "unsigned integer", "uint");
}

std::chrono::nanoseconds& CommandOptionSet::defineDurationOption(
    std::string_view name, std::chrono::nanoseconds default_value, std::string_view usage) {
  return defineTyped<DurationValue>(name, usage, default_value, "duration", "duration");
}

void CommandOptionSet::setUsageHeader(std::string_view header) {
  // Replaces the whole "Usage of" line. An empty header still counts as set and gives a blank
  // line.
  header_ = std::string(header);
  if (!header_->ends_with('\n')) header_->push_back('\n');
}

void CommandOptionSet::appendEntry(std::string& text, std::string_view name,
                                   const CommandOption& option) {
  const std::size_t entry_start = text.size();
  text += "  -";
  text += name;
  if (!option.value->isSwitch()) {
    text.push_back(' ');
    text += option.value->valueWord();
  }
  // A short entry fits before the tab stop; a longer one puts the usage on its own line.
  if (text.size() - entry_start <= 4) {
    // Only a switch with a one-byte name gets here: "  -v" is 4 bytes, while "  -n int" is 8.
    text.push_back('\t');
  } else {
    text += kUsageIndent;
  }
  for (const char c : option.usage) {
    if (c == '\n') {
      text += kUsageIndent;
    } else {
      text.push_back(c);
    }
  }
  if (option.default_shown) {
    text += " (default ";
    if (option.value->quotesDefault()) {
      text::appendQuoted(text, option.default_text);
    } else {
      text += option.default_text;
    }
    text.push_back(')');
  }
  text.push_back('\n');
}

std::string CommandOptionSet::usage() const {
  std::string text = header_ ? *header_ : "Usage of " + program_name_ + ":\n";
  for (const auto& [name, option] : options_) appendEntry(text, name, option);
  return text;
}

std::string CommandOptionSet::usageOf(std::string_view name) const {
  std::string text;
  if (const auto it = options_.find(name); it != options_.end()) {
    appendEntry(text, it->first, it->second);
  }
  return text;
}

std::vector<std::string_view> CommandOptionSet::closeNames(std::string_view name) const {
  std::vector<std::string_view> close;
  // Short names allow fewer edits, as otherwise nearly everything would match: two from 7 letters,
  // one from 3, none below. With none, a difference in case still matches, so "V" finds "v".
  const std::size_t most = name.size() >= 7 ? 2 : (name.size() >= 3 ? 1 : 0);
  for (const auto& [defined, option] : options_) {
    // A prefix matches at any length, so "ver" finds "version", but its case must agree. An empty
    // name is kept out because every name starts with it.
    if ((!name.empty() && defined.starts_with(name)) || editDistance(name, defined) <= most) {
      close.emplace_back(defined);
    }
  }
  return close;
}

std::vector<CommandOptionSet::Entry> CommandOptionSet::entries() const {
  std::vector<Entry> all;
  for (const auto& [name, option] : options_) {
    // Shows the value as it is now, not the default text that the usage prints.
    all.push_back({name, option.value->show(), option.set});
  }
  return all;
}

std::vector<std::string_view> CommandOptionSet::setOptions() const {
  std::vector<std::string_view> names;
  for (const auto& [name, option] : options_) {
    if (option.set) names.push_back(name);
  }
  return names;
}

ScanResult scanArguments(CommandOptionSet& options, std::span<const std::string_view> args,
                         const ScanOptions& how) {
  return Scanner::scan(options, args, how);
}

void printUsage(const CommandOptionSet& options) { writeToStandardError(options.usage()); }

std::span<const std::string_view> parseArguments(CommandOptionSet& options,
                                                 std::span<const std::string_view> args) {
  const ScanResult result = scanArguments(options, args);
  // The count covers options and their values, not operands, so it is the offset of the rest when
  // the scan stops at the first operand. With a switch v, "-v -n 5 x" counts 3 and returns "x".
  if (!result.exit_status) return args.subspan(result.consumed);
  writeToStandardError(result.output);
  // Ends the process for help as well as for errors, without running exit handlers or static
  // destructors or flushing stdio buffers.
  std::_Exit(*result.exit_status);
}

}  // namespace hello::cmdline
