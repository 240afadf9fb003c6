#include <unistd.h>

#include <cstdlib>

#include <hello/cmdline/options.h>
#include <hello/text/quote.h>
#include <hello/text/write.h>

namespace hello::cmdline {
namespace {

constexpr std::string_view kUsageIndent = "\n    \t";

// The boolean texts an option value may be, compared byte for byte.
std::optional<bool> parseBool(std::string_view text) {
  for (const std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (const std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

// Writes all of `bytes` to standard error. A failure is not reported: nothing can be told of it,
// and the process ends next anyway. A reader that has gone raises the broken-pipe signal, which
// ends the process when its action is the default.
void writeToStandardError(std::string_view bytes) {
  static_cast<void>(text::writeAll(STDERR_FILENO, bytes));
}

}  // namespace

// The scan, with access to the option table.
struct Scanner {
  static ScanResult scan(CommandOptionSet& options, std::span<const std::string_view> args) {
    const auto reject = [&](std::string message) {
      message.push_back('\n');
      message += options.usage();
      return ScanResult{kUsageExitStatus, std::move(message)};
    };
    if (!options.definition_error_.empty()) return reject(options.definition_error_);
    std::size_t consumed = 0;
    for (const std::string_view arg : args) {
      if (arg.size() < 2 || arg[0] != '-') break;
      ++consumed;
      std::string_view name = arg.substr(1);
      if (name[0] == '-') {
        if (name.size() == 1) break;  // "--" ends the options and is consumed.
        name.remove_prefix(1);
      }
      if (name[0] == '-' || name[0] == '=') {
        return reject("bad flag syntax: " + std::string(arg));
      }
      std::optional<std::string_view> value;
      if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      const auto it = options.options_.find(name);
      if (it == options.options_.end()) {
        if (name == "h" || name == "help") return {kUsageExitStatus, options.usage()};
        return reject("flag provided but not defined: -" + std::string(name));
      }
      bool parsed = true;
      if (value) {
        const std::optional<bool> b = parseBool(*value);
        if (!b) {
          std::string message = "invalid boolean value ";
          text::appendQuoted(message, *value);
          message += " for -" + std::string(name) + ": parse error";
          return reject(std::move(message));
        }
        parsed = *b;
      }
      it->second.value = parsed;
    }
    ScanResult accepted;
    accepted.consumed = consumed;
    return accepted;
  }
};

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

bool& CommandOptionSet::defineBoolOption(std::string_view name, bool default_value,
                                         std::string_view usage) {
  if (!acceptName(name)) {
    const auto it = options_.find(name);
    return it != options_.end() ? it->second.value : unreachable_cell_;
  }
  const auto [it, added] = options_.try_emplace(
      std::string(name),
      CommandOption{std::string(usage), default_value ? "true" : "false", default_value});
  return it->second.value;
}

std::string CommandOptionSet::usage() const {
  std::string text = "Usage of " + program_name_ + ":\n";
  for (const auto& [name, option] : options_) {
    const std::size_t entry_start = text.size();
    text += "  -";
    text += name;
    // A one-byte name fits before the tab stop; a longer one puts the usage on its own line.
    if (text.size() - entry_start <= 4) {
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
    if (option.default_text != "false") text += " (default " + option.default_text + ")";
    text.push_back('\n');
  }
  return text;
}

ScanResult scanArguments(CommandOptionSet& options, std::span<const std::string_view> args) {
  return Scanner::scan(options, args);
}

void printUsage(const CommandOptionSet& options) { writeToStandardError(options.usage()); }

std::span<const std::string_view> parseArguments(CommandOptionSet& options,
                                                 std::span<const std::string_view> args) {
  const ScanResult result = scanArguments(options, args);
  if (!result.exit_status) return args.subspan(result.consumed);
  writeToStandardError(result.output);
  std::_Exit(*result.exit_status);
}

}  // namespace hello::cmdline
