// logview as its users meet it: files, pipes, a terminal, missing files and a reader that leaves.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logview_run.h"
#include "process.h"
#include "scratch.h"

namespace {

using testing_support::appendTo;
using testing_support::FollowedLogs;
using testing_support::kColoured;
using testing_support::kJson;
using testing_support::kLogview;
using testing_support::kPlain;
using testing_support::runLogview;
using testing_support::runProgram;
using testing_support::Stream;
using testing_support::TempFile;

TEST(LogviewTest, RendersStandardInputWithoutColourOnAPipe) {
  const auto r = runLogview({}, {.input = kJson + "\nnot json\n\n" + kJson});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kPlain + "not json\n\n" + kPlain);  // The last line had no line feed.
  EXPECT_EQ(r.err, "");
}

TEST(LogviewTest, FilesInTurnAndDashForStandardInput) {
  const TempFile a(kJson + "\n");
  const TempFile b("second\n");
  const auto r = runLogview({a.path(), "-", b.path()}, {.input = "stdin\n"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kPlain + "stdin\nsecond\n");
}

TEST(LogviewTest, UnreadableFileIsReportedAndTheOthersShown) {
  const TempFile a("first\n");
  const auto r = runLogview({"/nonexistent/x.log", a.path(), "/"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "first\n");
  EXPECT_EQ(r.err,
            "logview: /nonexistent/x.log: No such file or directory\nlogview: /: Is a directory\n");
}

TEST(LogviewTest, ColourOptionAndDefault) {
  const auto forced = runLogview({"-color"}, {.input = kJson});
  EXPECT_EQ(forced.out, kColoured);
  for (const auto& [no_color, expected] :
       std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, kColoured}, {"", kColoured}, {"1", kPlain}}) {
    const auto r = runLogview({}, {.out = Stream::kTerminal,
                                   .input = kJson,
                                   .env = {{"NO_COLOR", no_color}, {"PAGER", ""}}});  // Directly.
    EXPECT_EQ(r.out, expected) << no_color.value_or("(unset)");
  }
  const auto off =
      runLogview({"--color=false"}, {.out = Stream::kTerminal,
                                     .input = kJson,
                                     .env = {{"NO_COLOR", std::nullopt}, {"PAGER", ""}}});
  EXPECT_EQ(off.out, kPlain);
}

