// The built program as its users meet it: run as a child process with its streams on pipes,
// files, a terminal, /dev/full, a broken pipe or closed; every byte it writes is compared.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/internal/clock.h"
#include "now.h"
#include "process.h"

namespace {

using testing_support::nowSeconds;

using testing_support::RunOptions;
using testing_support::Stream;

// Paths of three builds of the program, which the macros must give as string literals. The build
// behind kStamped carries values that need escaping and the one behind kEmpty has empty build
// settings, so their output can be written down exactly. The tables below copy these strings while
// they are initialized, so the constants must stay above them.
const std::string kProgram = HELLO_PROGRAM;
const std::string kStamped = HELLO_STAMPED_PROGRAM;
const std::string kEmpty = HELLO_EMPTY_PROGRAM;

// Every "time" value is checked to be the time form of a second within the run, then replaced by
// TIME, so that the rest of the bytes can be compared exactly.
std::string normalizeTimes(const std::string& text, std::int64_t first, std::int64_t last) {
  // Group 1 is the value between the quotes. The pattern is static because compiling a std::regex
  // costs far more than matching a short line.
  static const std::regex kTimeMember(R"re("time":"([^"]*)")re");
  std::string out;
  auto end = std::sregex_iterator();
  std::size_t copied = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kTimeMember); it != end; ++it) {
    bool in_run = false;
    // Tries every second from first to last, both included, since the child may have read its
    // clock on either side of a second's change. If the run began at 10:00:01 and ended at
    // 10:00:02, both texts are accepted.
    for (std::int64_t t = first; t <= last; ++t) {
      char form[hello::logging::internal::kTimeTextCapacity];
      in_run |= (*it)[1] == std::string(form, hello::logging::internal::formatLocalTime(t, form));
    }
    // copied is the index of the first byte of text not yet in out; this adds what lies between
    // the previous match and this one.
    out.append(text, copied, static_cast<std::size_t>(it->position()) - copied);
    // A time outside the run stays as it was written, so the comparison that follows fails and its
    // message shows the wrong value.
    out += in_run ? R"("time":"TIME")" : it->str();
    copied = static_cast<std::size_t>(it->position() + it->length());
  }
  out.append(text, copied);
  return out;
}

const std::string kEmptyIdentity =
    R"({"level":"debug","version":"","buildarch":"","buildtime":"","builduser":"","time":"TIME"})"
    "\n";
const std::string kGreeting = R"({"level":"debug","time":"TIME","message":"hello world"})"
                              "\n";
const std::string kDebugLine =
    R"({"level":"debug","time":"TIME","message":"This message appears only when log level set to Debug"})"
    "\n";
const std::string kInfoLine =
    R"({"level":"info","time":"TIME","message":"This message appears when log level set to Debug or Info"})"
    "\n";
const std::string kUsage = "  -debug\n    \tsets log level to debug\n";

// Rows fill these members by position, so a change of their order changes each row's meaning.
// signal comes last with a default, as only the rows that end by a signal name it.
struct ProgramCase {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  RunOptions options;
  // -1 where a signal ends the child, the value RunResult starts with.
  int exit_status;
  std::string err;  // For Stream::kPipe and kFile; otherwise expected empty.
  int signal = 0;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// The identity and greeting records are at debug level yet appear without -debug; the option adds
// only kDebugLine, between the greeting and the info line. A closed or full standard error still
// ends with status 0, a rejected command line with 2. In the broken-pipe rows the child starts
// with SIGPIPE ignored and must still die by it, so the program has to undo the setting it
// inherits. The literal after \xA9 is split because a hex escape would take the following e as
// another digit.
const std::vector<ProgramCase> kProgramCases = {
    {"ThreeLinesWithoutOption", kEmpty, {"hello"}, {}, 0, kEmptyIdentity + kGreeting + kInfoLine},
    {"FourLinesWithDebug",
     kEmpty,
     {"hello", "-debug"},
     {},
     0,
     kEmptyIdentity + kGreeting + kDebugLine + kInfoLine},
    {"DebugFalseGivesThreeLines",
     kEmpty,
     {"hello", "--debug=F"},
     {},
     0,
     kEmptyIdentity + kGreeting + kInfoLine},
    {"LeftoverArgumentsIgnored",
     kEmpty,
     {"hello", "-debug", "rest", "-nope"},
     {},
     0,
     kEmptyIdentity + kGreeting + kDebugLine + kInfoLine},
    {"EmptyArgumentVector", kEmpty, {}, {}, 0, kEmptyIdentity + kGreeting + kInfoLine},
    {"StampedSettingsEscaped",
     kStamped,
     {"hello"},
     {},
     0,
     "{\"level\":\"debug\",\"version\":\"1.2.3\",\"buildarch\":\"quote\\\"back\\\\slash\","
     "\"buildtime\":\"2019-10-21 14:03:07\\tUTC\",\"builduser\":\"Ren\xC3\xA9"
     "e \\ufffd\","
     "\"time\":\"TIME\"}\n" +
         kGreeting + kInfoLine},
    {"StandardErrorOnFile",
     kEmpty,
     {"hello", "-debug"},
     {.err = Stream::kFile},
     0,
     kEmptyIdentity + kGreeting + kDebugLine + kInfoLine},
    {"StandardOutputClosed",
     kEmpty,
     {"hello"},
     {.out = Stream::kClosed},
     0,
     kEmptyIdentity + kGreeting + kInfoLine},
    {"StandardOutputOnFile",
     kEmpty,
     {"hello"},
     {.out = Stream::kFile},
     0,
     kEmptyIdentity + kGreeting + kInfoLine},
    {"UnknownOption",
     kProgram,
     {"P", "-nope"},
     {},
     2,
     "flag provided but not defined: -nope\nUsage of P:\n" + kUsage},
    {"BadValue",
     kProgram,
     {"P", "-debug="},
     {},
     2,
     "invalid boolean value \"\" for -debug: parse error\nUsage of P:\n" + kUsage},
    {"HelpAlone",
     kProgram,
     {"/path/to/hello", "--help"},
     {},
     2,
     "Usage of /path/to/hello:\n" + kUsage},
    {"StandardErrorClosed", kEmpty, {"hello", "-debug"}, {.err = Stream::kClosed}, 0, ""},
    {"StandardErrorFull", kEmpty, {"hello", "-debug"}, {.err = Stream::kDevFull}, 0, ""},
    {"RejectedWithStandardErrorFull", kEmpty, {"hello", "-x"}, {.err = Stream::kDevFull}, 2, ""},
    {"BrokenPipeEndsBySignal",
     kEmpty,
     {"hello"},
     {.err = Stream::kBrokenPipe, .ignore_sigpipe = true},
     -1,
     "",
     SIGPIPE},
    {"BrokenPipeOnRejection",
     kEmpty,
     {"hello", "-x"},
     {.err = Stream::kBrokenPipe, .ignore_sigpipe = true},
     -1,
     "",
     SIGPIPE},
};

// Console lines: each clock reading is checked to be one of the run's minutes, then replaced.
std::string normalizeClock(const std::string& text, std::int64_t first, std::int64_t last) {
  // Matches a clock only inside its grey colour codes, so digits in a message are left alone. The
  // hour has one or two digits because it is written without a leading zero.
  static const std::regex kClock("\x1b\\[90m(\\d{1,2}:\\d\\d[AP]M)\x1b\\[0m");
  std::vector<std::string> allowed;
  for (std::int64_t t = first; t <= last; ++t) {
    char form[hello::logging::internal::kTimeTextCapacity];
    hello::logging::internal::formatLocalTime(t, form);
    // The text is laid out as in 2019-10-21T15:04:05: the hour starts at byte 11 and the minute at
    // byte 14. Hour 15 becomes 3:04PM; hours 0 and 12 both give remainder 0 and show as 12, with
    // AM and PM.
    const int hour = std::stoi(std::string(form + 11, 2));
    allowed.push_back(std::to_string(hour % 12 == 0 ? 12 : hour % 12) + ":" +
                      std::string(form + 14, 2) + (hour < 12 ? "AM" : "PM"));
  }
  std::string out;
  std::size_t copied = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kClock);
       it != std::sregex_iterator(); ++it) {
    const bool in_run = std::find(allowed.begin(), allowed.end(), (*it)[1]) != allowed.end();
    out.append(text, copied, static_cast<std::size_t>(it->position()) - copied);
    out += in_run ? "\x1b[90mCLOCK\x1b[0m" : it->str();
    copied = static_cast<std::size_t>(it->position() + it->length());
  }
  out.append(text, copied);
  return out;
}

