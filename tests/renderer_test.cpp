// ConsoleRenderer, byte for byte: a program's own lines as the sink writes them, with one write
// each (every part of the console line, the options of the program's policy, other loggers' names
// as plain fields), what it does with a line it cannot read, deep nesting, many fields, the
// caller, the destination's errors, and lines that come through a logger.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <hello/console/renderer.h>
#include <hello/logging/event.h>

#include "capture.h"
#include "zone.h"

namespace {

using hello::console::ConsoleOptions;
using hello::console::TimeStyle;
using hello::logging::LogLevel;
using testing_support::CaptureWriter;
using testing_support::ScopedTimeZone;

// One row of the byte-for-byte table: a policy, one line given to the renderer, and the exact
// bytes that must reach the destination.
struct RenderCase {
  // Becomes part of the test's name, so it has to be unique within the table and made of letters,
  // digits and underscores, as GoogleTest requires.
  std::string name;
  // Rows set members with designated initializers: a member left out keeps its default, and those
  // given must follow the order in which ConsoleOptions declares them (color, read_fractions,
  // time).
  ConsoleOptions options;
  std::string line;  // As a logger hands it to the sink.
  // The whole output with its line feed. The space before the message stays even when the message
  // is empty, so a line without a message ends in "INF " and one with fields has two spaces, as in
  // "x INF  a=1".
  std::string shown;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row by its name; without
// it the parameter would be dumped as raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// A bare member without braces or commas, for splicing into an object; the text around it must
// supply the separators. Its clock reads 10:15, hence "10:15AM" in the rows that use it.
const std::string kTime = R"("time":"2019-10-21T10:15:00+02:00")";
// The names are deliberately out of order here (version comes first) while the expected output has
// them sorted with version last. Their empty values show as nothing after the equals sign.
const std::string kIdentity =
    R"({"level":"debug","version":"","buildarch":"","buildtime":"","builduser":"",)" + kTime + "}";
// Four fraction digits tell cutting from rounding: in milliseconds .3456 must give .345, where
// rounding would give .346. There is no line feed, yet the shown line ends with one.
const std::string kFractionLine = R"({"level":"info","time":"2019-10-21T09:30:12.3456+01:00"})";

// Many rows use "x" as the time: it does not parse as a time, so it is shown unchanged and keeps
// the expected text short. A row's line feed sits in an ordinary literal beside the raw one, since
// a raw literal would hold a backslash and an n. The strings spliced into rows must be defined
// above this table, because objects of one file are initialized in the order of their definitions.
const std::vector<RenderCase> kRenderCases = {
    // The program's own lines.
    {"IdentityRecordPlain",
     {.color = false},
     kIdentity + "\n",
     "10:15AM DBG  buildarch= buildtime= builduser= version=\n"},
    {"IdentityRecordInColour",
     {.color = true},
     kIdentity + "\n",
     "\x1b[90m10:15AM\x1b[0m \x1b[33mDBG\x1b[0m  \x1b[36mbuildarch=\x1b[0m "
     "\x1b[36mbuildtime=\x1b[0m "
     "\x1b[36mbuilduser=\x1b[0m \x1b[36mversion=\x1b[0m\n"},
    {"GreetingPlain",
     {.color = false},
     R"({"level":"debug",)" + kTime +
         R"(,"message":"hello world"})"
         "\n",
     "10:15AM DBG hello world\n"},
    {"InfoDemonstrationInColour",
     {.color = true},
     R"({"level":"info",)" + kTime +
         R"(,"message":"This message appears when log level set to Debug or Info"})"
         "\n",
     "\x1b[90m10:15AM\x1b[0m \x1b[32mINF\x1b[0m This message appears when log level set to Debug "
     "or Info\n"},
    // The time part: the clock as written, on the 12-hour clock.
    {"MidnightHour",
     {.color = false},
     R"({"time":"2019-10-21T00:05:59Z","level":"info"})"
     "\n",
     "12:05AM INF \n"},
    {"MorningNoLeadingZero",
     {.color = false},
     R"({"time":"2019-10-21T09:07:00Z","level":"info"})"
     "\n",
     "9:07AM INF \n"},
    {"NoonIsPM",
     {.color = false},
     R"({"time":"2019-10-21T12:30:00Z","level":"info"})"
     "\n",
     "12:30PM INF \n"},
    {"LastMinute",
     {.color = false},
     R"({"time":"2019-10-21T23:59:00-03:30","level":"info"})"
     "\n",
     "11:59PM INF \n"},
    {"LeapDayParses",
     {.color = false},
     R"({"time":"2024-02-29T13:00:00+05:45","level":"info"})"
     "\n",
     "1:00PM INF \n"},
    {"UnparsableTimeUnchanged",
     {.color = true},
     R"({"time":"yesterday","level":"info"})"
     "\n",
     "\x1b[90myesterday\x1b[0m \x1b[32mINF\x1b[0m \n"},
    {"FractionalSecondsUnchanged",
     {.color = false},
     R"({"time":"2019-10-21T10:15:00.5Z","level":"info"})"
     "\n",
     "2019-10-21T10:15:00.5Z INF \n"},
    {"ImpossibleDateUnchanged",
     {.color = false},
     R"({"time":"2019-02-29T10:15:00Z","level":"info"})"
     "\n",
     "2019-02-29T10:15:00Z INF \n"},
    // An empty time text is an empty part with colour off: not even its space is written.
    {"EmptyTimePlainAppendsNothing",
     {.color = false},
     R"({"time":"","level":"info","message":"m"})"
     "\n",
     "INF m\n"},
    {"EmptyTimeInColourKeepsItsWrapper",
     {.color = true},
     R"({"time":"","level":"info"})"
     "\n",
     "\x1b[90m\x1b[0m \x1b[32mINF\x1b[0m \n"},
    {"MissingTimeIsNil",
     {.color = true},
     R"({"level":"info"})"
     "\n",
     "\x1b[90m<nil>\x1b[0m \x1b[32mINF\x1b[0m \n"},
    {"NullTimeIsNil",
     {.color = false},
     R"({"level":"info","time":null})"
     "\n",
     "<nil> INF \n"},
    // The level part.
    {"WarnIsRedNotBold",
     {.color = true},
     R"({"level":"warn","time":"x"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[31mWRN\x1b[0m \n"},
    {"ErrorIsBoldRed",
     {.color = true},
     R"({"level":"error","time":"x"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[1m\x1b[31mERR\x1b[0m\x1b[0m \n"},
    {"FatalAndPanic",
     {.color = false},
     R"({"level":"fatal","time":"x","message":"a"})"
     "\n",
     "x FTL a\n"},
    {"Panic",
     {.color = true},
     R"({"level":"panic","time":"x"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[1m\x1b[31mPNC\x1b[0m\x1b[0m \n"},
    {"LevelCaseMatters",
     {.color = true},
     R"({"level":"INFO","time":"x"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[1m???\x1b[0m \n"},
    {"MissingLevel",
     {.color = false},
     R"({"time":"x","message":"m"})"
     "\n",
     "x ??? m\n"},
    {"NumberLevel",
     {.color = false},
     R"({"level":1,"time":"x"})"
     "\n",
     "x ??? \n"},
    // The message part and the spacing around it.
    {"NumberMessageAsWritten",
     {.color = false},
     R"({"level":"info","time":"x","message":1.50})"
     "\n",
     "x INF 1.50\n"},
    {"EmptyMessageWithFields",
     {.color = false},
     R"({"level":"info","time":"x","message":"","a":"1"})"
     "\n",
     "x INF  a=1\n"},
    {"MessageNotQuoted",
     {.color = false},
     R"({"level":"info","time":"x","message":"a \"b\"\tc"})"
     "\n",
     "x INF a \"b\"\tc\n"},
    // Fields and their values.
    {"FieldsInByteOrderAfterMessage",
     {.color = false},
     R"({"level":"info","time":"x","zeta":"z","Alpha":"A","beta":"b","message":"m"})"
     "\n",
     "x INF m Alpha=A beta=b zeta=z\n"},
    {"PrefixSortsFirst",
     {.color = false},
     R"({"level":"info","time":"x","ab":"2","a":"1"})"
     "\n",
     "x INF  a=1 ab=2\n"},
    {"SpaceIsQuoted",
     {.color = false},
     R"({"level":"info","time":"x","buildtime":"2019-10-21 14:03"})"
     "\n",
     "x INF  buildtime=\"2019-10-21 14:03\"\n"},
    {"DottedVersionUnquoted",
     {.color = false},
     R"({"level":"info","time":"x","version":"v1.2.3-rc"})"
     "\n",
     "x INF  version=v1.2.3-rc\n"},
    {"TabQuoted",
     {.color = false},
     R"({"level":"info","time":"x","k":"a\tb"})"
     "\n",
     "x INF  k=\"a\\tb\"\n"},
    {"AccentQuotedAndKept",
     {.color = false},
     "{\"level\":\"info\",\"time\":\"x\",\"k\":\"caf\xC3\xA9\"}\n",
     "x INF  k=\"caf\xC3\xA9\"\n"},
    {"QuoteAndBackslashQuoted",
     {.color = false},
     R"({"level":"info","time":"x","k":"a\"b\\"})"
     "\n",
     "x INF  k=\"a\\\"b\\\\\"\n"},
    {"NumbersAsWritten",
     {.color = false},
     R"({"level":"info","time":"x","a":1.50,"b":-0,"c":1e400})"
     "\n",
     "x INF  a=1.50 b=-0 c=1e400\n"},
    {"Literals",
     {.color = false},
     R"({"level":"info","time":"x","a":true,"b":false,"c":null})"
     "\n",
     "x INF  a=true b=false c=null\n"},
    {"NestedValuesCompactAndSorted",
     {.color = false},
     R"({"level":"info","time":"x","o":{ "b" : 1, "a" : [ 1, "x y", null, {"d":2,"c":3} ], "b":4 }})"
     "\n",
     "x INF  o={\"a\":[1,\"x y\",null,{\"c\":3,\"d\":2}],\"b\":4}\n"},
    {"ErrorFirstAndRed",
     {.color = true},
     R"({"level":"info","time":"x","a":"1","error":"disk full"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m  \x1b[31merror=\x1b[0m\x1b[31m\"disk full\"\x1b[0m "
     "\x1b[36ma=\x1b[0m1\n"},
    {"RepeatedNamesKeepLast",
     {.color = false},
     R"({"level":"debug","time":"x","message":"first","k":"1","level":"warn","k":"2","message":"last"})"
     "\n",
     "x WRN last k=2\n"},
    {"NullLineIsEmptyObject", {.color = false}, "null\n", "<nil> ??? \n"},
    {"WhiteSpaceAndTrailingBytes",
     {.color = false},
     " \t{\"level\":\"info\",\"time\":\"x\"} trailing junk\n",
     "x INF \n"},
    {"IllFormedBytesBecomeReplacement",
     {.color = false},
     "{\"level\":\"info\",\"time\":\"x\",\"k\":\"a\xFF\"}\n",
     "x INF  k=\"a\xEF\xBF\xBD\"\n"},
    {"LoneSurrogateBecomesReplacement",
     {.color = false},
     R"({"level":"info","time":"x","k":"\ud800A","p":"\ud83d\ude00"})"
     "\n",
     "x INF  k=\"\xEF\xBF\xBD"
     "A\" p=\"\xF0\x9F\x98\x80\"\n"},
    {"CallerOutsideWorkingDirectory",
     {.color = true},
     R"({"level":"info","time":"x","caller":"/usr/lib/x.c:3"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m \x1b[1musr/lib/x.c:3\x1b[0m\x1b[36m >\x1b[0m \n"},
    {"EmptyCallerIsNoPart",
     {.color = false},
     R"({"level":"info","time":"x","caller":"","message":"m"})"
     "\n",
     "x INF m\n"},
    // Reading fractions and the time styles are choices of the program's policy too; a line
    // without its line feed renders the same.
    {"FractionShownAsWritten",
     {.color = false},
     kFractionLine,
     "2019-10-21T09:30:12.3456+01:00 INF \n"},
    {"FractionRead", {.color = false, .read_fractions = true}, kFractionLine, "9:30AM INF \n"},
    {"FractionReadInSeconds",
     {.color = false, .read_fractions = true, .time = TimeStyle::kSeconds},
     kFractionLine,
     "09:30:12 INF \n"},
    {"FractionReadInMillis",
     {.color = false, .read_fractions = true, .time = TimeStyle::kMillis},
     kFractionLine,
     "09:30:12.345 INF \n"},
    {"WholeSecondsInMillis",
     {.color = false, .time = TimeStyle::kMillis},
     R"({"level":"info","time":"2019-10-21T21:30:12Z"})",
     "21:30:12.000 INF \n"},
    // Other loggers' names are the program's fields, and its levels are its own names alone.
    {"OtherLoggersNamesAreFields",
     {.color = false},
     R"({"level":"info","time":"x","lvl":"error","msg":"m","ts":"t","event":"e","log":{"level":"warn"}})"
     "\n",
     "x INF  event=e log={\"level\":\"warn\"} lvl=error msg=m ts=t\n"},
    {"TraceIsNotTheProgramsLevel",
     {.color = false},
     R"({"level":"trace","time":"x"})"
     "\n",
     "x ??? \n"},
    {"NumbersAreNotTheProgramsTimes",
     {.color = false},
     R"({"level":"info","time":1797868382})"
     "\n",
     "1797868382 INF \n"},
    {"StackStaysInTheProgramsField",
     {.color = false},
     R"({"level":"error","time":"x","stack":"a\nb"})"
     "\n",
     "x ERR  stack=\"a\\nb\"\n"},
    {"TimeWithoutOffsetAsWritten",
     {.color = false, .read_fractions = true},
     R"({"level":"info","time":"2026-12-21 16:53:02,945"})"
     "\n",
     "2026-12-21 16:53:02,945 INF \n"},
    // Fields sort on the first eight bytes of their names, the rest read only on a tie: names of
    // eight bytes and fewer, longer ones alike in their first eight, the last of a name wins.
    {"EightByteNamesAndRepeats",
     {.color = false},
     R"({"level":"info","time":"x","zzzzzzzz":"1","zzzzzzzy":"2","zzzzzzzz":"3","zzzzzzz":"4",)"
     R"("zzzzzzzzz":"5","zzzzzzzy":"6","zzzzzzzzy":"7","zzzzzzzzz":"8"})",
     "x INF  zzzzzzz=4 zzzzzzzy=6 zzzzzzzz=3 zzzzzzzzy=7 zzzzzzzzz=8\n"},
    // Bytes that are not UTF-8 become U+FFFD, three bytes each, in a program's line shown as
    // written: the line takes three times its length.
    {"ReplacedBytesTripleTheLine",
     {.color = true},
     R"({"level":"info","time":"x","message":")" + std::string(300, '\xff') + "\"}",
     "\x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m " +
         [] {
           // Built in a loop because the string constructor that takes a count repeats a single
           // char, while the replacement character takes three.
           std::string replaced;
           // The byte 0xFF cannot occur in UTF-8, so each of the 300 is replaced on its own: 300
           // bytes of message become 900.
           for (int i = 0; i < 300; ++i) replaced += "\xef\xbf\xbd";
           return replaced;
         }() +
         "\n"},
};