TEST(LogviewTest, CommandLineRulesAreTheLibrarys) {
  const std::string usage = R"(Usage: logview [OPTION...] [FILE...]
Shows saved JSON log lines in the console form; standard input for no FILE, or for -.
  -color
    	colour the console lines; on by default when standard output is a terminal
    	and NO_COLOR is unset or empty
  -f	after the end of the FILEs, show lines as they are appended, as tail -f does
  -fields string
    	show only these top-level fields, a comma-separated list
  -index auto|never|rebuild
    	keep an index of large files in ~/.cache/logview, so that -level, -since and
    	-until pass over what cannot match: auto (the default), never, or rebuild
  -inline-stacks
    	keep stack traces in their field rather than below the line
  -journal-fields
    	show the system journal's own fields (_PID, __CURSOR, ...), which are hidden
    	unless -fields names them
  -level NAME
    	show only lines at this level or above: trace, debug, info, warn, error, fatal,
    	panic (any case; also warning, err, critical and the other names loggers use)
  -max-line uint
    	longer lines pass through escaped, unread (default 1048576)
  -n N|+K|all
    	start each FILE at its last N lines, at its line K (+K), or show all of it;
    	by default all, and the last 10 with -f
  -names
    	start each line with its FILE's name; the default when -f follows several
  -omit string
    	hide these fields
  -pager auto|never|always
    	page the output through $PAGER (less by default): at a terminal (auto, the
    	default), never, or always; never while following
  -progress auto|never|always
    	report bytes read, per cent, rate and time left on standard error, a line kept
    	up to date and erased at the end: when standard error is a terminal and standard
    	output is not (auto, the default), never, or always (at a terminal); never
    	while following or paging
  -raw
    	write the lines that pass the filters as they were read, for other tools
    	(escaped when standard output is a terminal)
  -since TIME
    	show only lines at this time or later: 2026-03-29T10:00:00Z, a local
    	2026-03-29 10:00[:00], -15m, -3h, -2d, today, yesterday or now
  -sort
    	merge the FILEs, each in time order, by time; with -f, then lines as they come
  -stats
    	instead of the lines, a summary: their span, lines per level, the commonest
    	messages and a histogram over time; with -raw as JSON lines
  -threads uint
    	threads for large files; 0: one per CPU
  -time clock|seconds|millis|full
    	how times show: millis (09:30:12.345, the default), the short clock (9:30AM),
    	seconds (09:30:12) or full (2026-12-21 09:30:12.345 +01:00)
  -until TIME
    	show only lines before this time, given in the forms of -since:
    	2026-03-29T10:00:00Z, a local 2026-03-29 10:00[:00], -15m, -3h, -2d,
    	today, yesterday or now
  -utc
    	show times in UTC
  -version
    	print the version and exit
  -where EXPR
    	show only lines that meet EXPR, e.g. 'level>=warn and http.status>=500';
    	may be given again: each must hold (see logview(1))
)";
  const auto help = runProgram(kLogview, {"lv", "-h"});
  EXPECT_EQ(help.exit_status, 2);
  EXPECT_EQ(help.err, usage);
  // A rejection is short, so that it stays on the screen: the diagnostic, then the entry of the
  // usage above for the option at fault (what it takes), or the options close to an unknown one,
  // then where the whole usage is.
  const auto entry = [&usage](const std::string& name) {
    const std::size_t start = usage.find("\n  -" + name + " ") + 1;
    const std::size_t end = usage.find("\n  -", start);
    return usage.substr(start, end == std::string::npos ? end : end + 1 - start);
  };
  const std::string whole = "Try 'logview -h' for the whole usage.\n";
  for (const auto& [args, expected] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"lv", "-colour"}, "flag provided but not defined: -colour\nDid you mean -color?\n"},
           {{"lv", "--Level=warn"},
            "flag provided but not defined: -Level\nDid you mean -level?\n"},
           {{"lv", "-u"}, "flag provided but not defined: -u\nDid you mean -until or -utc?\n"},
           {{"lv", "-inline"},
            "flag provided but not defined: -inline\nDid you mean -inline-stacks?\n"},
           {{"lv", "-x"}, "flag provided but not defined: -x\n"},  // Nothing close.
           {{"lv", "---x"}, "bad flag syntax: ---x\n"},
           {{"lv", "-level=loud"},
            R"(invalid level value "loud" for -level: parse error)" + ("\n" + entry("level"))},
           {{"lv", "-time", "hours"},
            R"(invalid time display value "hours" for -time: parse error)" +
                ("\n" + entry("time"))},
           {{"lv", "-n"}, "option needs a value: -n\n" + entry("n")},
           {{"lv", "-n", "++1"},
            R"(invalid line count value "++1" for -n: parse error)" + ("\n" + entry("n"))},
           {{"lv", "-n=-1"},
            R"(invalid line count value "-1" for -n: parse error)" + ("\n" + entry("n"))},
           {{"lv", "-since", "yesterdy"},
            R"(invalid time value "yesterdy" for -since: parse error)" + ("\n" + entry("since"))},
           {{"lv", "-until=-15"},
            R"(invalid time value "-15" for -until: parse error)" + ("\n" + entry("until"))},
           {{"lv", "-pager=less"},
            R"(invalid pager choice value "less" for -pager: parse error)" +
                ("\n" + entry("pager"))},
           {{"lv", "-where"}, "option needs a value: -where\n" + entry("where")},
       }) {
    const auto bad = runProgram(kLogview, args);
    EXPECT_EQ(bad.exit_status, 2);
    EXPECT_EQ(bad.err, expected + whole);
    EXPECT_EQ(bad.out, "");
  }
  // -n and -f are for FILEs.
  for (const std::string option : {"-f", "-n=3"}) {
    const auto r = runProgram(kLogview, {"lv", option, "-"}, {.input = kJson});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "logview: " + option.substr(0, 2) +
                         ": applies to FILEs, not to standard input\n" + whole);
    EXPECT_EQ(r.out, "");
  }
}

