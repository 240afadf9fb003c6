/*
 * Turns logview's arguments into a CommandLine: ready Settings, a text to print, or an error text
 * with an exit status. defineOptions registers the options in an option set and returns references
 * to their values; the scan then writes the values those references read. After it,
 * readCommandLine checks combinations that no single option can judge, builds the filter and
 * copies the values into Settings, working out the defaults that depend on other options or on the
 * machine. The member names and their shapes come last, because they are derived from the finished
 * filter and field list. Settings::policy later packs the part that decides how a line is chosen
 * and shown.
 */
#include "logview/settings.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <hello/cmdline/options.h>
#include <hello/console/read.h>

#include "logview/range.h"

namespace logview {
namespace {

using hello::console::TimeStyle;

// The last line of every rejected command line: the whole usage is a screenful, too much to
// print under a diagnostic, which would scroll away.
constexpr std::string_view kWholeUsage = "Try 'logview -h' for the whole usage.\n";

// Where -f starts in each FILE when -n does not say: its last lines, as many as tail shows.
constexpr std::uint64_t kFollowedLines = 10;

// -level: a level name of any logger, as lines' levels are read (hello::logging::readLevelName).
class LevelOption final : public hello::cmdline::OptionValue {
 public:
  // Nothing is stored until the name has been recognised, so a refused one leaves the earlier text
  // and level as they were.
  hello::cmdline::ValueError set(std::string_view text) override {
    const Severity level =
        hello::logging::readLevelName(text, hello::logging::LevelNames::kAnyLogger);
    // kNone does double duty: readLevelName's answer for an unknown name, and the value that
    // stands when -level is not given. Storing it here would make a mistyped level look like no
    // level at all.
    if (level == Severity::kNone) return hello::cmdline::ValueError::kParse;
    text_ = text;
    value = level;
    return hello::cmdline::ValueError::kNone;
  }
  // Gives back the name as it was typed, so `WARNING` is not rewritten to another spelling of the
  // same level; empty until a level is set.
  [[nodiscard]] std::string show() const override { return text_; }
  [[nodiscard]] std::string_view kindWord() const override { return "level"; }
  [[nodiscard]] std::string_view valueWord() const override { return "NAME"; }
  Severity value = Severity::kNone;

 private:
  std::string text_;
};

// -time: one of the four displays.
class TimeOption final : public hello::cmdline::OptionValue {
 public:
  // The match is exact, so `Full` or `milli` is refused. The table is the whole list of accepted
  // names; valueWord and the usage text in defineOptions repeat it and have to change with it.
  hello::cmdline::ValueError set(std::string_view text) override {
    static constexpr std::pair<std::string_view, TimeStyle> kNames[] = {
        {"clock", TimeStyle::kClock},
        {"seconds", TimeStyle::kSeconds},
        {"millis", TimeStyle::kMillis},
        {"full", TimeStyle::kFull},
    };
    for (const auto& [name, display] : kNames) {
      if (text == name) {
        text_ = name;
        value = display;
        return hello::cmdline::ValueError::kNone;
      }
    }
    return hello::cmdline::ValueError::kParse;
  }
  [[nodiscard]] std::string show() const override { return text_; }
  [[nodiscard]] std::string_view kindWord() const override { return "time display"; }
  [[nodiscard]] std::string_view valueWord() const override { return "clock|seconds|millis|full"; }
  [[nodiscard]] bool isZero() const override { return true; }  // "millis" is the default.
  TimeStyle value = TimeStyle::kMillis;