// Tests made from this fixture run in the suite "Cases/RenderTest"; the plain TEST(RenderTest,
// ...) cases further down form a separate suite named "RenderTest", so the shared name does not
// clash.
class RenderTest : public ::testing::TestWithParam<RenderCase> {};

// Each line is written with one write, whatever the zone: the program's times are shown in the
// offset they were written in.
TEST_P(RenderTest, GivesExactBytes) {
  // The reference is to the row held by GoogleTest, which outlives the test body, so nothing is
  // copied.
  const RenderCase& c = GetParam();
  // Must stay in scope while the line is rendered. If times were converted to this zone, the row
  // written as 00:05:59Z would no longer show 12:05AM.
  const ScopedTimeZone zone(testing_support::kCentralEurope);
  // Declared before the renderer, which is given its address, so that it is destroyed after the
  // renderer.
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, c.options);
  // The level argument is kInfo for all rows, whatever level their lines carry. The level shown
  // comes from the line's own text: ErrorIsBoldRed still has to give ERR.
  const hello::logging::WriteResult result = renderer.writeLine(LogLevel::kInfo, c.line);
  EXPECT_FALSE(result.error) << result.error.message();
  // The count is of the bytes taken in, not of those written out: "null\n" counts 5 although 11
  // bytes are shown for it, and trailing junk after the object is counted too.
  EXPECT_EQ(result.count, c.line.size());
  // Comparing with a list of exactly one string also fails when the right bytes arrive split over
  // several writes, or when nothing is written.
  EXPECT_EQ(destination.lines, std::vector<std::string>{c.shown});
}