// Options anywhere before "--", as most Unix tools take them: after a FILE too. After "--" every
// argument is a FILE, and a lone "-" is standard input wherever it stands.
TEST(LogviewTest, OptionsAnywhereBeforeTheDoubleHyphen) {
  const testing_support::Files files({{"a.log", R"({"level":"warn","message":"a"})"
                                                "\n"
                                                R"({"level":"info","message":"b"})"
                                                "\n"},
                                      {"-level=warn", "named like an option\n"}});
  const std::string a = files.path("a.log");
  const std::string input = R"({"level":"error","message":"in"})";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
  };
  for (const Case& c : std::vector<Case>{
           {{a, "-level=warn"}, "WRN a\n", ""},
           {{a, "-level", "warn", "-", a}, "WRN a\nERR in\nWRN a\n", ""},
           {{"-", "-time=clock", "-level=error"}, "ERR in\n", ""},
           {{a, "--", "-level=warn"},
            "WRN a\nINF b\n",
            "logview: -level=warn: No such file or directory\n",
            1},
           {{a, "--", "-", "--"},
            "WRN a\nINF b\nERR in\n",
            "logview: --: No such file or directory\n",
            1},
           {{a, "-x"},
            "",
            "flag provided but not defined: -x\nTry 'logview -h' for the whole usage.\n",
            2},
       }) {
    const std::vector<std::string>& args = c.args;
    const auto r = runLogview(args, {.input = input});
    EXPECT_EQ(r.exit_status, c.status) << args[1];
    EXPECT_EQ(r.out, c.out) << args[1];
    EXPECT_EQ(r.err, c.err) << args[1];
  }
  // In the directory of the file named like an option, "--" shows it.
  const auto named = runProgram(
      "/bin/sh", {"sh", "-c", R"(cd "$0" && exec "$1" -- -level=warn)", files.path(""), kLogview});
  EXPECT_EQ(named.exit_status, 0);
  EXPECT_EQ(named.out, "named like an option\n");
}

TEST(LogviewTest, VersionIsTheBuildStamp) {
  const auto r = runProgram(kLogview, {"lv", "-version"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "logview " + std::string(HELLO_VERSION_STAMP) + "\n");
}

TEST(LogviewTest, HugeLinesPassThroughOrRenderBelowTheLimit) {
  const std::string body = std::string(20 << 20, 'm');
  const std::string huge = R"({"level":"info","time":"x","message":")" + body + "\"}";
  // Over the limit (1 MiB): streamed through as it is, escaped, never parsed.
  const auto passed = runLogview({}, {.input = huge + "\n" + kJson + "\n"});
  EXPECT_EQ(passed.exit_status, 0);
  EXPECT_TRUE(passed.out == huge + "\n" + kPlain);
  // Under a limit set higher: rendered.
  const auto rendered = runLogview({"-max-line=30000000"}, {.input = huge + "\n"});
  EXPECT_TRUE(rendered.out == "x INF " + body + "\n");
  // Controls in a streamed line are escaped too, and a character cut between reads stays whole.
  const std::string tricky = std::string(70000, 'a') + "\x1b" + std::string(65535 - 2, 'b') +
                             "\xC3\xA9\xE2\x80\xAE";  // NOLINT(misc-misleading-bidirectional): the
                                                      // bidi control is the test.
  const auto escaped = runLogview({"-max-line=1000"}, {.input = tricky});
  EXPECT_TRUE(escaped.out == std::string(70000, 'a') + "\\x1b" + std::string(65535 - 2, 'b') +
                                 "\xC3\xA9\\u202e\n");
}

// Lines that are not log lines go with the log line before them under -level.
TEST(LogviewTest, LevelFilterKeepsContinuationLinesWithTheirLine) {
  const std::string input =
      std::string("preamble\n") + R"({"level":"error","time":"x","message":"boom"})" + "\n" +
      "  at frame 1\n  at frame 2\n" + R"({"level":"info","time":"x","message":"fine"})" + "\n" +
      "  info detail\n" + R"({"message":"no level"})" + "\n" + "after\n";
  const auto all = runLogview({}, {.input = input});
  EXPECT_EQ(all.out,
            "preamble\nx ERR boom\n  at frame 1\n  at frame 2\nx INF fine\n"
            "  info detail\n??? no level\nafter\n");
  const auto errors = runLogview({"-level=ERROR"}, {.input = input});
  EXPECT_EQ(errors.out, "x ERR boom\n  at frame 1\n  at frame 2\n");
  const auto warnings = runLogview({"-level", "warning"}, {.input = input});
  EXPECT_EQ(warnings.out, errors.out);
  // At the start of the next input, a line that is not a log line shows only without -level.
  const TempFile second("  orphan\n" + kJson + "\n");
  const auto two =
      runLogview({"-level=info", "-", second.path()},
                 {.input = std::string(R"({"level":"error","time":"x","message":"boom"})") + "\n"});
  EXPECT_EQ(two.out, "x ERR boom\n" + kPlain);
}