 private:
  // Has to name the same display as the initial `value`, since show() reports this text when -time
  // is not given.
  std::string text_ = "millis";
};

// -n: the last N lines of each FILE, `all` of them, or from its line K on (`+K`, as tail reads
// it: tail's users type `-n +1` for a whole file, which as a plain count would mean the last line).
class LinesOption final : public hello::cmdline::OptionValue {
 public:
  // Fills exactly one of `last` and `from`: `5` gives last = 5, `+5` gives from = 5, and `all`
  // gives from = 1. On an error both keep what they held, as they are written only after the
  // number has been read.
  hello::cmdline::ValueError set(std::string_view text) override {
    using hello::cmdline::ValueError;
    // The sign is cut off here and remembered, so the number parser sees bare digits: `+12`
    // becomes from_line = true and number = `12`.
    const bool from_line = text.starts_with('+');
    const std::string_view number = from_line ? text.substr(1) : text;
    std::uint64_t count = 0;
    if (text == "all") {
      // `all` is the same request as `+1`, so it takes the from-line branch below with a count of
      // 1.
      count = 1;
    } else if (number.starts_with('+')) {
      // Catches `++5`, whose number is still `+5` after the first sign is cut, without relying on
      // how parseUint treats a sign.
      return ValueError::kParse;  // One sign only.
    } else if (const ValueError error = hello::cmdline::parseUint(number, count);
               error != ValueError::kNone) {
      return error;
    }
    if (from_line || text == "all") {
      from = std::max<std::uint64_t>(count, 1);  // +0 is the first line too, as in tail.
      // Clearing the other member lets a later -n replace an earlier one: after `5` and then `+3`,
      // from is 3 and last is empty. readCommandLine copies both, so a leftover would reach
      // Settings.
      last.reset();
    } else {
      // Zero is kept as it is here, unlike +0: `-n 0` asks for no earlier lines.
      last = count;
      from.reset();
    }
    text_ = text;
    return ValueError::kNone;
  }
  [[nodiscard]] std::string show() const override { return text_; }
  [[nodiscard]] std::string_view kindWord() const override { return "line count"; }
  [[nodiscard]] std::string_view valueWord() const override { return "N|+K|all"; }
  std::optional<std::uint64_t> last;  // -n N
  std::optional<std::uint64_t> from;  // -n +K, or 1 for -n all