// The generator puts a prefix before the row's name, giving for example
// "Cases/RenderTest.GivesExactBytes/Program_NoonIsPM". Changing the prefix changes what a test
// filter has to match.
INSTANTIATE_TEST_SUITE_P(Cases, RenderTest, ::testing::ValuesIn(kRenderCases),
                         [](const auto& p) { return "Program_" + p.param.name; });

// A line that cannot be decoded, with the reason expected for it.
struct DecodeFailureCase {
  std::string name;
  std::string line;
  // The complete error text, including the "cannot decode event: " in front of the reason.
  std::string message;
};

void PrintTo(const DecodeFailureCase& c, std::ostream* os) { *os << c.name; }

// The rows tell apart causes that look alike. Input that stops early ("Truncated") is an
// unexpected end, not an invalid character. In 01 the number is complete after the 0, so the 1 is
// an invalid character where a comma or brace should stand, while a lone minus is an invalid
// number. The 65 nested arrays are one level more than the deepest line accepted in
// NestingUpToTheLimitRenders. A bare null has no row here because it renders as an empty object.
const std::vector<DecodeFailureCase> kDecodeFailureCases = {
    {"Empty", "", "cannot decode event: unexpected end of JSON input"},
    {"OnlyNewline", "\n", "cannot decode event: unexpected end of JSON input"},
    {"PlainText", "hello\n", "cannot decode event: invalid character in JSON value"},
    {"Text", "\"text\"\n", "cannot decode event: JSON value is not an object"},
    {"Number", "12\n", "cannot decode event: JSON value is not an object"},
    {"True", "true\n", "cannot decode event: JSON value is not an object"},
    {"Array", "[{}]\n", "cannot decode event: JSON value is not an object"},
    {"Truncated", R"({"level":"in)", "cannot decode event: unexpected end of JSON input"},
    {"MissingColon", "{\"a\" 1}", "cannot decode event: invalid character in JSON value"},
    {"TrailingComma", "{\"a\":1,}", "cannot decode event: invalid character in JSON value"},
    {"RawControlInString", "{\"a\":\"x\ty\"}",
     "cannot decode event: invalid control character in JSON string"},
    {"BadEscape", R"({"a":"\x"})", "cannot decode event: invalid escape in JSON string"},
    {"BadNumber", R"({"a":01})", "cannot decode event: invalid character in JSON value"},
    {"NumberWithoutDigits", R"({"a":-})", "cannot decode event: invalid JSON number"},
    {"TooDeep", std::string(65, '[') + std::string(65, ']'),
     "cannot decode event: JSON value nested too deep"},
};