// A stack trace shows below its line and goes with it under -level; -level=trace keeps every line
// of a known level, and -inline-stacks keeps stack traces in their field.
TEST(LogviewTest, StackTracesBelowTheirLine) {
  const std::string input =
      std::string(
          R"({"level":"error","time":"x","message":"boom","stack":"Error: boom\n  at f"})") +
      "\n" + R"({"levelname":"DEBUG","time":"x","message":"retry","exc_info":"Traceback\n  x"})" +
      "\n" + R"({"level":"trace","time":"x","message":"t"})" + "\n" + R"({"message":"none"})" +
      "\n";
  const auto all = runLogview({}, {.input = input});
  EXPECT_EQ(all.out,
            "x ERR boom\n    Error: boom\n      at f\nx DBG retry\n    Traceback\n      x\n"
            "x TRC t\n??? none\n");
  const auto errors = runLogview({"-level=Err"}, {.input = input});
  EXPECT_EQ(errors.out, "x ERR boom\n    Error: boom\n      at f\n");
  const auto known = runLogview({"-level=trace"}, {.input = input});
  EXPECT_EQ(known.out,
            "x ERR boom\n    Error: boom\n      at f\nx DBG retry\n    Traceback\n      x\n"
            "x TRC t\n");
  const auto inline_stacks = runLogview({"-inline-stacks", "-level=info"}, {.input = input});
  EXPECT_EQ(inline_stacks.out, "x ERR boom stack=\"Error: boom\\n  at f\"\n");
  // Rendered on many threads, a file shows the same.
  std::string big;
  std::string expected;
  for (int i = 0; big.size() < (std::size_t{3} << 20); ++i) {
    big += i % 3 == 0 ? input : kJson + "\n";
    expected += i % 3 == 0 ? errors.out + "x DBG retry\n    Traceback\n      x\n" : kPlain;
  }
  const TempFile file(big);
  for (const std::string threads : {"-threads=1", "-threads=4"}) {
    const auto r = runLogview({threads, "-level=debug", file.path()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(r.out == expected) << threads;
  }
}

// -where keeps the log lines that meet every expression, and the lines that go with them.
TEST(LogviewTest, WhereKeepsTheLinesThatMeetEveryExpression) {
  const std::string input =
      std::string("preamble\n") +
      R"({"level":"error","time":"x","message":"boom","http":{"status":503}})" + "\n" +
      "  at frame 1\n" + R"({"level":"info","time":"x","message":"fine","http":{"status":200}})" +
      "\n  info detail\n" +
      R"({"level":"warn","time":"x","message":"slow","http":{"status":504}})" + "\n";
  const std::string boom = "x ERR boom http={\"status\":503}\n  at frame 1\n";
  const std::string slow = "x WRN slow http={\"status\":504}\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-where", "http.status>=500"}, boom + slow},
      {{"-where=http.status >= 500", "-level=error"}, boom},
      {{"-where", "http.status>=500", "-where", "message~=sl"}, slow},
      {{"-where", "not (http.status>=500)"}, "x INF fine http={\"status\":200}\n  info detail\n"},
      {{"-where", "level>=warn and not level=error"}, slow},
      {{"-where", "not http"}, ""},
      // -raw writes what passes as it was read, the lines that go with it included.
      {{"-raw", "-where", "http.status>=503", "-where", "http.status<504"},
       R"({"level":"error","time":"x","message":"boom","http":{"status":503}})"
       "\n  at frame 1\n"},
  };
  for (const auto& [args, expected] : cases) {
    const auto r = runLogview(args, {.input = input});
    EXPECT_EQ(r.exit_status, 0) << args[1];
    EXPECT_EQ(r.out, expected) << args[1];
    EXPECT_EQ(r.err, "") << args[1];
  }
}