const std::string kConsoleIdentity =
    "\x1b[90mCLOCK\x1b[0m \x1b[33mDBG\x1b[0m  \x1b[36mbuildarch=\x1b[0m \x1b[36mbuildtime=\x1b[0m "
    "\x1b[36mbuilduser=\x1b[0m \x1b[36mversion=\x1b[0m\n";
const std::string kConsoleGreeting = "\x1b[90mCLOCK\x1b[0m \x1b[33mDBG\x1b[0m hello world\n";
const std::string kConsoleDebug =
    "\x1b[90mCLOCK\x1b[0m \x1b[33mDBG\x1b[0m This message appears only when log level set to "
    "Debug\n";
const std::string kConsoleInfo =
    "\x1b[90mCLOCK\x1b[0m \x1b[32mINF\x1b[0m This message appears when log level set to Debug "
    "or Info\n";

// The form depends on standard output alone although the lines go to standard error: with a
// terminal there they are console lines, in colour even when standard error is a file, and with a
// terminal only on standard error they stay JSON. The messages of a rejected command line look the
// same in both.
const std::vector<ProgramCase> kConsoleCases = {
    {"TerminalOutputGivesConsoleLines",
     kEmpty,
     {"hello"},
     {.out = Stream::kTerminal},
     0,
     kConsoleIdentity + kConsoleGreeting + kConsoleInfo},
    {"ConsoleLinesWithDebug",
     kEmpty,
     {"hello", "-debug"},
     {.out = Stream::kTerminal},
     0,
     kConsoleIdentity + kConsoleGreeting + kConsoleDebug + kConsoleInfo},
    {"ConsoleLinesIntoFileKeepColour",
     kEmpty,
     {"hello"},
     {.out = Stream::kTerminal, .err = Stream::kFile},
     0,
     kConsoleIdentity + kConsoleGreeting + kConsoleInfo},
    {"StampedConsoleLine",
     kStamped,
     {"hello"},
     {.out = Stream::kTerminal},
     0,
     "\x1b[90mCLOCK\x1b[0m \x1b[33mDBG\x1b[0m  \x1b[36mbuildarch=\x1b[0m\"quote\\\"back\\\\slash\" "
     "\x1b[36mbuildtime=\x1b[0m\"2019-10-21 14:03:07\\tUTC\" "
     "\x1b[36mbuilduser=\x1b[0m\"Ren\xC3\xA9"
     "e \xEF\xBF\xBD\" \x1b[36mversion=\x1b[0m1.2.3\n" +
         kConsoleGreeting + kConsoleInfo},
    {"TerminalErrorButPipedOutputGivesJson",
     kEmpty,
     {"hello"},
     {.out = Stream::kPipe, .err = Stream::kTerminal},
     0,
     kEmptyIdentity + kGreeting + kInfoLine},
    {"TerminalOutputWithErrorClosed",
     kEmpty,
     {"hello", "-debug"},
     {.out = Stream::kTerminal, .err = Stream::kClosed},
     0,
     ""},
    {"TerminalOutputWithErrorFull",
     kEmpty,
     {"hello", "-debug"},
     {.out = Stream::kTerminal, .err = Stream::kDevFull},
     0,
     ""},
    {"TerminalOutputBrokenPipe",
     kEmpty,
     {"hello"},
     {.out = Stream::kTerminal, .err = Stream::kBrokenPipe, .ignore_sigpipe = true},
     -1,
     "",
     SIGPIPE},
    {"TerminalOutputRejectedCommandLine",
     kProgram,
     {"P", "-nope"},
     {.out = Stream::kTerminal},
     2,
     "flag provided but not defined: -nope\nUsage of P:\n" + kUsage},
};

class ProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramTest, WritesExactBytesAndEndsAsExpected) {
  const ProgramCase& c = GetParam();
  const std::int64_t first = nowSeconds();
  const testing_support::RunResult result =
      testing_support::runProgram(c.program, c.args, c.options);
  const std::int64_t last = nowSeconds();
  EXPECT_EQ(result.exit_status, c.exit_status);
  EXPECT_EQ(result.signal, c.signal);
  // Both replacements run on every case. They do not disturb each other: the JSON lines hold no
  // coloured clock and the console lines no quoted time member.
  EXPECT_EQ(normalizeClock(normalizeTimes(result.err, first, last), first, last), c.err);
  EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramTest, ::testing::ValuesIn(kProgramCases),
                         [](const auto& p) { return p.param.name; });

INSTANTIATE_TEST_SUITE_P(Console, ProgramTest, ::testing::ValuesIn(kConsoleCases),
                         [](const auto& p) { return p.param.name; });

// The non-blocking flag belongs to the open file, which parent and child share, so the parent can
// read it after the child's end. One run logs normally and one is rejected, as both endings must
// leave the flag cleared.
TEST(ProgramOutputTest, NonBlockingOutputIsLeftBlocking) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"hello"}, std::vector<std::string>{"hello", "-nope"}}) {
    const testing_support::RunResult result =
        testing_support::runProgram(kEmpty, args, {.out = Stream::kFile, .nonblocking_out = true});
    EXPECT_FALSE(result.out_nonblocking_after) << args.back();
  }
}

TEST(ProgramStampTest, RealBuildStampsFourFields) {
  const testing_support::RunResult result = testing_support::runProgram(kProgram, {"hello"});
  EXPECT_EQ(result.exit_status, 0);
  // The raw literal runs across the line break, so the pattern also demands the line feed after
  // the closing brace. Version and builduser may be empty here, buildarch may not, and buildtime
  // must be a UTC time in whole seconds.
  const std::regex identity(
      R"re(\{"level":"debug","version":"[^"]*","buildarch":"[^"]+","buildtime":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","builduser":"[^"]*","time":"[^"]+"\}
)re");
  EXPECT_TRUE(std::regex_search(result.err, identity)) << result.err;
}

}  // namespace
