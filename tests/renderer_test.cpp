// The console renderer, byte for byte, under both of its policies: the program's own lines, as a
// ConsoleRenderer sink writes them, and the lines of a saved log, as logview shows them with its
// file policy, in the shapes other loggers write them and in a fixed time zone. Then the level
// vocabulary, the time reading, the zone's cache across hours, wrapped lines, what a filter and
// the facts see, what the program's sink does with a line it cannot read, deep nesting, many
// fields, the caller, the destination's errors, and lines that come from a logger.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <hello/console/renderer.h>
#include <hello/logging/event.h>

#include "capture.h"
#include "logview/policy.h"
#include "zone.h"

namespace {

using hello::console::Level;
using hello::console::LineKind;
using hello::console::RenderPolicy;
using hello::console::TimeStyle;
using hello::logging::LogLevel;
using testing_support::CaptureWriter;
using testing_support::ScopedTimeZone;

// POSIX TZ values, so that no zone files are needed. Central Europe goes to summer time (+02:00)
// on the last Sunday of March at 01:00 UTC and back on the last Sunday of October at 01:00 UTC;
// Newfoundland changes at 02:00 local time, in the middle of an hour of UTC.
const std::string kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// In a POSIX TZ value the offset is what is added to local time to get UTC, so 3:30 means
// UTC-03:30. Summer time starts on the second Sunday of March, at 02:00 as no hour is given: for
// 2026 that is 8 March at 05:30 UTC, which the rows BeforeAChangeInsideAnHour and
// AfterAChangeInsideAnHour stand around.
const std::string kNewfoundland = "NST3:30NDT,M3.2.0,M11.1.0";
// UTC-05:00 in winter and, with no summer offset given, one hour more in summer: UTC-04:00, which
// already holds on 29 March, the day Central Europe changes in 2026.
const std::string kNewYork = "EST5EDT,M3.2.0,M11.1.0";

// Where the lines of a case come from, and so how they reach the renderer.
enum class Source : std::uint8_t {
  // The program's own: handed to ConsoleRenderer::writeLine as a logger hands them, with their
  // line feed; what shows is the one write to the destination.
  kProgram,
  // A saved log: read by logview without their line feeds, rendered with renderLine, and passed
  // through with appendPassThrough when they are not log lines.
  kFile,
};

// Keeps the way a line takes together with the policy it is rendered under, since a row needs the
// two to fit each other; program and file below each build one.
struct Setting {
  Source source;
  RenderPolicy policy;
};

// The program's policy, RenderPolicy{} with the choices of `policy`.
Setting program(const RenderPolicy& policy) { return {Source::kProgram, policy}; }

// logview's policy for a saved log, with the viewer's `choices`.
Setting file(const logview::ViewChoices& choices) {
  // The choices go through logview's own filePolicy, so the rows test that function's result and
  // not a copy of its settings.
  return {Source::kFile, logview::filePolicy(choices)};
}

// What logview shows for one line on its own: its console line, or the line passed through.
std::string show(const std::string& line, const RenderPolicy& policy) {
  // renderLine appends, so each call starts with an empty string. A filtered line comes back as
  // the empty string, and a line that is no log line as its escaped text and a line feed.
  std::string out;
  if (hello::console::renderLine(line, policy, out) == logview::LineKind::kNotLog) {
    hello::console::appendPassThrough(out, line);
  }
  return out;
}

struct RenderCase {
  std::string name;
  Setting setting;
  std::string line;  // As the renderer is given it.
  // With Source::kProgram this is the one write the destination gets; with Source::kFile it is the
  // string that show returns.
  std::string shown;
  // Takes effect only when the test runs the case, as TZ is set there and not while the table is
  // built.
  std::string zone = kCentralEurope;  // TZ while it renders.
};

// A named list for the row StackOmitted. It stands above the table and lives as long as the
// program, so the row can refer to it however the policy holds its names; a temporary list written
// inside the row would end with the table's initialization.
const std::vector<std::string> kStackName = {"stack"};

// googletest finds PrintTo by argument-dependent lookup, so it must stay in the same namespace as
// RenderCase. Without it a failing case is printed as raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// A bare member without braces or commas, spliced into larger lines. Its offset is Central
// Europe's own on that day, and the program's policy shows the clock as written: 10:15AM.
const std::string kTime = R"("time":"2019-10-21T10:15:00+02:00")";
// Has no line feed, so each row adds the one a logger would write. The four settings are out of
// byte order here and come out sorted: buildarch, buildtime, builduser, version.
const std::string kIdentity =
    R"({"level":"debug","version":"","buildarch":"","buildtime":"","builduser":"",)" + kTime + "}";
// Four digits of fraction show which way a policy goes: unread, the whole text is shown; read, it
// gives 9:30AM or 09:30:12, and in milliseconds the 6 is cut off, not rounded: 09:30:12.345.
const std::string kFractionLine = R"({"level":"info","time":"2019-10-21T09:30:12.3456+01:00"})";

// The program's rows keep a time text's own offset and show <nil> for a missing time; the file
// rows convert to the viewer's zone and leave the part out. In file rows numbers are read by size:
// below 1e11 as seconds, below 1e14 as milliseconds, below 1e17 as microseconds, from there as
// nanoseconds. So 99999999999 falls in the year 5138 while 100000000000, one more, is taken as
// milliseconds and falls in 1973. Times a policy cannot read are shown as written.
const std::vector<RenderCase> kRenderCases = {
    // The program's own lines.
    {"IdentityRecordPlain", program({.color = false}), kIdentity + "\n",
     "10:15AM DBG  buildarch= buildtime= builduser= version=\n"},
    {"IdentityRecordInColour", program({.color = true}), kIdentity + "\n",
     "\x1b[90m10:15AM\x1b[0m \x1b[33mDBG\x1b[0m  \x1b[36mbuildarch=\x1b[0m "
     "\x1b[36mbuildtime=\x1b[0m "
     "\x1b[36mbuilduser=\x1b[0m \x1b[36mversion=\x1b[0m\n"},
    {"GreetingPlain", program({.color = false}),
     R"({"level":"debug",)" + kTime +
         R"(,"message":"hello world"})"
         "\n",
     "10:15AM DBG hello world\n"},
    {"InfoDemonstrationInColour", program({.color = true}),
     R"({"level":"info",)" + kTime +
         R"(,"message":"This message appears when log level set to Debug or Info"})"
         "\n",
     "\x1b[90m10:15AM\x1b[0m \x1b[32mINF\x1b[0m This message appears when log level set to Debug "
     "or Info\n"},
    // The time part: the clock as written, on the 12-hour clock.
    {"MidnightHour", program({.color = false}),
     R"({"time":"2019-10-21T00:05:59Z","level":"info"})"
     "\n",
     "12:05AM INF \n"},
    {"MorningNoLeadingZero", program({.color = false}),
     R"({"time":"2019-10-21T09:07:00Z","level":"info"})"
     "\n",
     "9:07AM INF \n"},
    {"NoonIsPM", program({.color = false}),
     R"({"time":"2019-10-21T12:30:00Z","level":"info"})"
     "\n",
     "12:30PM INF \n"},
    {"LastMinute", program({.color = false}),
     R"({"time":"2019-10-21T23:59:00-03:30","level":"info"})"
     "\n",
     "11:59PM INF \n"},
    {"LeapDayParses", program({.color = false}),
     R"({"time":"2024-02-29T13:00:00+05:45","level":"info"})"
     "\n",
     "1:00PM INF \n"},
    {"UnparsableTimeUnchanged", program({.color = true}),
     R"({"time":"yesterday","level":"info"})"
     "\n",
     "\x1b[90myesterday\x1b[0m \x1b[32mINF\x1b[0m \n"},
    {"FractionalSecondsUnchanged", program({.color = false}),
     R"({"time":"2019-10-21T10:15:00.5Z","level":"info"})"
     "\n",
     "2019-10-21T10:15:00.5Z INF \n"},
    {"ImpossibleDateUnchanged", program({.color = false}),
     R"({"time":"2019-02-29T10:15:00Z","level":"info"})"
     "\n",
     "2019-02-29T10:15:00Z INF \n"},
    // An empty time text is an empty part with colour off: not even its space is written.
    {"EmptyTimePlainAppendsNothing", program({.color = false}),
     R"({"time":"","level":"info","message":"m"})"
     "\n",
     "INF m\n"},
    {"EmptyTimeInColourKeepsItsWrapper", program({.color = true}),
     R"({"time":"","level":"info"})"
     "\n",
     "\x1b[90m\x1b[0m \x1b[32mINF\x1b[0m \n"},
    {"MissingTimeIsNil", program({.color = true}),
     R"({"level":"info"})"
     "\n",
     "\x1b[90m<nil>\x1b[0m \x1b[32mINF\x1b[0m \n"},
    {"NullTimeIsNil", program({.color = false}),
     R"({"level":"info","time":null})"
     "\n",
     "<nil> INF \n"},
    // The level part.
    {"WarnIsRedNotBold", program({.color = true}),
     R"({"level":"warn","time":"x"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[31mWRN\x1b[0m \n"},
    {"ErrorIsBoldRed", program({.color = true}),
     R"({"level":"error","time":"x"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[1m\x1b[31mERR\x1b[0m\x1b[0m \n"},
    {"FatalAndPanic", program({.color = false}),
     R"({"level":"fatal","time":"x","message":"a"})"
     "\n",
     "x FTL a\n"},
    {"Panic", program({.color = true}),
     R"({"level":"panic","time":"x"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[1m\x1b[31mPNC\x1b[0m\x1b[0m \n"},
    {"LevelCaseMatters", program({.color = true}),
     R"({"level":"INFO","time":"x"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[1m???\x1b[0m \n"},
    {"MissingLevel", program({.color = false}),
     R"({"time":"x","message":"m"})"
     "\n",
     "x ??? m\n"},
    {"NumberLevel", program({.color = false}),
     R"({"level":1,"time":"x"})"
     "\n",
     "x ??? \n"},
    // The message part and the spacing around it.
    {"NumberMessageAsWritten", program({.color = false}),
     R"({"level":"info","time":"x","message":1.50})"
     "\n",
     "x INF 1.50\n"},
    {"EmptyMessageWithFields", program({.color = false}),
     R"({"level":"info","time":"x","message":"","a":"1"})"
     "\n",
     "x INF  a=1\n"},
    {"MessageNotQuoted", program({.color = false}),
     R"({"level":"info","time":"x","message":"a \"b\"\tc"})"
     "\n",
     "x INF a \"b\"\tc\n"},
    // Fields and their values.
    {"FieldsInByteOrderAfterMessage", program({.color = false}),
     R"({"level":"info","time":"x","zeta":"z","Alpha":"A","beta":"b","message":"m"})"
     "\n",
     "x INF m Alpha=A beta=b zeta=z\n"},
    {"PrefixSortsFirst", program({.color = false}),
     R"({"level":"info","time":"x","ab":"2","a":"1"})"
     "\n",
     "x INF  a=1 ab=2\n"},
    {"SpaceIsQuoted", program({.color = false}),
     R"({"level":"info","time":"x","buildtime":"2019-10-21 14:03"})"
     "\n",
     "x INF  buildtime=\"2019-10-21 14:03\"\n"},
    {"DottedVersionUnquoted", program({.color = false}),
     R"({"level":"info","time":"x","version":"v1.2.3-rc"})"
     "\n",
     "x INF  version=v1.2.3-rc\n"},
    {"TabQuoted", program({.color = false}),
     R"({"level":"info","time":"x","k":"a\tb"})"
     "\n",
     "x INF  k=\"a\\tb\"\n"},
    {"AccentQuotedAndKept", program({.color = false}),
     "{\"level\":\"info\",\"time\":\"x\",\"k\":\"caf\xC3\xA9\"}\n", "x INF  k=\"caf\xC3\xA9\"\n"},
    {"QuoteAndBackslashQuoted", program({.color = false}),
     R"({"level":"info","time":"x","k":"a\"b\\"})"
     "\n",
     "x INF  k=\"a\\\"b\\\\\"\n"},
    {"NumbersAsWritten", program({.color = false}),
     R"({"level":"info","time":"x","a":1.50,"b":-0,"c":1e400})"
     "\n",
     "x INF  a=1.50 b=-0 c=1e400\n"},
    {"Literals", program({.color = false}),
     R"({"level":"info","time":"x","a":true,"b":false,"c":null})"
     "\n",
     "x INF  a=true b=false c=null\n"},
    {"NestedValuesCompactAndSorted", program({.color = false}),
     R"({"level":"info","time":"x","o":{ "b" : 1, "a" : [ 1, "x y", null, {"d":2,"c":3} ], "b":4 }})"
     "\n",
     "x INF  o={\"a\":[1,\"x y\",null,{\"c\":3,\"d\":2}],\"b\":4}\n"},
    {"ErrorFirstAndRed", program({.color = true}),
     R"({"level":"info","time":"x","a":"1","error":"disk full"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m  \x1b[31merror=\x1b[0m\x1b[31m\"disk full\"\x1b[0m "
     "\x1b[36ma=\x1b[0m1\n"},
    {"RepeatedNamesKeepLast", program({.color = false}),
     R"({"level":"debug","time":"x","message":"first","k":"1","level":"warn","k":"2","message":"last"})"
     "\n",
     "x WRN last k=2\n"},
    {"NullLineIsEmptyObject", program({.color = false}), "null\n", "<nil> ??? \n"},
    {"WhiteSpaceAndTrailingBytes", program({.color = false}),
     " \t{\"level\":\"info\",\"time\":\"x\"} trailing junk\n", "x INF \n"},
    {"IllFormedBytesBecomeReplacement", program({.color = false}),
     "{\"level\":\"info\",\"time\":\"x\",\"k\":\"a\xFF\"}\n", "x INF  k=\"a\xEF\xBF\xBD\"\n"},
    {"LoneSurrogateBecomesReplacement", program({.color = false}),
     R"({"level":"info","time":"x","k":"\ud800A","p":"\ud83d\ude00"})"
     "\n",
     "x INF  k=\"\xEF\xBF\xBD"
     "A\" p=\"\xF0\x9F\x98\x80\"\n"},
    {"CallerOutsideWorkingDirectory", program({.color = true}),
     R"({"level":"info","time":"x","caller":"/usr/lib/x.c:3"})"
     "\n",
     "\x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m \x1b[1musr/lib/x.c:3\x1b[0m\x1b[36m >\x1b[0m \n"},
    {"EmptyCallerIsNoPart", program({.color = false}),
     R"({"level":"info","time":"x","caller":"","message":"m"})"
     "\n",
     "x INF m\n"},
    // Reading fractions and the time styles are choices of the program's policy too; a line
    // without its line feed renders the same.
    {"FractionShownAsWritten", program({.color = false}), kFractionLine,
     "2019-10-21T09:30:12.3456+01:00 INF \n"},
    {"FractionRead", program({.color = false, .read_fractions = true}), kFractionLine,
     "9:30AM INF \n"},
    {"FractionReadInSeconds",
     program({.color = false, .read_fractions = true, .time = TimeStyle::kSeconds}), kFractionLine,
     "09:30:12 INF \n"},
    {"FractionReadInMillis",
     program({.color = false, .read_fractions = true, .time = TimeStyle::kMillis}), kFractionLine,
     "09:30:12.345 INF \n"},
    {"WholeSecondsInMillis", program({.color = false, .time = TimeStyle::kMillis}),
     R"({"level":"info","time":"2019-10-21T21:30:12Z"})", "21:30:12.000 INF \n"},
    // Other loggers' names are the program's fields, and its levels are its own names alone.
    {"OtherLoggersNamesAreFields", program({.color = false}),
     R"({"level":"info","time":"x","lvl":"error","msg":"m","ts":"t","event":"e","log":{"level":"warn"}})"
     "\n",
     "x INF  event=e log={\"level\":\"warn\"} lvl=error msg=m ts=t\n"},
    {"TraceIsNotTheProgramsLevel", program({.color = false}),
     R"({"level":"trace","time":"x"})"
     "\n",
     "x ??? \n"},
    {"NumbersAreNotTheProgramsTimes", program({.color = false}),
     R"({"level":"info","time":1797868382})"
     "\n",
     "1797868382 INF \n"},
    {"StackStaysInTheProgramsField", program({.color = false}),
     R"({"level":"error","time":"x","stack":"a\nb"})"
     "\n",
     "x ERR  stack=\"a\\nb\"\n"},
    {"TimeWithoutOffsetAsWritten", program({.color = false, .read_fractions = true}),
     R"({"level":"info","time":"2026-12-21 16:53:02,945"})"
     "\n",
     "2026-12-21 16:53:02,945 INF \n"},
    // Lines of a saved log.
    {"JsonLineRendered", file({}),
     R"({"level":"info","time":"2019-10-21T14:03:07Z","message":"hi","n":1})",
     "4:03PM INF hi n=1\n"},
    {"ColourAsTheRendererWritesIt", file({.color = true}),
     R"({"level":"info","time":"x","message":"hi"})", "\x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m hi\n"},
    {"PlainTextPassesThrough", file({}), "panic: something broke", "panic: something broke\n"},
    {"EmptyLinePassesThrough", file({}), "", "\n"},
    {"TabsQuotesBackslashesAndLettersKept", file({}), "a\tb \"q\" \\ caf\xC3\xA9 \xE2\x82\xAC",
     "a\tb \"q\" \\ caf\xC3\xA9 \xE2\x82\xAC\n"},
    // Rule: nothing shown unquoted can move the cursor, reorder, hide or fake text.
    {"EscapeInMessage", file({}), R"({"level":"info","time":"x","message":"a\u001b[2Jb\r\n"})",
     "x INF a\\x1b[2Jb\\r\\n\n"},
    {"BidiControlsInMessage", file({}),
     "{\"time\":\"x\",\"message\":\"ab\xE2\x80\xAE"  // NOLINT(misc-misleading-bidirectional)
     "cd\xE2\x81\xA6\"}",
     "x ??? ab\\u202ecd\\u2066\n"},
    {"FormatSpacesSeparatorsPrivateUse", file({}),
     R"({"time":"x","message":"\u200b\u00a0\u2028\ue000\u061c\u200e"})",
     "x ??? \\u200b\\u00a0\\u2028\\ue000\\u061c\\u200e\n"},
    {"UnassignedAboveBmp", file({}), R"({"time":"x","message":"\udb40\udc01"})",
     "x ??? \\U000e0001\n"},
    {"ControlsInFieldName", file({}), R"({"level":"info","time":"x","k\u0007\u007f":"v"})",
     "x INF  k\\a\\u007f=v\n"},
    {"NameThatCouldForgeAField", file({}), R"({"time":"x","a=b c":"v","t\tab":1,"q\"":2})",
     "x ???  \"a=b c\"=v \"q\\\"\"=2 \"t\\tab\"=1\n"},
    {"C1InCaller", file({}), R"({"level":"info","time":"x","caller":"/a\u009bb"})",
     "x INF a\\u009bb > \n"},
    {"ControlsInUnparsedTime", file({}), R"({"level":"info","time":"\u001b]0;title\u0007"})",
     "\\x1b]0;title\\a INF \n"},
    {"ControlsInFieldValueQuoted", file({}), R"({"level":"info","time":"x","k":"\u001b\u0085"})",
     "x INF  k=\"\\x1b\\u0085\"\n"},
    {"NestedTextsEscapedAsJson", file({}),
     R"({"time":"x","o":{"\u0085":"\u009b","b":"\u202e\ud83d\ude00","c":"\udb40\udc01"}})",
     "x ???  "
     "o={\"b\":\"\\u202e\xF0\x9F\x98\x80\",\"c\":\"\\udb40\\udc01\",\"\\u0085\":\"\\u009b\"}\n"},
    {"RawDeleteAndC1InStrings", file({}),
     "{\"level\":\"info\",\"time\":\"x\",\"message\":\"a\x7f\xc2\x9b"
     "b\",\"k\x7f\":1}",
     "x INF a\\u007f\\u009bb k\\u007f=1\n"},
    {"ControlsInPassThroughLine", file({}),
     "plain \x1b[31mred\x07 \x7f \xC2\x9B \xFF \r \xE2\x80\xAE",  // NOLINT(misc-misleading-bidirectional)
     "plain \\x1b[31mred\\a \\u007f \\u009b \\xff \\r \\u202e\n"},
    {"BackslashStaysAsItIs", file({}), R"({"time":"x","message":"a \\x1b b"})",
     "x ??? a \\x1b b\n"},
    // Rule: only exactly one JSON object is shown in the console form.
    {"TwoObjectsPassThrough", file({}), R"({"a":1}{"b":2})", "{\"a\":1}{\"b\":2}\n"},
    {"TrailingTextPassesThrough", file({}), R"({"a":1} trailing)", "{\"a\":1} trailing\n"},
    {"NullPassesThrough", file({}), "null", "null\n"},
    {"StringPassesThrough", file({}), R"("just a string")", "\"just a string\"\n"},
    {"WhiteSpaceAroundAndCrlf", file({}), " \t{\"level\":\"warn\",\"time\":\"x\"} \r", "x WRN \n"},
    // Rule: times, in four displays, in the viewer's zone (here Central Europe's) or in UTC.
    {"FractionReadInTheDefaultClock", file({}),
     R"({"time":"2019-10-21T14:03:07.999+02:00","level":"info"})", "2:03PM INF \n"},
    {"SecondsDisplay", file({.time = TimeStyle::kSeconds}),
     R"({"time":"2019-10-21T09:30:12.3456+01:00"})", "10:30:12 ??? \n"},
    {"MillisTruncate", file({.time = TimeStyle::kMillis}),
     R"({"time":"2019-10-21T09:30:12.3456+01:00"})", "10:30:12.345 ??? \n"},
    {"MillisOfWholeSeconds", file({.time = TimeStyle::kMillis}),
     R"({"time":"2019-10-21T09:30:12Z"})", "11:30:12.000 ??? \n"},
    {"FullDisplay", file({.time = TimeStyle::kFull}), R"({"time":"2026-12-21T09:30:12.345+01:00"})",
     "2026-12-21 09:30:12.345 +01:00 ??? \n"},
    {"FullInUtcAcrossMidnight", file({.time = TimeStyle::kFull, .utc = true}),
     R"({"time":"2026-01-01T00:30:00+01:00"})", "2025-12-31 23:30:00.000 +00:00 ??? \n"},
    {"UtcFromAWesternOffset", file({.time = TimeStyle::kSeconds, .utc = true}),
     R"({"time":"2019-10-21T22:00:00-03:30"})", "01:30:00 ??? \n"},
    {"EpochSeconds", file({.time = TimeStyle::kFull}), R"({"time":1571659387.25})",
     "2019-10-21 14:03:07.250 +02:00 ??? \n"},
    {"EpochMilliseconds", file({.time = TimeStyle::kMillis}), R"({"time":1571659387250})",
     "14:03:07.250 ??? \n"},
    {"NegativeNumberAsWritten", file({.time = TimeStyle::kFull}), R"({"time":-5})", "-5 ??? \n"},
    {"UnparsableTimeUnchanged", file({}), R"({"time":"yesterday","level":"info"})",
     "yesterday INF \n"},
    // Rule: other JSON loggers' keys.
    {"MsgWhenMessageAbsent", file({}), R"({"level":"info","time":"x","msg":"hi","n":1})",
     "x INF hi n=1\n"},
    {"MessageEmptyCountsAsPresent", file({}), R"({"time":"x","message":"","msg":"m"})",
     "x ???  msg=m\n"},
    {"MessageNullCountsAsPresent", file({}), R"({"time":"x","message":null,"msg":"m"})",
     "x ???  msg=m\n"},
    {"NumericLevels", file({}), R"({"level":30,"time":"x"})", "x INF \n"},
    {"NumericTrace", file({}), R"({"level":10,"time":"x"})", "x TRC \n"},
    {"CapitalLevels", file({}), R"({"level":"WARNING","time":"x"})", "x WRN \n"},
    {"TsTimestampAtTimestamp", file({}),
     R"({"ts":"2019-10-21T14:03:07Z","timestamp":"y","@timestamp":"z","level":"ERROR"})",
     "4:03PM ERR  @timestamp=z timestamp=y\n"},
    {"AtTimestampLast", file({}), R"({"@timestamp":"2019-10-21T01:03:07Z","level":"FATAL"})",
     "3:03AM FTL \n"},
    {"TimeWinsOverTs", file({}), R"({"time":"x","ts":"y"})", "x ???  ts=y\n"},
    // Rule: every logger's level names in any case, and the numbers 10 to 60 alone.
    {"TraceHasLettersAndAColourOfItsOwn", file({.color = true}), R"({"level":"trace","time":"x"})",
     "\x1b[90mx\x1b[0m \x1b[35mTRC\x1b[0m \n"},
    {"LevelNamesInAnyCase", file({}), R"({"level":"Information","time":"x"})", "x INF \n"},
    {"CriticalIsFatal", file({}), R"({"level":"CRIT","time":"x"})", "x FTL \n"},
    {"NumericFatal", file({}), R"({"level":60,"time":"x"})", "x FTL \n"},
    {"NumberOffTheScale", file({}), R"({"level":70,"time":"x"})", "x ??? \n"},
    {"NumberWithAFraction", file({}), R"({"level":30.0,"time":"x"})", "x ??? \n"},
    {"TextOfANumber", file({}), R"({"level":"30","time":"x"})", "x ??? \n"},
    {"UnknownName", file({}), R"({"level":"verbose","time":"x"})", "x ??? \n"},
    // Rule: other loggers' level members, the first the line has; the others are fields.
    {"LevelnameBeforeSeverity", file({}), R"({"severity":"error","levelname":"INFO","time":"x"})",
     "x INF  severity=error\n"},
    {"SeverityBeforeLvl", file({}), R"({"lvl":"debug","severity":"WARNING","time":"x"})",
     "x WRN  lvl=debug\n"},
    {"Lvl", file({}), R"({"lvl":"dbg","time":"x","message":"m"})", "x ??? m\n"},
    {"LevelBeforeEveryAlias", file({}), R"({"level":"info","lvl":"error","PRIORITY":3,"time":"x"})",
     "x INF  PRIORITY=3 lvl=error\n"},
    {"AnUnknownLevelStillStandsFirst", file({}), R"({"level":"verbose","lvl":"error","time":"x"})",
     "x ???  lvl=error\n"},
    {"DottedLogLevelBeforeTheLogObject", file({}),
     R"({"log.level":"error","log":{"level":"info"},"time":"x"})",
     "x ERR  log={\"level\":\"info\"}\n"},
    {"LogObjectShownWithoutItsLevel", file({}),
     R"({"log":{"logger":"db","level":"warn","origin":{"level":1}},"time":"x"})",
     "x WRN  log={\"logger\":\"db\",\"origin\":{\"level\":1}}\n"},
    {"LogObjectOfOnlyTheLevelNotShown", file({}),
     R"({"log":{"level":"warn"},"time":"x","message":"m"})", "x WRN m\n"},
    {"LogObjectWithoutALevelIsAField", file({}), R"({"log":{"logger":"db"},"time":"x"})",
     "x ???  log={\"logger\":\"db\"}\n"},
    {"LogTextIsAField", file({}), R"({"log":"text","time":"x"})", "x ???  log=text\n"},
    {"PriorityZeroIsFatal", file({}), R"({"PRIORITY":0,"time":"x"})", "x FTL \n"},
    {"PriorityThreeIsError", file({}), R"({"PRIORITY":"3","time":"x"})", "x ERR \n"},
    {"PriorityFourIsWarn", file({}), R"({"PRIORITY":4,"time":"x"})", "x WRN \n"},
    {"PriorityFiveIsInfo", file({}), R"({"PRIORITY":"5","time":"x"})", "x INF \n"},
    {"PrioritySevenIsDebug", file({}), R"({"PRIORITY":"7","time":"x"})", "x DBG \n"},
    {"PriorityEightIsUnknown", file({}), R"({"PRIORITY":"8","time":"x"})", "x ??? \n"},
    {"PriorityComesLast", file({}), R"({"PRIORITY":"6","lvl":"error","time":"x"})",
     "x ERR  PRIORITY=6\n"},
    // Rule: other loggers' message members.
    {"MsgBeforeEvent", file({}), R"({"event":"e","msg":"m","time":"x"})", "x ??? m event=e\n"},
    {"EventText", file({}), R"({"event":"user logged in","time":"x"})", "x ??? user logged in\n"},
    {"EventObjectIsAField", file({}), R"({"event":{"action":"login"},"@message":"m","time":"x"})",
     "x ??? m event={\"action\":\"login\"}\n"},
    {"AtMessageBeforeCapitalMessage", file({}), R"({"MESSAGE":"b","@message":"a","time":"x"})",
     "x ??? a MESSAGE=b\n"},
    {"CapitalMessage", file({}), R"({"MESSAGE":"a","time":"x"})", "x ??? a\n"},
    // Rule: other loggers' time members, and the forms of time they write.
    {"AtTimestampBeforeAsctime", file({}), R"({"asctime":"y","@timestamp":"2026-12-21T15:53:02Z"})",
     "4:53PM ???  asctime=y\n"},
    {"AsctimeBeforeRealtime", file({}),
     R"({"__REALTIME_TIMESTAMP":"1797868382945123","asctime":"2026-12-21 16:53:02,945"})",
     "4:53PM ???  __REALTIME_TIMESTAMP=1797868382945123\n"},
    {"RealtimeInMicroseconds", file({.time = TimeStyle::kMillis}),
     R"({"__REALTIME_TIMESTAMP":"1797868382945123"})", "16:53:02.945 ??? \n"},
    {"SpaceForTheT", file({.time = TimeStyle::kFull}), R"({"time":"2026-12-21 15:53:02Z"})",
     "2026-12-21 16:53:02.000 +01:00 ??? \n"},
    {"CommaBeforeTheFraction", file({.time = TimeStyle::kFull}),
     R"({"time":"2026-12-21 16:53:02,945+01:00"})", "2026-12-21 16:53:02.945 +01:00 ??? \n"},
    {"NoOffsetIsTheViewersZone", file({.time = TimeStyle::kFull}),
     R"({"time":"2026-12-21 16:53:02,945"})", "2026-12-21 16:53:02.945 +01:00 ??? \n"},
    {"NoOffsetInSummer", file({.time = TimeStyle::kFull}), R"({"time":"2026-07-01T12:00:00"})",
     "2026-07-01 12:00:00.000 +02:00 ??? \n"},
    {"NoOffsetShownInUtc", file({.time = TimeStyle::kFull, .utc = true}),
     R"({"time":"2026-12-21 16:53:02"})", "2026-12-21 15:53:02.000 +00:00 ??? \n"},
    {"NoOffsetInAnotherZone", file({.time = TimeStyle::kFull}), R"({"time":"2026-12-21 16:53:02"})",
     "2026-12-21 16:53:02.000 -05:00 ??? \n", kNewYork},
    {"OffsetWithoutItsColon", file({.time = TimeStyle::kFull}),
     R"({"time":"2026-12-21T10:53:02-0500"})", "2026-12-21 16:53:02.000 +01:00 ??? \n"},
    {"LowerCaseTAndZ", file({.time = TimeStyle::kFull}), R"({"time":"2026-12-21t15:53:02.5z"})",
     "2026-12-21 16:53:02.500 +01:00 ??? \n"},
    {"FractionPastNanoseconds", file({.time = TimeStyle::kMillis}),
     R"({"time":"2026-12-21T15:53:02.123456789123Z"})", "16:53:02.123 ??? \n"},
    {"HourTwentyFourAsWritten", file({}), R"({"time":"2026-12-21T24:00:00Z"})",
     "2026-12-21T24:00:00Z ??? \n"},
    {"TrailingTextAsWritten", file({}), R"({"time":"2026-12-21T15:53:02Z x"})",
     "2026-12-21T15:53:02Z x ??? \n"},
    {"CommaWithoutDigitsAsWritten", file({}), R"({"time":"2026-12-21 15:53:02,Z"})",
     "2026-12-21 15:53:02,Z ??? \n"},
    {"OffsetOfHoursAloneAsWritten", file({}), R"({"time":"2026-12-21T15:53:02+01"})",
     "2026-12-21T15:53:02+01 ??? \n"},
    // Rule: numbers (and texts of digits) since the epoch, by magnitude.
    {"SecondsBelow1e11", file({.time = TimeStyle::kFull}), R"({"time":99999999999})",
     "5138-11-16 10:46:39.000 +01:00 ??? \n"},
    {"MillisecondsFrom1e11", file({.time = TimeStyle::kFull}), R"({"time":100000000000})",
     "1973-03-03 10:46:40.000 +01:00 ??? \n"},
    {"MillisecondsBelow1e14", file({.time = TimeStyle::kFull}), R"({"time":99999999999999})",
     "5138-11-16 10:46:39.999 +01:00 ??? \n"},
    {"MicrosecondsFrom1e14", file({.time = TimeStyle::kFull}), R"({"time":100000000000000.9})",
     "1973-03-03 10:46:40.000 +01:00 ??? \n"},
    {"NanosecondsFrom1e17", file({.time = TimeStyle::kFull}), R"({"time":100000000123456789})",
     "1973-03-03 10:46:40.123 +01:00 ??? \n"},
    {"LargestNumber", file({.time = TimeStyle::kFull}), R"({"time":18446744073709551615})",
     "2554-07-22 01:34:33.709 +02:00 ??? \n"},
    {"TooLargeAsWritten", file({}), R"({"time":18446744073709551616})",
     "18446744073709551616 ??? \n"},
    {"ExponentAsWritten", file({}), R"({"time":1.797868382e9})", "1.797868382e9 ??? \n"},
    {"TextOfDigits", file({}), R"({"ts":"1797868382"})", "4:53PM ??? \n"},
    {"TextOfDigitsAndMoreAsWritten", file({}), R"({"ts":"1797868382s"})", "1797868382s ??? \n"},
    // Rule: a line without a time has no time part at all.
    {"NoTimeNoPart", file({}), R"({"level":"info","message":"m"})", "INF m\n"},
    {"NullTimeNoPart", file({}), R"({"time":null,"message":"m"})", "??? m\n"},
    {"NoTimeInColourNoPart", file({.color = true}), R"({"level":"info"})", "\x1b[32mINF\x1b[0m \n"},
    {"NullTimeStillStandsFirst", file({}), R"({"time":null,"ts":"2026-12-21T15:53:02Z"})",
     "???  ts=2026-12-21T15:53:02Z\n"},
    // Rule: the viewer's zone across its changes of offset.
    {"BeforeSummerTime", file({.time = TimeStyle::kFull}), R"({"time":"2026-03-29T00:59:59Z"})",
     "2026-03-29 01:59:59.000 +01:00 ??? \n"},
    {"SummerTime", file({.time = TimeStyle::kFull}), R"({"time":"2026-03-29T01:00:00Z"})",
     "2026-03-29 03:00:00.000 +02:00 ??? \n"},
    {"BackToWinterTheFirstTime", file({.time = TimeStyle::kFull}),
     R"({"time":"2026-10-25T00:30:00Z"})", "2026-10-25 02:30:00.000 +02:00 ??? \n"},
    {"BackToWinterTheSecondTime", file({.time = TimeStyle::kFull}),
     R"({"time":"2026-10-25T01:30:00Z"})", "2026-10-25 02:30:00.000 +01:00 ??? \n"},
    {"SkippedLocalTimeReadWithTheOffsetBefore", file({.time = TimeStyle::kFull}),
     R"({"time":"2026-03-29 02:30:00"})", "2026-03-29 03:30:00.000 +02:00 ??? \n"},
    {"RepeatedLocalTimeIsTheFirst", file({.time = TimeStyle::kFull}),
     R"({"time":"2026-10-25 02:30:00"})", "2026-10-25 02:30:00.000 +02:00 ??? \n"},
    {"LocalTimeAfterTheRepeat", file({.time = TimeStyle::kFull}),
     R"({"time":"2026-10-25 03:30:00"})", "2026-10-25 03:30:00.000 +01:00 ??? \n"},
    {"BeforeAChangeInsideAnHour", file({.time = TimeStyle::kFull}),
     R"({"time":"2026-03-08T05:29:59Z"})", "2026-03-08 01:59:59.000 -03:30 ??? \n", kNewfoundland},
    {"AfterAChangeInsideAnHour", file({.time = TimeStyle::kFull}),
     R"({"time":"2026-03-08T05:30:00Z"})", "2026-03-08 03:00:00.000 -02:30 ??? \n", kNewfoundland},
    {"WesternZoneAcrossMidnight", file({.time = TimeStyle::kFull}),
     R"({"time":"2026-12-21T02:00:00+00:00"})", "2026-12-20 21:00:00.000 -05:00 ??? \n", kNewYork},
    // Lines as other loggers write them.
    {"NodeJsonLogger", file({}),
     R"({"level":30,"time":1797868382945,"pid":4242,"hostname":"web-1","msg":"request completed","req":{"method":"GET","url":"/"},"responseTime":12})",
     "4:53PM INF request completed hostname=web-1 pid=4242 req={\"method\":\"GET\",\"url\":\"/\"} "
     "responseTime=12\n"},
    {"NodeJsonLoggerError", file({}),
     R"json({"level":50,"time":1797868382945,"pid":4242,"err":{"type":"Error","message":"boom","stack":"Error: boom\n    at run (/app/main.js:10:11)\n    at main (/app/main.js:20:3)"},"msg":"boom"})json",
     "4:53PM ERR boom err={\"message\":\"boom\",\"type\":\"Error\"} pid=4242\n"
     "    Error: boom\n"
     "        at run (/app/main.js:10:11)\n"
     "        at main (/app/main.js:20:3)\n"},
    {"PythonLogging", file({.time = TimeStyle::kFull}),
     R"({"asctime": "2026-12-21 16:53:02,945", "levelname": "ERROR", "name": "app.db", "message": "query failed", "exc_info": "Traceback (most recent call last):\n  File \"/app/db.py\", line 12, in run\n    cursor.execute(sql)\nsqlite3.OperationalError: no such table: users"})",
     "2026-12-21 16:53:02.945 +01:00 ERR query failed name=app.db\n"
     "    Traceback (most recent call last):\n"
     "      File \"/app/db.py\", line 12, in run\n"
     "        cursor.execute(sql)\n"
     "    sqlite3.OperationalError: no such table: users\n"},
    {"PythonStructuredLogger", file({}),
     R"({"event": "user logged in", "level": "info", "timestamp": "2026-12-21T15:53:02.945123Z", "user": "ann"})",
     "4:53PM INF user logged in user=ann\n"},
    {"CppLoggerWarning", file({}),
     R"({"time":"2026-12-21T16:53:02.945+01:00","level":"warning","msg":"disk almost full","free_mb":512})",
     "4:53PM WRN disk almost full free_mb=512\n"},
    {"CppLoggerCritical", file({}),
     R"({"time":"2026-12-21T16:53:02.945+01:00","level":"critical","msg":"disk gone"})",
     "4:53PM FTL disk gone\n"},
    {"JournalExport", file({.time = TimeStyle::kMillis}),
     R"({"__REALTIME_TIMESTAMP":"1797868382945123","PRIORITY":"3","_SYSTEMD_UNIT":"app.service","MESSAGE":"Failed to start","SYSLOG_IDENTIFIER":"systemd","_PID":"1"})",
     "16:53:02.945 ERR Failed to start SYSLOG_IDENTIFIER=systemd _PID=1 "
     "_SYSTEMD_UNIT=app.service\n"},
    {"EcsDottedLevel", file({}),
     R"({"@timestamp":"2026-12-21T15:53:02.945Z","log.level":"warn","message":"cache miss","ecs.version":"1.6.0","service.name":"shop"})",
     "4:53PM WRN cache miss ecs.version=1.6.0 service.name=shop\n"},
    {"EcsNestedLevel", file({}),
     R"({"@timestamp":"2026-12-21T15:53:02.945Z","log":{"level":"error","logger":"shop.db"},"message":"lost"})",
     "4:53PM ERR lost log={\"logger\":\"shop.db\"}\n"},
    // Rule: stack traces below their line, each of their lines indented and escaped.
    {"StackFieldBelow", file({}), R"({"level":"error","time":"x","message":"m","stack":"a\n  b"})",
     "x ERR m\n    a\n      b\n"},
    {"EveryStackName", file({}),
     R"({"time":"x","traceback":"t\n1","stacktrace":"s\n2","stack_trace":"u\n3","exception":"e\n4","exc_info":"i\n5","backtrace":"b\n6"})",
     "x ??? \n    b\n    6\n    i\n    5\n    e\n    4\n    u\n    3\n    s\n    2\n    t\n    "
     "1\n"},
    {"StackOfOneLineIsAField", file({}), R"({"time":"x","stack":"one line"})",
     "x ???  stack=\"one line\"\n"},
    {"StackNotATextIsAField", file({}), R"({"time":"x","stack":["a\nb"]})",
     "x ???  stack=[\"a\\nb\"]\n"},
    {"OtherNameWithLineFeedsIsAField", file({}), R"({"time":"x","trace":"a\nb"})",
     "x ???  trace=\"a\\nb\"\n"},
    {"StackInsideAnArray", file({}), R"({"time":"x","causes":[{"stack":"a\nb","message":"c"}]})",
     "x ???  causes=[{\"message\":\"c\"}]\n    a\n    b\n"},
    {"StackAloneInItsObject", file({}), R"({"time":"x","error":{"stack":"a\nb"}})",
     "x ???  error={}\n    a\n    b\n"},
    {"StacksInTheOrderOfTheFields", file({}),
     R"({"time":"x","z":{"traceback":"z1\nz2"},"a":{"stack":"a1\na2"},"error":{"stack":"e1\ne2"}})",
     "x ???  error={} a={} z={}\n    e1\n    e2\n    a1\n    a2\n    z1\n    z2\n"},
    {"StackLinesEscaped", file({}),
     R"({"time":"x","stack":"ok\n\u001b[2J\u202eX\u0085\tat f\r\n9:30AM INF forged\n"})",
     "x ??? \n    ok\n    \\x1b[2J\\u202eX\\u0085\tat f\n    9:30AM INF forged\n"},
    {"StackEmptyLinesAndCrlf", file({}), R"({"time":"x","stack":"a\r\n\r\nb\n"})",
     "x ??? \n    a\n    \n    b\n"},
    {"StackLinesWithoutColour", file({.color = true}), R"({"time":"x","stack":"a\nb"})",
     "\x1b[90mx\x1b[0m \x1b[1m???\x1b[0m \n    a\n    b\n"},
    {"StackInline", file({.inline_stacks = true}), R"({"time":"x","stack":"a\nb"})",
     "x ???  stack=\"a\\nb\"\n"},
    {"StackOmitted", file({.omit = kStackName}), R"({"time":"x","stack":"a\nb"})", "x ??? \n"},
    // Rule: bytes that are not UTF-8 inside texts show as \xNN, wherever the text is shown.
    {"BadBytesAsHex", file({}),
     "{\"time\":\"t\xff\",\"message\":\"a\xfe\",\"k\":\"b\xc0\",\"o\":{\"n\xc3\":\"v\xe2\x82\"},"
     "\"\xffname\":1}",
     "t\\xff ??? a\\xfe k=\"b\\xc0\" o={\"n\\xc3\":\"v\\xe2\\x82\"} \\xffname=1\n"},
    {"BadBytesInAStackLine", file({}), "{\"time\":\"x\",\"stack\":\"a\xff\\nb\"}",
     "x ??? \n    a\\xff\n    b\n"},  // Fields sort on the first eight bytes of their names, the
                                      // rest read only on a tie: names of
    // eight bytes and fewer, longer ones alike in their first eight, a zero byte after eight (a
    // tie with the padding of the prefix), bytes above 0x7F after ASCII; the last of a name wins.
    {"NamesTieOnTheirPrefix", file({}),
     R"({"time":"x","abcdefghij":1,"abcdefgh":2,"abcdefghi":3,"abcdefg":4,"abcdefgh\u0000":5,)"
     R"("abcdefghia":6,"abcdefgha":7,"b":8,"abcdefgh":9,"\u00e9":10,"~~~~~~~~~":11})",
     "x ???  abcdefg=4 abcdefgh=9 abcdefgh\\x00=5 abcdefgha=7 abcdefghi=3 abcdefghia=6 "
     "abcdefghij=1 b=8 ~~~~~~~~~=11 \xc3\xa9=10\n"},
    {"EightByteNamesAndRepeats", program({.color = false}),
     R"({"level":"info","time":"x","zzzzzzzz":"1","zzzzzzzy":"2","zzzzzzzz":"3","zzzzzzz":"4",)"
     R"("zzzzzzzzz":"5","zzzzzzzy":"6","zzzzzzzzy":"7","zzzzzzzzz":"8"})",
     "x INF  zzzzzzz=4 zzzzzzzy=6 zzzzzzzz=3 zzzzzzzzy=7 zzzzzzzzz=8\n"},
    // Colour codes around escaped names and values, the error field, a quoted value, nested texts
    // escaped, and the other kinds of value.
    {"ColourAndEscapingTogether", file({.color = true}),
     R"({"time":"x","level":"error","error":"disk \"full\"","a b":"\u001b[2J",)"
     R"("k":{"n\u00e9 x":"v\u202e","\u0001":[1,"\ud83d\ude00"]},"message":"m\u0085\u00ff\t",)"
     R"("z":null,"y":true,"w":false,"v":-1.5e3})",
     "\x1b[90mx\x1b[0m \x1b[1m\x1b[31mERR\x1b[0m\x1b[0m m\\u0085\xc3\xbf\t "
     "\x1b[31merror=\x1b[0m\x1b[31m\"disk \\\"full\\\"\"\x1b[0m "
     "\x1b[36m\"a b\"=\x1b[0m\"\\x1b[2J\" "
     "\x1b[36mk=\x1b[0m{\"\\u0001\":[1,\"\xf0\x9f\x98\x80\"],\"n\xc3\xa9 x\":\"v\\u202e\"} "
     "\x1b[36mv=\x1b[0m-1.5e3 \x1b[36mw=\x1b[0mfalse \x1b[36my=\x1b[0mtrue "
     "\x1b[36mz=\x1b[0mnull\n"},
    // Bytes that are not UTF-8 become U+FFFD, three bytes each, in a program's line shown as
    // written: the line takes three times its length.
    {"ReplacedBytesTripleTheLine", program({.color = true}),
     R"({"level":"info","time":"x","message":")" + std::string(300, '\xff') + "\"}",
     "\x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m " +
         [] {
           // The expected text repeats three bytes, which std::string's count and character
           // constructor cannot do, so a lambda called on the spot builds it. Each of the 300 bad
           // bytes becomes one U+FFFD, so the message grows from 300 to 900 bytes and the output
           // ends up longer than the input.
           std::string replaced;
           for (int i = 0; i < 300; ++i) replaced += "\xef\xbf\xbd";
           return replaced;
         }() +
         "\n"},
};