// -since and -until: the range includes its start, not its end; a line without a time goes with
// the line before it, as a line that is not a log line does. Local times are in TZ, here Berlin's
// rule, across the change to summer time at 02:00 (01:00 UTC) on 2026-03-29.
TEST(LogviewTest, SinceAndUntilBoundTheTimesShown) {
  const std::string input =
      std::string(R"({"level":"info","time":"2026-03-29T00:59:59Z","message":"a"})") +
      "\n  pass a\n" + R"({"level":"info","time":"2026-03-29T01:00:00Z","message":"b"})" + "\n" +
      R"({"level":"info","message":"untimed after b"})" + "\n" +
      R"({"level":"info","time":"2026-03-29T01:30:00.5Z","message":"c"})" + "\n" +
      R"({"level":"info","time":"2026-03-29T02:00:00Z","message":"d"})" + "\n" +
      R"({"level":"info","message":"untimed after d"})" + "\n  pass d\n" +
      R"({"level":"info","time":"not a time","message":"e"})" + "\n";
  const std::string a = "2026-03-29 00:59:59.000 +00:00 INF a\n  pass a\n";
  const std::string b = "2026-03-29 01:00:00.000 +00:00 INF b\nINF untimed after b\n";
  const std::string c = "2026-03-29 01:30:00.500 +00:00 INF c\n";
  const std::string d =
      "2026-03-29 02:00:00.000 +00:00 INF d\nINF untimed after d\n  pass d\n"
      "not a time INF e\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-since", "2026-03-29T01:00:00Z"}, b + c + d},
      {{"-until", "2026-03-29T01:00:00Z"}, a},
      {{"-since", "2026-03-29T01:30:00.5Z"}, c + d},
      {{"-until", "2026-03-29T01:30:00.5Z"}, a + b},
      {{"-since", "2026-03-29T03:00:00+02:00"}, b + c + d},
      // Local times: 02:30 never showed on the clocks; it is when they jumped to 03:00.
      {{"-since", "2026-03-29 02:30"}, b + c + d},
      {{"-since", "2026-03-29 02:00", "-until", "2026-03-29T04:00"}, b + c},
      {{"-until", "2026-03-29 01:59:59"}, ""},  // a's own time: not before it.
      {{"-until", "2026-03-29 02:00"}, a},
      {{"-since", "2026-03-29", "-until", "2026-03-30"}, a + b + c + d},
      {{"-since", "2026-03-29T01:00:00Z", "-where", "message!=c"}, b + d},
  };
  for (const auto& [args, expected] : cases) {
    std::vector<std::string> argv = {"-time=full", "-utc"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r =
        runLogview(argv, {.input = input, .env = {{"TZ", testing_support::kViewersZoneRule}}});
    EXPECT_EQ(r.exit_status, 0) << args[1];
    EXPECT_EQ(r.out, expected) << args[1];
    EXPECT_EQ(r.err, "") << args[1];
  }
}