class DecodeFailureTest : public ::testing::TestWithParam<DecodeFailureCase> {};

// Checks the three things a caller can observe of a rejected line: the count, the error and the
// destination.
TEST_P(DecodeFailureTest, WritesNothingAndReportsTheReason) {
  const DecodeFailureCase& c = GetParam();
  CaptureWriter destination;
  // No options are passed, so the defaults apply; nothing is expected to be written, so colour
  // plays no part.
  hello::console::ConsoleRenderer renderer(&destination);
  const hello::logging::WriteResult result =
      renderer.writeLine(hello::logging::LogLevel::kInfo, c.line);
  // Zero even for rows with many readable bytes before the bad one, in contrast to a rendered
  // line, whose count is its full length.
  EXPECT_EQ(result.count, 0U);
  EXPECT_EQ(result.error.message(), c.message);
  // No partial output either: a line such as {"a":1,} is rejected as a whole, although its first
  // member was well formed.
  EXPECT_TRUE(destination.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeFailureTest, ::testing::ValuesIn(kDecodeFailureCases),
                         [](const auto& p) { return p.param.name; });

// The accepting side of the depth limit: the enclosing object is one level and the 63 arrays make
// it 64. Together with the TooDeep row, which fails at 65, this fixes the limit exactly, so both
// must change if the limit does.
TEST(RenderTest, NestingUpToTheLimitRenders) {
  CaptureWriter destination;
  // Passing false turns colour off, so the expected text has no escape sequences.
  hello::console::ConsoleRenderer renderer(&destination, false);
  // Brackets without white space are already in compact form, so the same string serves as the
  // input value and as the expected output.
  const std::string deep = std::string(63, '[') + std::string(63, ']');
  EXPECT_FALSE(renderer
                   .writeLine(hello::logging::LogLevel::kInfo,
                              R"({"level":"info","time":"x","a":)" + deep + "}")
                   .error);
  EXPECT_EQ(destination.lines, std::vector<std::string>{"x INF  a=" + deep + "\n"});
}

// Many fields (more than the small-line sort handles) still come in byte order, last one kept.
TEST(RenderTest, ManyFieldsSortedWithRepeats) {
  // Left without its closing brace so that the loops can append members; the brace is added in the
  // call to writeLine.
  std::string line = R"({"level":"info","time":"x")";
  // Ends with the space before the empty message. The first field brings a space of its own, which
  // gives the two spaces in "x INF  a=a".
  std::string expected = "x INF ";
  // Adds the names from z down to a, the reverse of the expected order, with a value that must not
  // appear in the output. Starting from a std::string makes the plus signs join text; adding a
  // char to a literal would move a pointer instead.
  for (char c = 'z'; c >= 'a'; --c) line += std::string(R"(,")") + c + R"(":"old")";
  // Adds the same 26 names again, each with its own letter as the value. The line now has 52
  // fields besides level and time, and these later ones must win.
  for (char c = 'z'; c >= 'a'; --c) line += std::string(R"(,")") + c + R"(":")" + c + '"';
  // One field for each name, in ascending order: " a=a b=b" and so on up to " z=z".
  for (char c = 'a'; c <= 'z'; ++c) expected += std::string(" ") + c + "=" + c;
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  EXPECT_FALSE(renderer.writeLine(hello::logging::LogLevel::kInfo, line + "}").error);
  EXPECT_EQ(destination.lines, std::vector<std::string>{expected + "\n"});
}

// Uses the real working directory, because the expected text depends on where the test is run and
// so cannot be a row of the table.
TEST(RenderTest, CallerUnderWorkingDirectoryIsShortened) {
  char cwd[PATH_MAX];
  // getcwd returns null on failure, for instance when the path does not fit the buffer. The
  // assertion ends the test there, before the buffer is read without having been filled.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  // The caller is an absolute path below the working directory; both the directory and the slash
  // after it must be gone from the output, leaving src/main.cpp:10.
  const std::string line = R"({"level":"info","time":"x","caller":")" + std::string(cwd) +
                           R"(/src/main.cpp:10","message":"m"})";
  EXPECT_FALSE(renderer.writeLine(hello::logging::LogLevel::kInfo, line).error);
  EXPECT_EQ(destination.lines, std::vector<std::string>{"x INF src/main.cpp:10 > m\n"});
}