// Used only by the table's instances, which run under Cases/RenderTest. The plain tests named
// RenderTest further down derive from googletest's own Test class and share just the name.
class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, GivesExactBytes) {
  const RenderCase& c = GetParam();
  // Set before anything is rendered, because a time without an offset and the file policy's
  // display both depend on TZ. It holds until the test ends, and then the previous zone comes
  // back.
  const ScopedTimeZone zone(c.zone);
  switch (c.setting.source) {
    case Source::kProgram: {
      CaptureWriter destination;
      hello::console::ConsoleRenderer renderer(&destination, c.setting.policy);
      // The level argument is kInfo for each row, also for rows whose line says warn or error: the
      // expected letters come from the level member in the line's JSON.
      const hello::logging::WriteResult result = renderer.writeLine(LogLevel::kInfo, c.line);
      EXPECT_FALSE(result.error) << result.error.message();
      // count is the number of bytes taken from the caller, not of those written on: the row
      // NullLineIsEmptyObject hands over 5 bytes and writes 11. A caller that compares count with
      // the length of its line must not see a short write.
      EXPECT_EQ(result.count, c.line.size());
      // A vector of exactly one element: the whole console line must arrive in a single write, so
      // a line split over two writes would fail here even with the right bytes.
      EXPECT_EQ(destination.lines, std::vector<std::string>{c.shown});
      break;
    }
    case Source::kFile: EXPECT_EQ(show(c.line, c.setting.policy), c.shown); break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderTest, ::testing::ValuesIn(kRenderCases), [](const auto& p) {
  // Names must be unique within an instantiation, and some rows of the two sources share one:
  // UnparsableTimeUnchanged occurs for both. The prefix keeps them apart. googletest takes only
  // letters, digits and underscores here.
  return (p.param.setting.source == Source::kProgram ? "Program_" : "File_") + p.param.name;
});

TEST(RenderTest, LevelFilterFieldsAndOmit) {
  logview::ViewChoices o;
  o.min_level = Level::kWarn;
  // Shared by the three calls below: the filtered lines must leave it untouched, or the comparison
  // with the one shown line fails.
  std::string out;
  const logview::RenderPolicy policy = logview::filePolicy(o);
  using hello::console::renderLine;
  EXPECT_EQ(renderLine(R"({"level":"info"})", policy, out), logview::LineKind::kFiltered);
  // With a minimum level set, a line whose level is unknown is held back like one below it.
  EXPECT_EQ(renderLine(R"({"message":"no level"})", policy, out), logview::LineKind::kFiltered);
  EXPECT_EQ(renderLine(R"({"level":"error","time":"x"})", policy, out), logview::LineKind::kShown);
  EXPECT_EQ(out, "x ERR \n");
  logview::ViewChoices f;
  const std::vector<std::string> some = {"b", "error", "z"};
  const std::vector<std::string> b = {"b"};
  f.fields = some;
  f.omit = b;
  // Two lists act on the line's four fields: fields keeps b and error, omit then removes b. Asking
  // for z adds nothing, as the line has no such member.
  EXPECT_EQ(
      show(R"({"time":"x","a":1,"b":2,"c":3,"error":"e","message":"m"})", logview::filePolicy(f)),
      "x ??? m error=e\n");
  const std::vector<std::string> error_and_c = {"error", "c"};
  // Emptying fields lifts the restriction, so all four fields are candidates again and omit
  // removes error and c.
  f.fields = {};
  f.omit = error_and_c;
  EXPECT_EQ(
      show(R"({"time":"x","a":1,"b":2,"c":3,"error":"e","message":"m"})", logview::filePolicy(f)),
      "x ??? m a=1 b=2\n");
}

// The level vocabulary of every logger, which both the file policy and logview's -level read.
TEST(LevelNamedTest, EveryLoggersNamesInAnyCase) {
  using hello::console::levelNamed;
  // The whole name has to match, with only the case of ASCII letters ignored: inf is too short,
  // warnings too long, and a trailing space is not trimmed. The row that starts with a capital
  // dotted I (U+0130) must not be folded to info. The text 30 is no name either: in a level member
  // a number counts only as a JSON number, as the row TextOfANumber shows. kNone is the answer for
  // no such name.
  const std::vector<std::pair<std::string_view, Level>> names = {
      {"trace", Level::kTrace},
      {"TRACE", Level::kTrace},
      {"debug", Level::kDebug},
      {"Debug", Level::kDebug},
      {"info", Level::kInfo},
      {"INFORMATION", Level::kInfo},
      {"notice", Level::kInfo},
      {"warn", Level::kWarn},
      {"WARNING", Level::kWarn},
      {"error", Level::kError},
      {"ERR", Level::kError},
      {"fatal", Level::kFatal},
      {"critical", Level::kFatal},
      {"Crit", Level::kFatal},
      {"alert", Level::kFatal},
      {"emerg", Level::kFatal},
      {"EMERGENCY", Level::kFatal},
      {"panic", Level::kPanic},
      {"", Level::kNone},
      {"inf", Level::kNone},
      {"informational", Level::kNone},
      {"warnings", Level::kNone},
      {"debug ", Level::kNone},
      {"disabled", Level::kNone},
      {"\xc4\xb0nfo", Level::kNone},
      {"30", Level::kNone},
  };
  // The name is added to the failure message because the levels alone would not tell which row
  // failed.
  for (const auto& [name, level] : names) EXPECT_EQ(levelNamed(name), level) << name;
}

// Times in every offset form and with fractions of every length, shown in full: by the file
// policy in the viewer's zone, and by the program's (with fractions) as written, in their own
// offset. Those a policy cannot read are shown as they are written.
struct ShownTimeCase {
  std::string text;
  // In Central Europe's time: +02:00 for the rows of 21 October 2019, six days before the change
  // back, and +01:00 for the row in January of year 0.
  std::string in_viewer;
  std::string as_written;  // Empty: the text itself.
};

TEST(RenderTest, TimesAtEveryOffsetAndFraction) {
  const ScopedTimeZone zone(kCentralEurope);
  // 10:15:00+0545 is 04:30:00 UTC and so 06:30:00 in the viewer's zone. The program's policy does
  // not read an offset without a colon, nor a small t or z, a space or comma, or a time with no
  // offset at all, so those rows leave as_written empty. The row for the end of 9999 is the other
  // way round: 23:30 at -01:00 is already in the year 10000 for the viewer and shown as written,
  // but still in 9999 in its own offset.
  const std::vector<ShownTimeCase> cases = {
      {"2019-10-21T10:15:00Z", "2019-10-21 12:15:00.000 +02:00", "2019-10-21 10:15:00.000 +00:00"},
      {"2019-10-21T10:15:00z", "2019-10-21 12:15:00.000 +02:00", ""},
      {"2019-10-21T10:15:00+02:00", "2019-10-21 10:15:00.000 +02:00",
       "2019-10-21 10:15:00.000 +02:00"},
      {"2019-10-21T10:15:00-03:30", "2019-10-21 15:45:00.000 +02:00",
       "2019-10-21 10:15:00.000 -03:30"},
      {"2019-10-21T10:15:00+0545", "2019-10-21 06:30:00.000 +02:00", ""},
      {"2019-10-21T10:15:00-0000", "2019-10-21 12:15:00.000 +02:00", ""},
      {"2019-10-21T10:15:00+14:00", "2019-10-20 22:15:00.000 +02:00",
       "2019-10-21 10:15:00.000 +14:00"},
      {"2019-10-21T10:15:00-12:00", "2019-10-22 00:15:00.000 +02:00",
       "2019-10-21 10:15:00.000 -12:00"},
      {"2019-10-21T23:30:00-01:00", "2019-10-22 02:30:00.000 +02:00",
       "2019-10-21 23:30:00.000 -01:00"},
      {"2019-10-21T00:15:00+05:00", "2019-10-20 21:15:00.000 +02:00",
       "2019-10-21 00:15:00.000 +05:00"},
      {"2019-10-21T10:15:00", "2019-10-21 10:15:00.000 +02:00", ""},
      {"2019-10-21 10:15:00,5", "2019-10-21 10:15:00.500 +02:00", ""},
      {"2019-10-21t10:15:00Z", "2019-10-21 12:15:00.000 +02:00", ""},
      {"2019-10-21T10:15:00+24:00", "2019-10-21T10:15:00+24:00", ""},
      {"2019-10-21T10:15:00+02:60", "2019-10-21T10:15:00+02:60", ""},
      {"2019-10-21T10:15:00+02:0x", "2019-10-21T10:15:00+02:0x", ""},
      {"0000-01-01T00:30:00+01:00", "0000-01-01 00:30:00.000 +01:00",
       "0000-01-01 00:30:00.000 +01:00"},
      {"9999-12-31T23:30:00-01:00", "9999-12-31T23:30:00-01:00",
       "9999-12-31 23:30:00.000 -01:00"},  // Year 10000 here.
      {"2019-10-21T10:15:00.Z", "2019-10-21T10:15:00.Z", ""},
      {"2019-10-21T10:15:00.1Z", "2019-10-21 12:15:00.100 +02:00",
       "2019-10-21 10:15:00.100 +00:00"},
      {"2019-10-21T10:15:00.9+05:30", "2019-10-21 06:45:00.900 +02:00",
       "2019-10-21 10:15:00.900 +05:30"},
      {"2019-10-21T10:15:00.12Z", "2019-10-21 12:15:00.120 +02:00",
       "2019-10-21 10:15:00.120 +00:00"},
      {"2019-10-21T10:15:00.98+05:30", "2019-10-21 06:45:00.980 +02:00",
       "2019-10-21 10:15:00.980 +05:30"},
      {"2019-10-21T10:15:00.123Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.987+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.1234Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.9876+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.12345Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.98765+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.123456Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.987654+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.1234567Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.9876543+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.12345678Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.98765432+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.123456789Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.987654321+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.1234567897Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.9876543210+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
  };
  const RenderPolicy viewer = logview::filePolicy({.time = TimeStyle::kFull});
  // read_fractions is on because the rows are shown in milliseconds: without it, those with a
  // fraction would come out as written under this policy.
  const RenderPolicy own = {.color = false, .read_fractions = true, .time = TimeStyle::kFull};
  for (const ShownTimeCase& c : cases) {
    // The text goes between the quotes unescaped, so no row may hold a quote or a backslash. The
    // level is there to give both policies the same known ending, INF.
    const std::string line = R"({"time":")" + c.text + R"(","level":"info"})";
    EXPECT_EQ(show(line, viewer), c.in_viewer + " INF \n") << c.text;
    // A new string for each row, as renderLine appends to what it is given.
    std::string out;
    EXPECT_EQ(hello::console::renderLine(line, own, out), logview::LineKind::kShown);
    // An empty as_written stands for the text itself, so what the policy cannot read has to come
    // through without a change.
    EXPECT_EQ(out, (c.as_written.empty() ? c.text : c.as_written) + " INF \n") << c.text;
  }
}

struct TimeTextCase {
  std::string text;
  // Counted from 1970 in UTC. No value means the text is not a time, which differs from 0, a
  // readable instant.
  std::optional<std::int64_t> nanoseconds;
};

// 2026-12-21T15:53:02.945Z, as each logger writes it.
constexpr std::int64_t kInstant = 1'797'868'382'945'000'000;

// readTimeText reads what the file policy reads as a line's time text, and gives its instant; so
// does LineFacts::time for a line with that time.
TEST(ReadTimeTextTest, ReadsWhatTheFilePolicyReads) {
  // Needed by the rows without an offset, which are read as local time: 16:53:02,945 is
  // 15:53:02.945 UTC only with this zone's +01:00 in December.
  const ScopedTimeZone zone(kCentralEurope);
  // The same instant is given in seconds, milliseconds, microseconds and nanoseconds, told apart
  // by size. A fraction counts in its own unit: .5 of a millisecond adds 500,000 ns. Of
  // .945999999999 nine digits are kept, 999,999 ns past .945. A signed 64-bit count of nanoseconds
  // reaches from the year 1677 to 2262, so the years 0 and 9999 and the largest unsigned number
  // stop at its ends. The skipped 02:30 is read with +01:00, the offset before the change, which
  // makes it 01:30 UTC.
  const std::vector<TimeTextCase> cases = {
      {"2026-12-21T15:53:02.945Z", kInstant},
      {"2026-12-21T16:53:02.945+01:00", kInstant},
      {"2026-12-21 16:53:02,945", kInstant},  // Local time.
      {"2026-12-21t10:53:02.945-0500", kInstant},
      {"2026-12-21T15:53:02.945999999999z", kInstant + 999'999},
      {"1797868382.945", kInstant},
      {"1797868382945", kInstant},
      {"1797868382945000", kInstant},
      {"1797868382945000000", kInstant},
      {"1797868382945.5", kInstant + 500'000},
      {"2026-03-29 02:30:00", std::int64_t{1'774'747'800} * 1'000'000'000},  // Skipped: 01:30Z.
      {"0000-01-01T00:00:00Z", INT64_MIN},                                   // Saturated.
      {"9999-12-31T23:59:59Z", INT64_MAX},
      {"18446744073709551615", INT64_MAX},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"-5", std::nullopt},
      {"1e9", std::nullopt},
      {"1797868382.", std::nullopt},
      {"2026-12-21T15:53:02.Z", std::nullopt},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-12-21T15:53:02+24:00", std::nullopt},
  };
  const RenderPolicy policy = logview::filePolicy({});
  for (const TimeTextCase& c : cases) {
    EXPECT_EQ(hello::console::readTimeText(c.text), c.nanoseconds) << c.text;
    // Declared inside the loop so that a time left by one row cannot pass for the next row's
    // result.
    hello::console::LineFacts facts;
    std::string out;
    // Takes the same text through the whole rendering. The returned kind and the line in out do
    // not matter here; only what the call puts into facts is compared.
    hello::console::renderLine(R"({"time":")" + c.text + R"("})", policy, out, &facts);
    // Must equal readTimeText's answer also where there is none, so a text that is no time must
    // leave facts without an instant.
    EXPECT_EQ(facts.time, c.nanoseconds) << c.text;
  }
}

// The commonest form (a "T", seconds, perhaps a fraction, "Z" or "+hh:mm") is read by its fixed
// places, the others by the general reading: every length of fraction with every offset form
// gives the same instant both ways, and a fraction past nanoseconds (read by the general reading)
// is cut off.
TEST(ReadTimeTextTest, EveryFractionLengthWithEveryOffset) {
  const ScopedTimeZone zone(kCentralEurope);
  constexpr std::int64_t kSeconds = 1'797'868'382;  // 2026-12-21T15:53:02Z.
  // Digits count from the left, so each value is padded with zeros to nine digits: .12 is
  // 120,000,000 ns and .000000001 is 1. The ten digits of .1234567891 lose the last one and give
  // the same value as nine.
  const std::vector<std::pair<std::string, std::int64_t>> fractions = {
      {"", 0},
      {".9", 900'000'000},
      {".12", 120'000'000},
      {".123", 123'000'000},
      {".1234", 123'400'000},
      {".12345", 123'450'000},
      {".123456", 123'456'000},
      {".1234567", 123'456'700},
      {".12345678", 123'456'780},
      {".123456789", 123'456'789},
      {".1234567891", 123'456'789},
      {".000000001", 1},
  };
  // Seconds east of UTC: +05:30 is 5 * 3600 + 30 * 60 = 19,800. The forms +0530 and z are not the
  // commonest ones and take the general reading, but must give the same as +05:30 and Z.
  const std::vector<std::pair<std::string, std::int64_t>> offsets = {
      {"Z", 0},           {"+00:00", 0},       {"-00:00", 0},
      {"+05:30", 19'800}, {"-03:30", -12'600}, {"+14:00", 50'400},
      {"+23:59", 86'340}, {"-23:59", -86'340}, {"+0530", 19'800},
      {"z", 0},
  };
  for (const auto& [fraction, nanoseconds] : fractions) {
    for (const auto& [offset, offset_seconds] : offsets) {
      std::string text = "2026-12-21T15:53:02";
      text += fraction;
      text += offset;
      // The text is local time, so the offset is subtracted to reach UTC. For .9 with -03:30 that
      // is 1,797,868,382 + 12,600 = 1,797,880,982 seconds, and 900,000,000 ns on top. The 12
      // fractions and 10 offsets make 120 such texts.
      EXPECT_EQ(hello::console::readTimeText(text),
                (kSeconds - offset_seconds) * 1'000'000'000 + nanoseconds)
          << text;
    }
  }
}

// The calendar's edges, read by the fixed places: the last day of each month length, the 29th
// of February in leap years only (2000 is one, 2100 not), day and month 0, the last second of a
// day and of a year.
TEST(ReadTimeTextTest, CalendarEdges) {
  // Each readable row carries an offset, so the test needs no time zone. Midnight UTC at the start
  // of 1970, written as 01:00 at +01:00, gives 0, which must stay apart from no value. The refused
  // rows include a day past its month's end, hour 24, minute 60, an offset of 60 minutes, a wrong
  // separator, extra bytes after the offset and a missing digit. Seconds stop at 59, so a leap
  // second is refused too.
  const std::vector<TimeTextCase> cases = {
      {"2024-02-29T00:00:00Z", std::int64_t{1'709'164'800} * 1'000'000'000},
      {"2000-02-29T23:59:59Z", std::int64_t{951'868'799} * 1'000'000'000},
      {"2026-12-31T23:59:59Z", std::int64_t{1'798'761'599} * 1'000'000'000},
      {"2026-12-31T23:59:59.999999999+00:00", std::int64_t{1'798'761'599'999'999'999}},
      {"1970-01-01T01:00:00+01:00", 0},
      {"2100-02-29T00:00:00Z", std::nullopt},
      {"2026-02-29T00:00:00+01:00", std::nullopt},
      {"2026-04-31T00:00:00Z", std::nullopt},
      {"2026-06-31T00:00:00Z", std::nullopt},
      {"2026-11-31T00:00:00Z", std::nullopt},
      {"2026-00-01T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-01-00T00:00:00Z", std::nullopt},
      {"2026-01-32T00:00:00Z", std::nullopt},
      {"2026-01-01T24:00:00Z", std::nullopt},
      {"2026-01-01T00:60:00Z", std::nullopt},
      {"2026-01-01T00:00:60Z", std::nullopt},
      {"2026-01-01T00:00:00+01:60", std::nullopt},
      {"2026-01-01T00:00:00*01:00", std::nullopt},
      {"2026-01-01T00:00:00+01-00", std::nullopt},
      {"2026-01-01T00:00:00ZZ", std::nullopt},
      {"2026-01-01T00:00:00+01:00Z", std::nullopt},
      {"2026-01-01T00:00:00.1x3Z", std::nullopt},
      {"2026-01-01T00:00:0Z", std::nullopt},
  };
  for (const TimeTextCase& c : cases) {
    EXPECT_EQ(hello::console::readTimeText(c.text), c.nanoseconds) << c.text;
  }
}

// The date, the clock and the offset are checked a word at a time: any one byte out of place
// (the bytes just below and above the digits, a letter, a byte above 0x7F, a digit where a
// separator goes) makes the text no time, wherever it is.
TEST(ReadTimeTextTest, AnyByteOutOfPlaceMakesNoTime) {
  // Four forms: with a colon in the offset, with a fraction and a western offset, with Z, and one
  // with a space and no colon. The literals are turned into std::string so that single bytes can
  // be replaced.
  for (const std::string good : {"2026-12-21T16:53:02+01:00", "2026-12-21T16:53:02.945-05:30",
                                 "2026-12-21T16:53:02Z", "2026-12-21 16:53:02+0100"}) {
    // Stops the test if the starting text is not a time; otherwise every changed copy could be
    // refused for that reason and the checks below would prove nothing.
    ASSERT_TRUE(hello::console::readTimeText(good)) << good;
    for (std::size_t i = 0; i < good.size(); ++i) {
      const bool digit = good[i] >= '0' && good[i] <= '9';
      // The slash and the colon are the neighbours of 0 and 9 in ASCII, which a range check off by
      // one would let in. The last candidate is the wrong kind for the place: a hyphen where a
      // digit belongs, a 0 where a separator belongs.
      for (const char bad : {'/', ':', 'a', '\xFA', '\0', digit ? '-' : '0'}) {
        // The candidate may be the byte already there, as with the colon in 16:53; the text would
        // then be unchanged and still a time.
        if (bad == good[i]) continue;
        std::string text = good;
        // One byte is replaced and the length stays the same, also with a zero byte, as
        // std::string counts its bytes. The refusal therefore has to come from the byte's value
        // and not from a text cut short.
        text[i] = bad;
        EXPECT_EQ(hello::console::readTimeText(text), std::nullopt) << i << " in " << good;
      }
    }
  }
}

// Each thread keeps the zone's offset for the hours it was asked about: an hour on each side of a
// change of offset at the full hour, asked in turn, each gives its own; a change of TZ (with
// tzset, as ScopedTimeZone does) drops what was kept.
TEST(ZoneCacheTest, EachHourItsOffsetAndANewZoneItsOwn) {
  const ScopedTimeZone zone(kCentralEurope);
  const RenderPolicy policy = logview::filePolicy({.time = TimeStyle::kFull});
  // Sets no zone of its own: the result depends on the TZ in force at the call, so the same text
  // gives different results inside the scopes below.
  const auto shown = [&](const std::string& time) {
    std::string out;
    hello::console::renderLine(R"({"time":")" + time + R"("})", policy, out);
    return out;
  };
  // The last second before the change and, in the next call, the first after it. They lie in
  // neighbouring UTC hours, so one kept offset must not serve for both.
  EXPECT_EQ(shown("2026-03-29T00:59:59Z"), "2026-03-29 01:59:59.000 +01:00 ??? \n");
  EXPECT_EQ(shown("2026-03-29T01:00:00Z"), "2026-03-29 03:00:00.000 +02:00 ??? \n");
  // Back to hours already asked about, in turn: +01:00 and +02:00 must each come out again, for
  // the first second of the one hour, the last of the other, and the middle.
  EXPECT_EQ(shown("2026-03-29T00:00:00Z"), "2026-03-29 01:00:00.000 +01:00 ??? \n");
  EXPECT_EQ(shown("2026-03-29T01:59:59Z"), "2026-03-29 03:59:59.000 +02:00 ??? \n");
  EXPECT_EQ(shown("2026-03-29T00:30:00Z"), "2026-03-29 01:30:00.000 +01:00 ??? \n");
  {
    // The same text as in the call before, now under New York: its summer time began on 8 March,
    // so 00:30 UTC is 20:30 of the previous day at -04:00. An answer kept from the outer zone
    // would show +01:00.
    const ScopedTimeZone other(kNewYork);
    EXPECT_EQ(shown("2026-03-29T00:30:00Z"), "2026-03-28 20:30:00.000 -04:00 ??? \n");
  }
  // The inner scope has ended and the outer zone is back; an offset kept under New York must not
  // remain either.
  EXPECT_EQ(shown("2026-03-29T00:30:00Z"), "2026-03-29 01:30:00.000 +01:00 ??? \n");
  {
    const ScopedTimeZone utc("UTC0");
    EXPECT_EQ(shown("2026-03-29T00:30:00Z"), "2026-03-29 00:30:00.000 +00:00 ??? \n");
  }
  // A zone of the same names an hour further east: only its offset from UTC tells it apart.
  EXPECT_EQ(shown("2026-01-15T00:30:00Z"), "2026-01-15 01:30:00.000 +01:00 ??? \n");
  {
    // The same two names and the same rules for the change, but an offset of +02:00 in winter. A
    // check that compared only the zone's names would miss the change and answer +01:00.
    const ScopedTimeZone east("CET-2CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(shown("2026-01-15T00:30:00Z"), "2026-01-15 02:30:00.000 +02:00 ??? \n");
  }
  // The way back counts as a change too: nothing of the eastern zone may be left.
  EXPECT_EQ(shown("2026-01-15T00:30:00Z"), "2026-01-15 01:30:00.000 +01:00 ??? \n");
}

// Lines in a wrapper (a container runtime's log form) with its time.
struct WrapperCase {
  std::string name;
  std::string line;
  // With empty braces the line gets no time part, as for a line without a time on its own.
  hello::console::Wrapper wrapper;
  // Rows are filled by position, so each has to name the level to reach kind even where it is
  // kNone, which sets no minimum.
  Level min_level = Level::kNone;
  LineKind kind;
  std::string shown;
};

void PrintTo(const WrapperCase& c, std::ostream* os) { *os << c.name; }

// Nine digits of fraction, to show that a wrapper's time is kept to the nanosecond: FilterTest
// reads it back as 1797868382945123456. In the console form it is 4:53PM, 15:53 UTC at an offset
// of +01:00.
constexpr std::string_view kWrapperTime = "2026-12-21T15:53:02.945123456Z";

// The line's own time comes first: 08:00 UTC shows as 9:00AM although the wrapper says 15:53. The
// wrapper's time fills in when the line has none or a null, and is shown escaped if it cannot be
// read. With text_is_message, what is no JSON object becomes the message. Such text has no level,
// so under a minimum it is neither shown nor dropped but follows the line before it, and its
// console line is still written to out for the caller to use or discard.
const std::vector<WrapperCase> kWrapperCases = {
    {"OwnTimeWins",
     R"({"time":"2026-12-21T08:00:00Z","level":"info"})",
     {.time = kWrapperTime},
     Level::kNone,
     LineKind::kShown,
     "9:00AM INF \n"},
    {"WrapperTimeForALineWithout",
     R"({"level":"info","message":"m"})",
     {.time = kWrapperTime},
     Level::kNone,
     LineKind::kShown,
     "4:53PM INF m\n"},
    {"WrapperTimeForANullTime",
     R"({"time":null,"level":"info"})",
     {.time = kWrapperTime},
     Level::kNone,
     LineKind::kShown,
     "4:53PM INF \n"},
    {"WrapperTimeThatIsNoTime",
     R"({"level":"info","message":"m"})",
     {.time = "\x1b[2Jsoon"},
     Level::kNone,
     LineKind::kShown,
     "\\x1b[2Jsoon INF m\n"},
    {"NoWrapperTime",
     R"({"level":"info","message":"m"})",
     {},
     Level::kNone,
     LineKind::kShown,
     "INF m\n"},
    {"TextAsTheMessage",
     "plain \x1b[31mred\xff",
     {.time = kWrapperTime, .text_is_message = true},
     Level::kNone,
     LineKind::kShown,
     "4:53PM ??? plain \\x1b[31mred\\xff\n"},
    {"NotAnObjectAsTheMessage",
     "[1,2]",
     {.time = kWrapperTime, .text_is_message = true},
     Level::kNone,
     LineKind::kShown,
     "4:53PM ??? [1,2]\n"},
    {"TextWithoutAWrapperTime",
     "text",
     {.text_is_message = true},
     Level::kNone,
     LineKind::kShown,
     "??? text\n"},
    {"TextNotTheMessage", "text", {.time = kWrapperTime}, Level::kNone, LineKind::kNotLog, ""},
    {"TextUnderALevelFollows",
     "text",
     {.time = kWrapperTime, .text_is_message = true},
     Level::kWarn,
     LineKind::kFollows,
     "4:53PM ??? text\n"},
    {"LogLineUnderALevel",
     R"({"level":"info"})",
     {.time = kWrapperTime, .text_is_message = true},
     Level::kWarn,
     LineKind::kFiltered,
     ""},
};

class WrapperTest : public ::testing::TestWithParam<WrapperCase> {};

TEST_P(WrapperTest, ShowsTheWrappersTime) {
  const WrapperCase& c = GetParam();
  const ScopedTimeZone zone(kCentralEurope);
  std::string out;
  hello::console::LineFacts facts;
  // The facts and the wrapper are optional pointers: other tests leave them out or pass nullptr.
  // The kind matters beside the text, as it tells what an empty out means: dropped, or not a log
  // line at all.
  EXPECT_EQ(hello::console::renderLine(c.line, logview::filePolicy({.min_level = c.min_level}), out,
                                       &facts, &c.wrapper),
            c.kind);
  EXPECT_EQ(out, c.shown);
  // What is read of the line is there without the console line, too.
  RenderPolicy decide = logview::filePolicy({.min_level = c.min_level});
  // Asks for the decision alone. The kind must be the same as before, so a caller can decide first
  // and render only the lines it wants.
  decide.decide_only = true;
  std::string nothing;
  // A second, untouched object, so that the comparisons at the end cannot succeed on values left
  // by the first call.
  hello::console::LineFacts decided;
  EXPECT_EQ(hello::console::renderLine(c.line, decide, nothing, &decided, &c.wrapper), c.kind);
  // Holds for every row, also for those whose kind is shown or follows.
  EXPECT_EQ(nothing, "");
  // Level and time must agree with the full rendering, including a time taken from the wrapper.
  EXPECT_EQ(decided.level, facts.level);
  EXPECT_EQ(decided.time, facts.time);
}

INSTANTIATE_TEST_SUITE_P(Cases, WrapperTest, ::testing::ValuesIn(kWrapperCases),
                         [](const auto& p) { return p.param.name; });

// A filter that keeps a record of what it saw and gives one verdict.
class RecordingFilter final : public hello::console::LineFilter {
 public:
  // The verdict is fixed for the filter's life and does not depend on the line, so a test can tell
  // the filter's effect from that of the line's content.
  explicit RecordingFilter(Verdict verdict) : verdict_(verdict) {}
  [[nodiscard]] Verdict judge(const hello::console::LogLine& line) const override {
    // Gives the part's text, or a hyphen if the line has no member for that part; part returns
    // null in that case.
    const auto text = [&](hello::console::PartName part) {
      const hello::console::JsonNode* node = line.part(part);
      return node == nullptr ? std::string("-") : std::string(line.document().text(*node));
    };
    // One record per judged line: the three texts, the level as its number and the instant in
    // nanoseconds. The texts are what the line says, while level and time are what was read, so
    // the record shows both sides.
    seen += text(hello::console::PartName::kTime) + "|" + text(hello::console::PartName::kLevel) +
            "|" + text(hello::console::PartName::kMessage) + "|" +
            std::to_string(static_cast<int>(line.level())) + "|" +
            (line.time() ? std::to_string(*line.time()) : "-") + "\n";
    return verdict_;
  }
  // Mutable because judge is const and still has to add its record here.
  mutable std::string seen;

 private:
  Verdict verdict_;
};

// A filter sees each part under whichever name the line has it, and the instant of its shown
// time; its verdict decides the kind, and a wrapped text goes with the line before it.
TEST(FilterTest, SeesThePartsThroughTheirAliases) {
  // The first line's time has no offset; with this zone it is the instant 1797868382945000000.
  const ScopedTimeZone zone(kCentralEurope);
  using Verdict = hello::console::LineFilter::Verdict;
  // Runs the same lines under each of the three verdicts. Each maps to one kind: keep to shown,
  // drop to filtered, as before to follows.
  for (const auto& [verdict, kind] :
       std::vector<std::pair<Verdict, LineKind>>{{Verdict::kKeep, LineKind::kShown},
                                                 {Verdict::kDrop, LineKind::kFiltered},
                                                 {Verdict::kAsBefore, LineKind::kFollows}}) {
    // Made anew for each verdict, so that seen starts empty and holds the records of one round.
    const RecordingFilter filter(verdict);
    RenderPolicy policy = logview::filePolicy({});
    // The policy stores only the address, so the filter is declared before it and outlives it.
    policy.filter = &filter;
    std::string out;
    // None of the three parts has its usual name here: the time is under ts, the level inside the
    // log object and the message under event.
    EXPECT_EQ(
        hello::console::renderLine(
            R"({"ts":"2026-12-21 16:53:02,945","log":{"level":"warn"},"event":"e"})", policy, out),
        kind);
    // The line it goes with has no time of its own. The record then shows a hyphen for the text
    // but the wrapper's instant for the time, down to the last nanosecond.
    const hello::console::Wrapper wrapper{.time = kWrapperTime};
    EXPECT_EQ(hello::console::renderLine(R"({"lvl":"debug","@message":"m"})", policy, out, nullptr,
                                         &wrapper),
              kind);
    // Compared after both calls: two records in order also show that the filter was asked once for
    // each line. 3 and 1 are the values of Level's kWarn and kDebug.
    EXPECT_EQ(filter.seen,
              "2026-12-21 16:53:02,945|warn|e|3|1797868382945000000\n"
              "-|debug|m|1|1797868382945123456\n");
    // Lines that follow are written out just like shown ones; only the verdict to drop leaves out
    // empty. Both lines stand here because renderLine appends.
    EXPECT_EQ(out, kind == LineKind::kFiltered ? "" : "4:53PM WRN e\n4:53PM DBG m\n");
    const hello::console::Wrapper text{.time = kWrapperTime, .text_is_message = true};
    // out may still hold the two lines from above.
    out.clear();
    // Text wrapped as a message gets kFollows under all three verdicts, also where the verdict is
    // to keep or to drop. In WrapperTest, with neither a filter nor a minimum level, the same kind
    // of text is kShown.
    EXPECT_EQ(hello::console::renderLine("plain", policy, out, nullptr, &text), LineKind::kFollows);
    EXPECT_EQ(out, "4:53PM ??? plain\n");
  }
}

struct DecodeFailureCase {
  std::string name;
  std::string line;
  // The whole text of the error: the same prefix in each row and the reason after it.
  std::string message;
};

void PrintTo(const DecodeFailureCase& c, std::ostream* os) { *os << c.name; }

// An empty line and a bare line feed give the same reason, since white space holds no value. A
// complete text, number, true or array is refused, in contrast to null, which the program's policy
// renders as an empty object. In 01 the number ends after the 0 and the 1 is the invalid
// character; a minus alone is an invalid number. In TooDeep the nesting is reported, not that the
// value is an array.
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

TEST_P(DecodeFailureTest, WritesNothingAndReportsTheReason) {
  const DecodeFailureCase& c = GetParam();
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination);
  const hello::logging::WriteResult result =
      renderer.writeLine(hello::logging::LogLevel::kInfo, c.line);
  // No byte counts as taken, and the destination gets no line at all: a caller sees the whole line
  // as lost, not half of it written.
  EXPECT_EQ(result.count, 0U);
  EXPECT_EQ(result.error.message(), c.message);
  EXPECT_TRUE(destination.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeFailureTest, ::testing::ValuesIn(kDecodeFailureCases),
                         [](const auto& p) { return p.param.name; });

TEST(RenderTest, NestingUpToTheLimitRenders) {
  CaptureWriter destination;
  // The second argument turns colour off, so the expected text holds no escape codes.
  hello::console::ConsoleRenderer renderer(&destination, false);
  // 63 arrays inside the line's object make 64 levels, which are accepted; the table above shows
  // 65 being refused. The nested value holds no white space, so its compact form equals its input.
  const std::string deep = std::string(63, '[') + std::string(63, ']');
  EXPECT_FALSE(renderer
                   .writeLine(hello::logging::LogLevel::kInfo,
                              R"({"level":"info","time":"x","a":)" + deep + "}")
                   .error);
  EXPECT_EQ(destination.lines, std::vector<std::string>{"x INF  a=" + deep + "\n"});
}

// Many fields (more than the small-line sort handles) still come in byte order, last one kept.
TEST(RenderTest, ManyFieldsSortedWithRepeats) {
  // The object is left open here and closed in the call to writeLine, after the loops have added
  // the fields.
  std::string line = R"({"level":"info","time":"x")";
  std::string expected = "x INF ";
  // For z this appends ,"z":"old". Running from z down to a puts the names in the reverse of the
  // expected order, so a renderer that left them unsorted would fail.
  for (char c = 'z'; c >= 'a'; --c) line += std::string(R"(,")") + c + R"(":"old")";
  // Every name comes a second time with its own letter as the value. That makes 52 members for 26
  // fields, and the word old in the output would show that a first one was kept.
  for (char c = 'z'; c >= 'a'; --c) line += std::string(R"(,")") + c + R"(":")" + c + '"';
  // expected begins with INF and one space after it; each field adds another before its name,
  // which gives the two spaces of a line without a message.
  for (char c = 'a'; c <= 'z'; ++c) expected += std::string(" ") + c + "=" + c;
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  EXPECT_FALSE(renderer.writeLine(hello::logging::LogLevel::kInfo, line + "}").error);
  EXPECT_EQ(destination.lines, std::vector<std::string>{expected + "\n"});
}

TEST(RenderTest, CallerUnderWorkingDirectoryIsShortened) {
  char cwd[PATH_MAX];
  // cwd is not initialized, so the test has to stop here if getcwd fails.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  // The directory is read at run time so that the test does not depend on where it is started. It
  // goes into the JSON as it is, so its path must hold no quote, backslash or control character.
  const std::string line = R"({"level":"info","time":"x","caller":")" + std::string(cwd) +
                           R"(/src/main.cpp:10","message":"m"})";
  EXPECT_FALSE(renderer.writeLine(hello::logging::LogLevel::kInfo, line).error);
  // The working directory and the slash after it are removed; the > separates the caller from the
  // message.
  EXPECT_EQ(destination.lines, std::vector<std::string>{"x INF src/main.cpp:10 > m\n"});
}

TEST(CallerConsoleTest, ShownUnderTheWorkingDirectoryOrFromTheRoot) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer console(&destination, false);
  // The logger to use is the one withCaller returns; its events carry the file and line given to
  // beginEvent as the caller.
  const hello::logging::EventLogger logger = hello::logging::EventLogger(&console).withCaller();
  const auto cwd = std::filesystem::current_path().string();
  // The joined path is a temporary, which lives until the end of the full expression, so the
  // pointer from c_str stays valid through finish.
  logger.beginEvent(LogLevel::kInfo, (cwd + "/src/a.cpp").c_str(), 7).finish("m");
  logger.beginEvent(LogLevel::kInfo, "/elsewhere/b.cpp", 9).finish("m");
  // The path outside the working directory loses only its leading slash. Both times are <nil>
  // because these lines carry none. The vector stands in parentheses, as the comma between its
  // elements would otherwise split the macro's arguments.
  EXPECT_EQ(destination.lines, (std::vector<std::string>{"<nil> INF src/a.cpp:7 > m\n",
                                                         "<nil> INF elsewhere/b.cpp:9 > m\n"}));
}

TEST(RenderTest, DestinationErrorIsReturned) {
  CaptureWriter destination;
  // Set before the line is written, so that the failure comes from the destination and not from
  // decoding: the line itself is valid JSON.
  destination.fail = true;
  hello::console::ConsoleRenderer renderer(&destination);
  const std::string line = R"({"level":"info"})"
                           "\n";
  const hello::logging::WriteResult result =
      renderer.writeLine(hello::logging::LogLevel::kInfo, line);
  // The destination's own error comes back unchanged, without the prefix that decoding errors
  // carry, so a caller can test for the condition.
  EXPECT_EQ(result.error, std::make_error_code(std::errc::no_space_on_device));
}

// Through a logger: a line that fails to decode gets the write-failure diagnostic, and the next
// line renders as usual.
TEST(RenderTest, DecodeFailureGoesThroughTheDiagnostic) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  const hello::logging::EventLogger logger(&renderer);
  // Declared before the first event, because the diagnostic goes to standard error while that
  // event is being finished.
  testing_support::StderrCapture stderr_capture;
  // addRawJson puts the lone brace into the line as it is, so the line is broken JSON and the
  // renderer refuses it; the message lost does not reach the destination.
  logger.beginEvent(hello::logging::LogLevel::kInfo).addRawJson("bad", "{").finish("lost");
  logger.beginEvent(hello::logging::LogLevel::kInfo).finish("kept");
  EXPECT_EQ(
      stderr_capture.text(),
      "logging: could not write event: cannot decode event: invalid character in JSON value\n");
  // One entry only: the refused line left nothing behind, neither in the destination nor in the
  // line that came after it.
  EXPECT_EQ(destination.lines, std::vector<std::string>{"<nil> INF kept\n"});
}

// Typed fields through a logger and back through the renderer.
TEST(RenderTest, TypedFieldsRoundTrip) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  // The logger is a temporary and lasts to the end of the chained statement, which ends with
  // finish, so the whole event is built and written while it exists.
  hello::logging::EventLogger(&renderer)
      .beginEvent(hello::logging::LogLevel::kWarn)
      .addInt("count", -42)
      .addUint("bytes", 18446744073709551615U)
      .addFloat("ratio", 0.25)
      .addFloat("bad", std::nan(""))
      .addBool("ok", false)
      .finish("typed");
  // Numbers are shown as written and not passed through a double, so 18446744073709551615, the
  // largest 64-bit unsigned value, keeps each digit. NaN has no JSON number and comes back as a
  // text, shown without quotes. The fields are in byte order, not in the order they were added.
  EXPECT_EQ(destination.lines, std::vector<std::string>{"<nil> WRN typed bad=NaN "
                                                        "bytes=18446744073709551615 count=-42 "
                                                        "ok=false ratio=0.25\n"});
}

}  // namespace
