// The console renderer, byte for byte, under both of its policies: the program's own lines, as a
// ConsoleRenderer sink writes them, and the lines of a saved log, as logview shows them with its
// file policy. Then what the program's sink does with a line it cannot read, deep nesting, many
// fields, the caller, the destination's errors, and lines that come from a logger.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hello/console/renderer.h>
#include <hello/logging/event.h>

#include "capture.h"
#include "logview/policy.h"

namespace {

using hello::console::Level;
using hello::console::RenderPolicy;
using hello::console::TimeStyle;
using hello::logging::LogLevel;
using testing_support::CaptureWriter;

// Where the lines of a case come from, and so how they reach the renderer.
enum class Source : std::uint8_t {
  // The program's own: handed to ConsoleRenderer::writeLine as a logger hands them, with their
  // line feed; what shows is the one write to the destination.
  kProgram,
  // A saved log: read by logview without their line feeds, rendered with renderLine, and passed
  // through with appendPassThrough when they are not log lines.
  kFile,
};

struct Setting {
  Source source;
  RenderPolicy policy;
};

// The program's policy, RenderPolicy{} with the choices of `policy`.
Setting program(const RenderPolicy& policy) { return {Source::kProgram, policy}; }

// logview's policy for a saved log, with the viewer's `choices`.
Setting file(const logview::ViewChoices& choices) {
  return {Source::kFile, logview::filePolicy(choices)};
}

// What logview shows for one line on its own: its console line, or the line passed through.
std::string show(const std::string& line, const RenderPolicy& policy) {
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
  std::string shown;
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

const std::string kTime = R"("time":"2019-10-21T10:15:00+02:00")";
const std::string kIdentity =
    R"({"level":"debug","version":"","buildarch":"","buildtime":"","builduser":"",)" + kTime + "}";
const std::string kFractionLine = R"({"level":"info","time":"2019-10-21T09:30:12.3456+01:00"})";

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
    // Lines of a saved log.
    {"JsonLineRendered", file({}),
     R"({"level":"info","time":"2019-10-21T14:03:07Z","message":"hi","n":1})",
     "2:03PM INF hi n=1\n"},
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
    // Rule: times, in four displays, as the text carries them or in UTC.
    {"FractionReadInTheDefaultClock", file({}),
     R"({"time":"2019-10-21T14:03:07.999+02:00","level":"info"})", "2:03PM INF \n"},
    {"SecondsDisplay", file({.time = TimeStyle::kSeconds}),
     R"({"time":"2019-10-21T09:30:12.3456+01:00"})", "09:30:12 ??? \n"},
    {"MillisTruncate", file({.time = TimeStyle::kMillis}),
     R"({"time":"2019-10-21T09:30:12.3456+01:00"})", "09:30:12.345 ??? \n"},
    {"MillisOfWholeSeconds", file({.time = TimeStyle::kMillis}),
     R"({"time":"2019-10-21T09:30:12Z"})", "09:30:12.000 ??? \n"},
    {"FullDisplay", file({.time = TimeStyle::kFull}), R"({"time":"2026-12-21T09:30:12.345+01:00"})",
     "2026-12-21 09:30:12.345 +01:00 ??? \n"},
    {"FullInUtcAcrossMidnight", file({.time = TimeStyle::kFull, .utc = true}),
     R"({"time":"2026-01-01T00:30:00+01:00"})", "2025-12-31 23:30:00.000 +00:00 ??? \n"},
    {"UtcFromAWesternOffset", file({.time = TimeStyle::kSeconds, .utc = true}),
     R"({"time":"2019-10-21T22:00:00-03:30"})", "01:30:00 ??? \n"},
    {"EpochSeconds", file({.time = TimeStyle::kFull}), R"({"time":1571659387.25})",
     "2019-10-21 12:03:07.250 +00:00 ??? \n"},
    {"EpochMilliseconds", file({.time = TimeStyle::kMillis}), R"({"time":1571659387250})",
     "12:03:07.250 ??? \n"},
    {"NegativeNumberAsWritten", file({.time = TimeStyle::kFull}), R"({"time":-5})", "-5 ??? \n"},
    {"YearPast9999AsWritten", file({.time = TimeStyle::kFull}), R"({"time":300000000000000})",
     "300000000000000 ??? \n"},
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
    {"NumericTraceIsUnknown", file({}), R"({"level":10,"time":"x"})", "x ??? \n"},
    {"CapitalLevels", file({}), R"({"level":"WARNING","time":"x"})", "x WRN \n"},
    {"TsTimestampAtTimestamp", file({}),
     R"({"ts":"2019-10-21T14:03:07Z","timestamp":"y","@timestamp":"z","level":"ERROR"})",
     "2:03PM ERR  @timestamp=z timestamp=y\n"},
    {"AtTimestampLast", file({}), R"({"@timestamp":"2019-10-21T01:03:07Z","level":"FATAL"})",
     "1:03AM FTL \n"},
    {"TimeWinsOverTs", file({}), R"({"time":"x","ts":"y"})", "x ???  ts=y\n"},
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, GivesExactBytes) {
  const RenderCase& c = GetParam();
  switch (c.setting.source) {
    case Source::kProgram: {
      CaptureWriter destination;
      hello::console::ConsoleRenderer renderer(&destination, c.setting.policy);
      const hello::logging::WriteResult result = renderer.writeLine(LogLevel::kInfo, c.line);
      EXPECT_FALSE(result.error) << result.error.message();
      EXPECT_EQ(result.count, c.line.size());
      EXPECT_EQ(destination.lines, std::vector<std::string>{c.shown});
      break;
    }
    case Source::kFile: EXPECT_EQ(show(c.line, c.setting.policy), c.shown); break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderTest, ::testing::ValuesIn(kRenderCases), [](const auto& p) {
  return (p.param.setting.source == Source::kProgram ? "Program_" : "File_") + p.param.name;
});

TEST(RenderTest, LevelFilterFieldsAndOmit) {
  logview::ViewChoices o;
  o.min_level = Level::kWarn;
  std::string out;
  const logview::RenderPolicy policy = logview::filePolicy(o);
  using hello::console::renderLine;
  EXPECT_EQ(renderLine(R"({"level":"info"})", policy, out), logview::LineKind::kFiltered);
  EXPECT_EQ(renderLine(R"({"message":"no level"})", policy, out), logview::LineKind::kFiltered);
  EXPECT_EQ(renderLine(R"({"level":"error","time":"x"})", policy, out), logview::LineKind::kShown);
  EXPECT_EQ(out, "x ERR \n");
  logview::ViewChoices f;
  const std::vector<std::string> some = {"b", "error", "z"};
  const std::vector<std::string> b = {"b"};
  f.fields = some;
  f.omit = b;
  EXPECT_EQ(
      show(R"({"time":"x","a":1,"b":2,"c":3,"error":"e","message":"m"})", logview::filePolicy(f)),
      "x ??? m error=e\n");
  const std::vector<std::string> error_and_c = {"error", "c"};
  f.fields = {};
  f.omit = error_and_c;
  EXPECT_EQ(
      show(R"({"time":"x","a":1,"b":2,"c":3,"error":"e","message":"m"})", logview::filePolicy(f)),
      "x ??? m a=1 b=2\n");
}

struct DecodeFailureCase {
  std::string name;
  std::string line;
  std::string message;
};

void PrintTo(const DecodeFailureCase& c, std::ostream* os) { *os << c.name; }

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
  EXPECT_EQ(result.count, 0U);
  EXPECT_EQ(result.error.message(), c.message);
  EXPECT_TRUE(destination.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeFailureTest, ::testing::ValuesIn(kDecodeFailureCases),
                         [](const auto& p) { return p.param.name; });

TEST(RenderTest, NestingUpToTheLimitRenders) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  const std::string deep = std::string(63, '[') + std::string(63, ']');
  EXPECT_FALSE(renderer
                   .writeLine(hello::logging::LogLevel::kInfo,
                              R"({"level":"info","time":"x","a":)" + deep + "}")
                   .error);
  EXPECT_EQ(destination.lines, std::vector<std::string>{"x INF  a=" + deep + "\n"});
}

// Many fields (more than the small-line sort handles) still come in byte order, last one kept.
TEST(RenderTest, ManyFieldsSortedWithRepeats) {
  std::string line = R"({"level":"info","time":"x")";
  std::string expected = "x INF ";
  for (char c = 'z'; c >= 'a'; --c) line += std::string(R"(,")") + c + R"(":"old")";
  for (char c = 'z'; c >= 'a'; --c) line += std::string(R"(,")") + c + R"(":")" + c + '"';
  for (char c = 'a'; c <= 'z'; ++c) expected += std::string(" ") + c + "=" + c;
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  EXPECT_FALSE(renderer.writeLine(hello::logging::LogLevel::kInfo, line + "}").error);
  EXPECT_EQ(destination.lines, std::vector<std::string>{expected + "\n"});
}

TEST(RenderTest, CallerUnderWorkingDirectoryIsShortened) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  const std::string line = R"({"level":"info","time":"x","caller":")" + std::string(cwd) +
                           R"(/src/main.cpp:10","message":"m"})";
  EXPECT_FALSE(renderer.writeLine(hello::logging::LogLevel::kInfo, line).error);
  EXPECT_EQ(destination.lines, std::vector<std::string>{"x INF src/main.cpp:10 > m\n"});
}