 private:
  std::string text_;
};

// Splits at commas and drops empty names, so `a,,b,` gives a and b, and an empty list gives none.
// Spaces are not trimmed and repeats are kept: `a, b` yields a second name that starts with a
// space.
std::vector<std::string> splitNames(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    // When no comma is left, `comma` is npos, and substr with that length takes the rest of the
    // list as the last name. A comma at position 0 means an empty name, which is skipped.
    if (comma != 0) names.emplace_back(list.substr(0, comma));
    // Has to come before the step past the comma: npos + 1 wraps to 0, so remove_prefix would drop
    // nothing and the loop would not end.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return names;
}

// The options, as the command line sets them.
struct Options {
  // The members are references so that the struct can be built before the scan and read after it.
  // They are tied to the option set given to defineOptions and must not be used once it is gone.
  const bool& color;
  const LevelOption& level;
  const std::string& fields;
  const std::string& omit;
  const TimeOption& time;
  const bool& utc;
  const WhereOption& where;
  const TimeBoundOption& since;
  const TimeBoundOption& until;
  const bool& inline_stacks;
  const bool& journal_fields;
  const bool& raw;
  const bool& follow;
  const bool& sort;
  const bool& stats;
  const bool& names;
  const LinesOption& last_lines;
  const std::uint64_t& max_line;
  const std::uint64_t& threads;
  const PagingOption& paging;
  const ReportingOption& progress;
  const IndexOption& index;
  const bool& version;
};

// Defines logview's options in `options`.
Options defineOptions(hello::cmdline::CommandOptionSet& options, const Surroundings& around) {
  // Registers everything before the scan, as the scan can recognise only defined options. Defaults
  // given here are those that hold on their own; for -names, -n and -threads, readCommandLine
  // settles the final value.
  options.setUsageHeader(
      "Usage: logview [OPTION...] [FILE...]\n"
      "Shows saved JSON log lines in the console form; standard input for no FILE, or for -.");
  const bool& color = options.defineBoolOption(
      "color", around.color,
      "colour the console lines; on by default when standard output is a terminal\n"
      "and NO_COLOR is unset or empty");
  const LevelOption& level = options.defineOption(
      "level", std::make_unique<LevelOption>(),
      "show only lines at this level or above: trace, debug, info, warn, error, fatal,\n"
      "panic (any case; also warning, err, critical and the other names loggers use)");
  const std::string& fields = options.defineTextOption(
      "fields", "", "show only these top-level fields, a comma-separated list");
  const std::string& omit = options.defineTextOption("omit", "", "hide these fields");
  const TimeOption& time = options.defineOption(
      "time", std::make_unique<TimeOption>(),
      "how times show: millis (09:30:12.345, the default), the short clock (9:30AM),\n"
      "seconds (09:30:12) or full (2026-12-21 09:30:12.345 +01:00)");
  const bool& utc = options.defineBoolOption("utc", false, "show times in UTC");
  const WhereOption& where = options.defineOption(
      "where", std::make_unique<WhereOption>(),
      "show only lines that meet EXPR, e.g. 'level>=warn and http.status>=500';\n"
      "may be given again: each must hold (see logview(1))");
  // -since and -until get the same `now`, so `-since -3h -until -1h` spans exactly two hours
  // however long start-up takes.
  const TimeBoundOption& since =
      options.defineOption("since", std::make_unique<TimeBoundOption>(around.now),
                           "show only lines at this time or later: 2026-03-29T10:00:00Z, a local\n"
                           "2026-03-29 10:00[:00], -15m, -3h, -2d, today, yesterday or now");
  const TimeBoundOption& until =
      options.defineOption("until", std::make_unique<TimeBoundOption>(around.now),
                           "show only lines before this time, given in the forms of -since:\n"
                           "2026-03-29T10:00:00Z, a local 2026-03-29 10:00[:00], -15m, -3h, -2d,\n"
                           "today, yesterday or now");
  const bool& inline_stacks = options.defineBoolOption(
      "inline-stacks", false, "keep stack traces in their field rather than below the line");
  const bool& journal_fields = options.defineBoolOption(
      "journal-fields", false,
      "show the system journal's own fields (_PID, __CURSOR, ...), which are hidden\n"
      "unless -fields names them");
  const bool& raw = options.defineBoolOption(
      "raw", false,
      "write the lines that pass the filters as they were read, for other tools\n"
      "(escaped when standard output is a terminal)");
  const bool& follow = options.defineBoolOption(
      "f", false, "after the end of the FILEs, show lines as they are appended, as tail -f does");
  const bool& sort = options.defineBoolOption(
      "sort", false,
      "merge the FILEs, each in time order, by time; with -f, then lines as they come");
  const bool& stats = options.defineBoolOption(
      "stats", false,
      "instead of the lines, a summary: their span, lines per level, the commonest\n"
      "messages and a histogram over time; with -raw as JSON lines");
  // The false here is not the last word: readCommandLine uses this value only if -names was given,
  // and otherwise decides from -f and the number of FILEs.
  const bool& names = options.defineBoolOption(
      "names", false, "start each line with its FILE's name; the default when -f follows several");
  const LinesOption& last_lines = options.defineOption(
      "n", std::make_unique<LinesOption>(),
      "start each FILE at its last N lines, at its line K (+K), or show all of it;\n"
      "by default all, and the last 10 with -f");
  // 1 << 20 is 1,048,576.
  const std::uint64_t& max_line =
      options.defineUintOption("max-line", 1 << 20, "longer lines pass through escaped, unread");
  // The 0 is replaced in readCommandLine by the CPU count, which is also the ceiling: with 8 CPUs,
  // 0 gives 8, 3 stays 3 and 20 gives 8. The ceiling is applied in 64 bits before the value is
  // narrowed to unsigned, so a huge number cannot wrap to a small one.
  const std::uint64_t& threads =
      options.defineUintOption("threads", 0, "threads for large files; 0: one per CPU");
  const PagingOption& paging = options.defineOption(
      "pager", std::make_unique<PagingOption>(),
      "page the output through $PAGER (less by default): at a terminal (auto, the\n"
      "default), never, or always; never while following");
  const ReportingOption& progress = options.defineOption(
      "progress", std::make_unique<ReportingOption>(),
      "report bytes read, per cent, rate and time left on standard error, a line kept\n"
      "up to date and erased at the end: when standard error is a terminal and standard\n"
      "output is not (auto, the default), never, or always (at a terminal); never\n"
      "while following or paging");
  const IndexOption& index = options.defineOption(
      "index", std::make_unique<IndexOption>(),
      "keep an index of large files in ~/.cache/logview, so that -level, -since and\n"
      "-until pass over what cannot match: auto (the default), never, or rebuild");
  const bool& version = options.defineBoolOption("version", false, "print the version and exit");
  // Filled by position, so the order must match the members of Options. Two neighbours of one
  // type, such as follow and sort, would swap without a compile error.
  return {color,      level,         fields,         omit,   time,     utc,   where,  since,
          until,      inline_stacks, journal_fields, raw,    follow,   sort,  stats,  names,
          last_lines, max_line,      threads,        paging, progress, index, version};
}

// What a rejected command line prints: the diagnostic; then what the option at fault takes (its
// entry in the usage), or the defined options whose names are close to an unknown one; then where
// the whole usage is.
std::string rejection(const hello::cmdline::CommandOptionSet& options,
                      const hello::cmdline::ScanResult& scan) {
  using hello::cmdline::ScanOutcome;
  std::string text = scan.diagnostic + "\n";
  if (scan.outcome == ScanOutcome::kBadValue || scan.outcome == ScanOutcome::kMissingValue) {
    text += options.usageOf(scan.option);
  } else if (scan.outcome == ScanOutcome::kUnknownOption) {
    const std::vector<std::string_view> close = options.closeNames(scan.option);
    for (std::size_t i = 0; i < close.size(); ++i) {
      // Joins the names as a sentence: one gives `Did you mean -a`, two give `-a or -b`, three
      // give `-a, -b or -c`. The test i + 1 < size picks the comma for all but the last; the
      // question mark is added after the loop.
      text += i == 0 ? "Did you mean -" : (i + 1 < close.size() ? ", -" : " or -");
      text += close[i];
    }
    if (!close.empty()) text += "?\n";
  }
  text += kWholeUsage;
  return text;
}

// The top-level members that the -where of `settings` and its -fields name, each once: the
// noting of names (names.h) looks for both in every line read.
std::vector<std::string_view> memberNames(const Settings& settings) {
  // The views point at text held elsewhere, for -fields at the strings in `settings.fields`, so
  // the result is good only while those strings live unchanged.
  std::vector<std::string_view> names;
  const auto add = [&names](std::string_view name) {
    // Keeps the first occurrence, so the filter's names come first and then the new ones from
    // -fields: level and msg from the filter with `-fields msg,user` give level, msg, user. The
    // search is linear, which suits a list as short as a command line's.
    if (std::ranges::find(names, name) == names.end()) names.push_back(name);
  };
  if (settings.filter != nullptr) {
    for (const std::string_view name : settings.filter->members()) add(name);
  }
  for (const std::string& field : settings.fields) add(field);
  return names;
}

}  // namespace

// -stats sets `raw` whatever `written` says, as its lines are counted and not shown in the console
// form. The filter and member_shapes are handed over as pointers into this Settings, so keep it
// alive and in place while the policy is in use.
ViewPolicy Settings::policy() const {
  return filePolicy({.color = color,
                     .min_level = level,
                     .fields = fields,
                     .omit = omit,
                     .time = time,
                     .utc = utc,
                     .raw = written != Written::kConsole || stats,
                     .inline_stacks = inline_stacks,
                     .journal_fields = journal_fields,
                     .members = members,
                     .member_shapes = &member_shapes},
                    filter.get());
}

// Checks run in order and the first that fails decides the message: the scan, then -version, then
// the combinations, then the filter. `settings` is filled only when all have passed; the early
// returns leave it unset.
CommandLine readCommandLine(std::span<const std::string_view> args, const Surroundings& around) {
  hello::cmdline::CommandOptionSet options(around.program);
  const Options o = defineOptions(options, around);
  CommandLine line;
  // Options may follow the FILEs, as most Unix tools take them; "--" ends them.
  const hello::cmdline::ScanResult scan =
      hello::cmdline::scanArguments(options, args, {.options_anywhere = true});
  // An exit status from the scan means stop, not necessarily failure: a request for help sets it
  // too, and its text is passed on whole, without the diagnostic and hint that rejection adds.
  if (scan.exit_status) {
    line.exit_status = *scan.exit_status;
    line.err =
        scan.outcome == hello::cmdline::ScanOutcome::kHelp ? scan.output : rejection(options, scan);
    return line;
  }
  // Comes before the checks on FILEs and the filter, so `logview -version -f` prints the version
  // instead of complaining about standard input.
  if (o.version) {
    line.out = "logview " + std::string(around.version) + "\n";
    return line;
  }
  // The names of the options actually given, which tell an explicit value from a default:
  // `-names=false` and no -names at all both read as false in `o`.
  const std::vector<std::string_view> set = options.setOptions();
  const auto given = [&set](std::string_view name) {
    return std::ranges::find(set, name) != set.end();
  };
  Settings s;
  s.files = scan.operands;
  // Standard input becomes an ordinary entry, so the code after this can count on at least one
  // file.
  if (s.files.empty()) s.files.emplace_back("-");
  // Refused only when every input is standard input: `-f - app.log` passes, `-f -` and a bare `-n
  // 5` do not. If both options are given, the message names -f.
  if ((o.follow || given("n")) && std::ranges::all_of(s.files, [](auto f) { return f == "-"; })) {
    line.exit_status = hello::cmdline::kUsageExitStatus;
    line.err = std::string("logview: ") + (o.follow ? "-f" : "-n") +
               ": applies to FILEs, not to standard input\n" + std::string(kWholeUsage);
    return line;
  }
  if (o.stats && o.follow) {
    line.exit_status = hello::cmdline::kUsageExitStatus;
    line.err = "logview: -stats: counts what the FILEs hold, so it cannot follow them (-f)\n" +
               std::string(kWholeUsage);
    return line;
  }
  // Runs after the scan because it joins -where, -since and -until into one filter. An empty
  // diagnostic is the sign of success; otherwise filter.option says whose usage entry to print.
  FilterSetup filter = makeViewFilter(o.where, o.since, o.until, around.now);
  if (!filter.diagnostic.empty()) {
    line.exit_status = hello::cmdline::kUsageExitStatus;
    // A refused expression is followed by what -where takes.
    line.err = filter.diagnostic + options.usageOf(filter.option) + std::string(kWholeUsage);
    return line;
  }
  s.color = o.color;
  s.level = o.level.value;
  s.fields = splitNames(o.fields);
  s.omit = splitNames(o.omit);
  s.time = o.time.value;
  s.utc = o.utc;
  s.inline_stacks = o.inline_stacks;
  s.journal_fields = o.journal_fields;
  // Whether raw lines are escaped is decided by the surroundings, not by an option; without -raw,
  // raw_escaped has no effect.
  s.written = !o.raw               ? Written::kConsole
              : around.raw_escaped ? Written::kRawEscaped
                                   : Written::kRaw;
  s.follow = o.follow;
  s.sort = o.sort;
  s.stats = o.stats;
  // `-f a.log b.log` turns names on and `-f a.log` does not, while an explicit -names wins either
  // way, so `-names=false` keeps them off for several FILEs.
  s.names = given("names") ? o.names : o.follow && s.files.size() > 1;
  if (given("n")) {
    s.last_lines = o.last_lines.last;
    // For `-n 5`, `from` is empty and from_line becomes 1 beside last_lines = 5; for `-n +3`,
    // last_lines is empty and from_line is 3; for `-n all`, empty and 1.
    s.from_line = o.last_lines.from.value_or(1);
  } else if (o.follow) {
    s.last_lines = kFollowedLines;  // As tail -f starts.
  }
  s.max_line = o.max_line;
  // More threads than CPUs would only take turns on them.
  s.threads = o.threads != 0
                  ? static_cast<unsigned>(std::min<std::uint64_t>(o.threads, around.cpus))
                  : around.cpus;
  s.paging = o.paging.value;
  s.progress = o.progress.value;
  s.index = o.index.value;
  s.filter = std::move(filter.filter);
  line.settings = std::move(s);
  // Computed once the filter and fields are in their final place, since the names are views into
  // them. The shapes on the next line are made from these names, so the two steps cannot be
  // swapped, and a change to the names calls for new shapes.
  line.settings->members = memberNames(*line.settings);
  line.settings->member_shapes = hello::console::memberShapes(line.settings->members);
  return line;
}

}  // namespace logview