TEST(LogviewTest, RefusedFiltersAreUsageErrors) {
  // A refused expression is followed by what -where takes.
  const std::string where =
      "  -where EXPR\n"
      "    \tshow only lines that meet EXPR, e.g. 'level>=warn and http.status>=500';\n"
      "    \tmay be given again: each must hold (see logview(1))\n";
  for (const auto& [args, diagnostic] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-where", "level>=loud"},
            "logview: -where: not a level name\n  level>=loud\n         ^\n" + where},
           {{"-where", "a", "-where", "(b or"},
            "logview: -where: expected a name\n  (b or\n       ^\n" + where},
           {{"-where", "m~~=\"a(\""},
            "logview: -where: bad regular expression: missing closing parenthesis\n"
            "  m~~=\"a(\"\n      ^\n" +
                where},
           {{"-since", "now", "-until", "-5m"},
            "logview: -until: not after -since: no time is in the range\n"},
           {{"-since", "2026-03-29", "-until", "2026-03-29"},
            "logview: -until: not after -since: no time is in the range\n"},
       }) {
    const auto r = runLogview(args, {.input = kJson + "\n"});
    EXPECT_EQ(r.exit_status, 2) << args[1];
    EXPECT_EQ(r.err, diagnostic + "Try 'logview -h' for the whole usage.\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(LogviewTest, ByteOrderMarkSkippedAtTheStartOfEachInput) {
  const TempFile a("\xEF\xBB\xBF" + kJson + "\n");
  const auto r =
      runLogview({a.path(), "-"}, {.input = "\xEF\xBB\xBF" + kJson + "\n\xEF\xBB\xBFlater\n"});
  EXPECT_EQ(r.out, kPlain + kPlain +
                       "\\ufeff"
                       "later\n");
}

TEST(LogviewTest, FieldsOmitTimeDisplays) {
  const std::string line =
      R"({"level":"info","time":"2026-12-21T09:30:12.345+01:00","message":"m","a":1,"b":2,"c":3})";
  const auto r = runLogview({"-fields=a,b", "-omit=b", "-time=full", "-utc"}, {.input = line});
  EXPECT_EQ(r.out, "2026-12-21 08:30:12.345 +00:00 INF m a=1\n");
}

TEST(LogviewTest, HonestDiagnostics) {
  const TempFile a("first\n");
  const auto r = runLogview({a.path(), "/nonexistent/\x1b[2Jx\n"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "first\n");
  EXPECT_EQ(r.err, "logview: \"/nonexistent/\\x1b[2Jx\\n\": No such file or directory\n");
}

TEST(LogviewTest, InputThatIsTheOutputIsRefused) {
  const TempFile a(kJson + "\n");
  const auto r = runProgram("/bin/sh", {"sh", "-c", kLogview + R"( - "$0" >> "$0")", a.path()},
                            {.input = "x\n"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "logview: " + a.path() + ": input file is output file\n");
  const int fd = open(a.path().c_str(), O_RDONLY);
  EXPECT_EQ(testing_support::readWholeFile(fd), kJson + "\nx\n");
  close(fd);
}

// A file of mixed lines: levels, continuation lines, lines over a limit of 5000 bytes, a
// byte-order mark at the start and a last line without its line feed.
std::string mixedLog(int lines) {
  std::string text = "\xEF\xBB\xBF";
  const char* levels[] = {"debug", "info", "warn", "error", "INFO", "trace"};
  for (int i = 0; i < lines; ++i) {
    switch (i % 11) {
      case 3: text += "  at frame " + std::to_string(i) + "\n"; break;
      case 7:
        text += R"({"level":"error","message":")" +
                std::string(static_cast<std::size_t>(6000 + i % 97), 'x') + "\"}\n";
        break;
      default:
        text += R"({"level":")" + std::string(levels[i % 6]) + R"(","time":"2019-10-21T14:03:07.)" +
                std::to_string(100 + i % 900) + R"(Z","message":"line )" + std::to_string(i) +
                R"(","n":)" + std::to_string(i) + "}\n";
    }
  }
  return text + R"({"level":"warn","message":"no end"})";
}

TEST(LogviewTest, ParallelOutputIsTheSingleThreadOutput) {
  const TempFile big(mixedLog(120000));
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{},
        {"-level=warn"},
        {"-color", "-time=millis"},
        {"-names"},
        {"-where=n>5000 or level=error or message~~=7$", "-since=2019-10-21T14:03:07.5Z"}}) {
    std::vector<std::string> one = {"-max-line=5000", "-threads=1"};
    std::vector<std::string> many = {"-max-line=5000", "-threads=7"};
    one.insert(one.end(), extra.begin(), extra.end());
    many.insert(many.end(), extra.begin(), extra.end());
    one.push_back(big.path());
    many.push_back(big.path());
    const auto sequential = runLogview(one);
    const auto parallel = runLogview(many);
    ASSERT_EQ(sequential.exit_status, 0);
    ASSERT_EQ(parallel.exit_status, 0);
    EXPECT_GT(sequential.out.size(), 1000000U);
    EXPECT_TRUE(parallel.out == sequential.out) << (extra.empty() ? "" : extra[0]);
  }
}

// -threads above the number of CPUs is capped to it, and threads that cannot be started are
// done without: the output stays the single-thread output. Each thread's stack takes the stack
// limit, 1 GiB here, so an address-space limit decides how many can start: none under 768 MiB,
// at most two under 2.75 GiB.
TEST(LogviewTest, ThreadsAreCappedAndThoseThatCannotStartAreDoneWithout) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
#endif
  const TempFile big(mixedLog(30000));
  const auto sequential = runLogview({"-max-line=5000", "-threads=1", big.path()});
  ASSERT_EQ(sequential.exit_status, 0);
  ASSERT_GT(sequential.out.size(), std::size_t{2} << 20);  // Several batches.
  const auto capped = runLogview({"-max-line=5000", "-threads=100000", big.path()});
  EXPECT_EQ(capped.signal, 0);
  EXPECT_EQ(capped.exit_status, 0);
  EXPECT_EQ(capped.err, "");
  EXPECT_TRUE(capped.out == sequential.out);
  for (const std::string kib : {"786432", "2883584"}) {
    const auto limited = runProgram(
        "/bin/sh",
        {"sh", "-c", R"(ulimit -s 1048576 && ulimit -v "$0" && exec "$1" -max-line=5000 "$2")", kib,
         kLogview, big.path()});
    EXPECT_EQ(limited.signal, 0) << kib;
    EXPECT_EQ(limited.exit_status, 0) << kib;
    EXPECT_EQ(limited.err, "") << kib;
    EXPECT_TRUE(limited.out == sequential.out) << kib;
  }
}