// The same shortening with the caller supplied by a logger instead of written into the line by
// hand. A path outside the working directory loses just its leading slash.
TEST(CallerConsoleTest, ShownUnderTheWorkingDirectoryOrFromTheRoot) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer console(&destination, false);
  // The logger that is kept is the one withCaller returns. The console has to outlive it, which
  // the order of declarations ensures.
  const hello::logging::EventLogger logger = hello::logging::EventLogger(&console).withCaller();
  const auto cwd = std::filesystem::current_path().string();
  // The joined path is a temporary string that lives until the end of this statement, so the
  // pointer from c_str() is valid through finish(). Splitting the chain over several statements
  // would end that lifetime early.
  logger.beginEvent(LogLevel::kInfo, (cwd + "/src/a.cpp").c_str(), 7).finish("m");
  logger.beginEvent(LogLevel::kInfo, "/elsewhere/b.cpp", 9).finish("m");
  // The time shows as <nil> because these events carry none. The extra parentheses keep the macro
  // from taking the comma between the two strings as a separator of its arguments.
  EXPECT_EQ(destination.lines, (std::vector<std::string>{"<nil> INF src/a.cpp:7 > m\n",
                                                         "<nil> INF elsewhere/b.cpp:9 > m\n"}));
}

TEST(RenderTest, DestinationErrorIsReturned) {
  CaptureWriter destination;
  // Makes the destination report an error, so that the line, which is valid JSON, gets past
  // decoding and fails at the write.
  destination.fail = true;
  hello::console::ConsoleRenderer renderer(&destination);
  const std::string line = R"({"level":"info"})"
                           "\n";
  const hello::logging::WriteResult result =
      renderer.writeLine(hello::logging::LogLevel::kInfo, line);
  // The destination's error must come back unchanged. Two error codes are equal when both value
  // and category match, so the same errno value in another category would fail here.
  EXPECT_EQ(result.error, std::make_error_code(std::errc::no_space_on_device));
}