TEST(CallerConsoleTest, ShownUnderTheWorkingDirectoryOrFromTheRoot) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer console(&destination, false);
  const hello::logging::EventLogger logger = hello::logging::EventLogger(&console).withCaller();
  const auto cwd = std::filesystem::current_path().string();
  logger.beginEvent(LogLevel::kInfo, (cwd + "/src/a.cpp").c_str(), 7).finish("m");
  logger.beginEvent(LogLevel::kInfo, "/elsewhere/b.cpp", 9).finish("m");
  EXPECT_EQ(destination.lines, (std::vector<std::string>{"<nil> INF src/a.cpp:7 > m\n",
                                                         "<nil> INF elsewhere/b.cpp:9 > m\n"}));
}

TEST(RenderTest, DestinationErrorIsReturned) {
  CaptureWriter destination;
  destination.fail = true;
  hello::console::ConsoleRenderer renderer(&destination);
  const std::string line = R"({"level":"info"})"
                           "\n";
  const hello::logging::WriteResult result =
      renderer.writeLine(hello::logging::LogLevel::kInfo, line);
  EXPECT_EQ(result.error, std::make_error_code(std::errc::no_space_on_device));
}

// Through a logger: a line that fails to decode gets the write-failure diagnostic, and the next
// line renders as usual.
TEST(RenderTest, DecodeFailureGoesThroughTheDiagnostic) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  const hello::logging::EventLogger logger(&renderer);
  testing_support::StderrCapture stderr_capture;
  logger.beginEvent(hello::logging::LogLevel::kInfo).addRawJson("bad", "{").finish("lost");
  logger.beginEvent(hello::logging::LogLevel::kInfo).finish("kept");
  EXPECT_EQ(
      stderr_capture.text(),
      "logging: could not write event: cannot decode event: invalid character in JSON value\n");
  EXPECT_EQ(destination.lines, std::vector<std::string>{"<nil> INF kept\n"});
}

// Typed fields through a logger and back through the renderer.
TEST(RenderTest, TypedFieldsRoundTrip) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  hello::logging::EventLogger(&renderer)
      .beginEvent(hello::logging::LogLevel::kWarn)
      .addInt("count", -42)
      .addUint("bytes", 18446744073709551615U)
      .addFloat("ratio", 0.25)
      .addFloat("bad", std::nan(""))
      .addBool("ok", false)
      .finish("typed");
  EXPECT_EQ(destination.lines, std::vector<std::string>{"<nil> WRN typed bad=NaN "
                                                        "bytes=18446744073709551615 count=-42 "
                                                        "ok=false ratio=0.25\n"});
}

}  // namespace