// -n: the last N lines of each FILE, from its line K (+K, as tail counts: "line 0" is line 1
// here), or all of it.
TEST(LogviewTest, LastLinesOfEachFile) {
  std::string text;
  for (int i = 0; i < 300000; ++i) text += "line " + std::to_string(i) + "\n";
  const TempFile big(text);
  const TempFile small("a\nb\nc");  // The last line has no line feed; it counts.
  const std::string& b = big.path();
  const std::string& s = small.path();
  const std::string last_three = "line 299997\nline 299998\nline 299999\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-n", "3", b, s}, last_three + "a\nb\nc\n"},
      {{"-n=0", b}, ""},
      {{"-n=10", s}, "a\nb\nc\n"},
      {{"-n", "+299998", b, s}, last_three},  // s has no line 299998.
      {{"-n", "+299998", "-threads=4", b}, last_three},
      {{"-n=+2", s}, "b\nc\n"},
      {{"-n=+3", s}, "c\n"},
      {{"-n", "+0", s}, "a\nb\nc\n"},  // As +1.
      {{"-n", "all", s}, "a\nb\nc\n"},
      {{"-n=2", "-n=all", s}, "a\nb\nc\n"},  // The last one given counts.
      {{"-n=+2", "-n=1", s}, "c\n"},
  };
  for (const auto& [args, expected] : cases) {
    const auto r = runLogview(args);
    EXPECT_EQ(r.exit_status, 0) << args[0] << " " << args[1];
    EXPECT_EQ(r.err, "") << args[0] << " " << args[1];
    EXPECT_TRUE(r.out == expected) << args[0] << " " << args[1] << ": " << r.out.substr(0, 200);
  }
}

// -f starts as tail -f does, with the last 10 lines of each FILE, unless -n says otherwise; then
// what is appended shows.
TEST(LogviewTest, FollowStartsWithTheLastTenLines) {
  const auto lines = [](int first) {
    std::string text;
    for (int i = first; i <= 15; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  };
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-f"}, lines(6)},
      {{"-sort", "-f"}, lines(6)},
      {{"-f", "-n", "all"}, lines(1)},
      {{"-f", "-n", "+14"}, lines(14)},
      {{"-f", "-n=3"}, lines(13)},
  };
  for (const auto& [options, shown] : cases) {
    SCOPED_TRACE(options.back());
    FollowedLogs log({{"app.log", lines(1)}}, options);
    log.expect(shown);
    appendTo(log.path("app.log"), "new\n");
    log.expect("new\n");
    log.stop();
  }
}

// Writes `text` over the start of the file at `path`, which keeps its length if that is longer.
void writeOver(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  close(fd);
}

TEST(LogviewTest, FollowsAppendsRotationAndTruncation) {
  FollowedLogs log({{"app.log", "one\ntwo\nthree\n"}}, {"-n=2", "-f"});
  const std::string path = log.path("app.log");
  log.expect("two\nthree\n");
  appendTo(path, kJson + "\n");
  log.expect(kPlain);
  appendTo(path, "par");  // Held until its line feed comes.
  appendTo(path, "tial\n");
  log.expect("partial\n");
  // Rotated: what is still unread in the old file comes first, then the new file.
  std::rename(path.c_str(), (path + ".1").c_str());
  appendTo(path + ".1", "last of the old\n");
  appendTo(path, "first of the new\n");
  log.expect("last of the old\nfirst of the new\n");
  // Truncated: from the start of the new content.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "t\n";
  log.expect("t\n");
  log.stop();
}