// Through a logger: a line that fails to decode gets the write-failure diagnostic, and the next
// line renders as usual.
TEST(RenderTest, DecodeFailureGoesThroughTheDiagnostic) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  const hello::logging::EventLogger logger(&renderer);
  // Has to exist before the first event is finished, since the diagnostic goes to standard error
  // at that point.
  testing_support::StderrCapture stderr_capture;
  // The raw text goes into the line as given, so the lone brace opens an object that the rest of
  // the line does not validly continue. That is why the reason is an invalid character and not an
  // unexpected end.
  logger.beginEvent(hello::logging::LogLevel::kInfo).addRawJson("bad", "{").finish("lost");
  logger.beginEvent(hello::logging::LogLevel::kInfo).finish("kept");
  // Compares all that was captured, so a second diagnostic, for example one for the line that
  // follows, would fail the test.
  EXPECT_EQ(
      stderr_capture.text(),
      "logging: could not write event: cannot decode event: invalid character in JSON value\n");
  // The failed line leaves no trace at the destination, and the renderer carries nothing over from
  // it into the next one.
  EXPECT_EQ(destination.lines, std::vector<std::string>{"<nil> INF kept\n"});
}

// Typed fields through a logger and back through the renderer.
TEST(RenderTest, TypedFieldsRoundTrip) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  // The logger is a temporary that lives until the end of the whole chain, so it is still there
  // when finish() writes. The unsigned value is the largest of 64 bits; passing through a double
  // would turn it into 18446744073709551616.
  hello::logging::EventLogger(&renderer)
      .beginEvent(hello::logging::LogLevel::kWarn)
      .addInt("count", -42)
      .addUint("bytes", 18446744073709551615U)
      .addFloat("ratio", 0.25)
      .addFloat("bad", std::nan(""))
      .addBool("ok", false)
      .finish("typed");
  // The fields come out in byte order, not in the order they were added: "bad" precedes "bytes"
  // because a sorts before y. The numbers keep all their digits, and the value that is not a
  // number still gives a line that decodes.
  EXPECT_EQ(destination.lines, std::vector<std::string>{"<nil> WRN typed bad=NaN "
                                                        "bytes=18446744073709551615 count=-42 "
                                                        "ok=false ratio=0.25\n"});
}

}  // namespace