// A copytruncate rotation whose writer has written past the old end again by the time logview
// looks: the file is never seen shorter, yet reading on from the old position would start inside
// a line. Here the new first line ends with its "}" just at that position.
TEST(LogviewTest, FollowsACopyTruncateRotationWrittenPastTheOldEnd) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";  // Over 1 KiB.
  FollowedLogs log({{"app.log", text}}, {"-n=1", "-f"});
  const std::string path = log.path("app.log");
  log.expect("line 199\n");
  appendTo(path, kJson + "\n");
  log.expect(kPlain);
  const std::size_t old_end = text.size() + kJson.size() + 1;
  const std::string head = R"({"level":"warn","time":"x","message":")";
  const std::string body(old_end - head.size() - 1, 'm');
  const std::string first = head + body + "\"}";
  ASSERT_EQ(first.size(), old_end + 1);
  {
    std::ifstream in(path, std::ios::binary);
    std::ofstream(path + ".1", std::ios::binary) << in.rdbuf();
  }
  // Written over from its start, so logview cannot see the file shorter than before.
  writeOver(path, first + "\nsecond\n");
  log.expect("x WRN " + body + "\nsecond\n");
  appendTo(path, "third\n");
  log.expect("third\n");
  // Truncated and written past the old end at once, as a quick writer does: however logview sees
  // it, the new content shows from its start.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  log.expect(text);
  log.stop();
}

TEST(LogviewTest, ReaderThatLeavesEndsItQuietly) {
  std::string many;
  for (int i = 0; i < 200000; ++i) many += kJson + "\n";
  const TempFile big(many);
  // Standard output is a pipe whose reader is gone from the start.
  const auto r = runLogview({big.path()}, {.out = Stream::kBrokenPipe});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "");
}

TEST(LogviewTest, EachLineShowsAsItArrives) {
  const testing_support::Conversation child = testing_support::startLogview();
  for (int i = 0; i < 3; ++i) {
    const std::string line = kJson + "\n";
    ASSERT_EQ(write(child.to_child, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    EXPECT_EQ(testing_support::readAtLeast(child.from_child, kPlain.size(), 5000), kPlain);
  }
  const int status = testing_support::closeAndWait(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A name of -where or -fields that no line read had (a slip) is told on standard error at the
// end, once every input was read to its end; what is shown and the status are as without it.
TEST(LogviewTest, NamesNoLineHadAreToldAtTheEnd) {
  const std::string first = R"({"level":"info","message":"a","http":{"status":500},"user":"ann"})";
  const std::string nl = "\n";
  std::string many;  // Enough batches for the threads, "host" only in the last line.
  for (int i = 0; i < 400; ++i) many += R"({"level":"info","message":"m"})" + nl;
  const testing_support::Files files(
      {{"a.log", first + "\nplain\n"},
       {"b.log", R"({"lvl":"warn","msg":"b","host":"h1"})" + nl},
       {"many.log", many + R"({"level":"warn","message":"last","host":"h2"})" + nl}});
  const std::string a = files.path("a.log");
  const std::string b = files.path("b.log");
  const auto told = [](const std::vector<std::string>& names) {
    std::string report;
    for (const std::string& name : names) {
      report += "logview: no line has a member named '" + name + "'\n";
    }
    return report;
  };
  std::string many_shown;
  for (int i = 0; i < 400; ++i) many_shown += "INF m\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
    testing_support::RunOptions options;
  };
  const std::vector<Case> cases = {
      {{"-where", "leve=info or http.staus>1 or http.status>1 or message", "-fields=user,usr", a},
       "INF a user=ann\nplain\n",
       told({"leve", "http.staus", "usr"})},
      {{"-where", "host", a, b}, "WRN b host=h1\n", ""},  // Each name in some line.
      {{"-level=error", "-where", "user", a}, "", ""},    // In a line read, though not shown.
      {{"-sort", "-where", "host or nope", a, b}, "WRN b host=h1\n", told({"nope"})},
      {{"-threads=4", "-fields=host,nope", files.path("many.log")},
       many_shown + "WRN last host=h2\n",
       told({"nope"}),
       0,
       {.env = {{"LOGVIEW_BATCH_BYTES", "256"}}}},
      {{"-fields=nope,x\x1by,nope"}, "INF a\n", told({"nope", "x\\x1by"}), 0, {.input = first}},
      {{"-where", "\"a.b\" or a.b or level=warn", b}, "WRN b host=h1\n", told({"\"a.b\"", "a.b"})},
      // Not when an input could not be read, nor when the reader has gone.
      {{"-where", "nope", a, "/nonexistent/x.log"},
       "",
       "logview: /nonexistent/x.log: No such file or directory\n",
       1},
      {{"-where", "level or nope", a}, "", "", 0, {.out = Stream::kBrokenPipe}},
  };
  for (const Case& c : cases) {
    const auto r = runLogview(c.args, c.options);
    EXPECT_EQ(r.exit_status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
  }
}

}  // namespace
