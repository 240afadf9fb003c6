// logview's line rendering: what a line from outside shows as, byte for byte.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logview/policy.h"

namespace {

using logview::Level;
using TimeDisplay = hello::console::TimeStyle;
using ViewOptions = logview::ViewChoices;

// What logview shows for one line on its own: its console line, or the line passed through.
std::string show(const std::string& line, const ViewOptions& options = {}) {
  std::string out;
  // renderLine appends to out. A line it does not take as a log line leaves out empty, so the
  // pass-through text stands alone; a line dropped by the level filter gives the empty string.
  if (hello::console::renderLine(line, logview::filePolicy(options), out) ==
      logview::LineKind::kNotLog) {
    // Passed-through text is escaped as well: the row ControlsInPassThroughLine shows an escape
    // byte as \x1b.
    hello::console::appendPassThrough(out, line);
  }
  return out;
}

// Rows fill the members by position; options comes last with a default, so a row that needs no
// special choice ends after shown.
struct RenderCase {
  std::string name;
  std::string line;
  // Ends in a line feed although line has none: both the console form and the pass-through add it.
  std::string shown;
  ViewOptions options = {};
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// The choices are the last member of a row, so this function and timeIn build them in one
// expression; what they do not set keeps the default of ViewChoices.
ViewOptions colored() {
  ViewOptions o;
  o.color = true;
  return o;
}
ViewOptions timeIn(TimeDisplay display, bool utc = false) {
  ViewOptions o;
  o.time = display;
  o.utc = utc;
  return o;
}

const std::vector<RenderCase> kCases = {
    {"JsonLineRendered", R"({"level":"info","time":"2019-10-21T14:03:07Z","message":"hi","n":1})",
     "2:03PM INF hi n=1\n"},
    {"ColourAsTheRendererWritesIt", R"({"level":"info","time":"x","message":"hi"})",
     "\x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m hi\n", colored()},
    {"PlainTextPassesThrough", "panic: something broke", "panic: something broke\n"},
    {"EmptyLinePassesThrough", "", "\n"},
    {"TabsQuotesBackslashesAndLettersKept", "a\tb \"q\" \\ caf\xC3\xA9 \xE2\x82\xAC",
     "a\tb \"q\" \\ caf\xC3\xA9 \xE2\x82\xAC\n"},
    // Rule: nothing shown unquoted can move the cursor, reorder, hide or fake text.
    {"EscapeInMessage", R"({"level":"info","time":"x","message":"a\u001b[2Jb\r\n"})",
     "x INF a\\x1b[2Jb\\r\\n\n"},
    {"BidiControlsInMessage",
     "{\"time\":\"x\",\"message\":\"ab\xE2\x80\xAE"  // NOLINT(misc-misleading-bidirectional)
     "cd\xE2\x81\xA6\"}",
     "x ??? ab\\u202ecd\\u2066\n"},
    {"FormatSpacesSeparatorsPrivateUse",
     R"({"time":"x","message":"\u200b\u00a0\u2028\ue000\u061c\u200e"})",
     "x ??? \\u200b\\u00a0\\u2028\\ue000\\u061c\\u200e\n"},
    {"UnassignedAboveBmp", R"({"time":"x","message":"\udb40\udc01"})", "x ??? \\U000e0001\n"},
    {"ControlsInFieldName", R"({"level":"info","time":"x","k\u0007\u007f":"v"})",
     "x INF  k\\a\\u007f=v\n"},
    {"NameThatCouldForgeAField", R"({"time":"x","a=b c":"v","t\tab":1,"q\"":2})",
     "x ???  \"a=b c\"=v \"q\\\"\"=2 \"t\\tab\"=1\n"},
    {"C1InCaller", R"({"level":"info","time":"x","caller":"/a\u009bb"})", "x INF a\\u009bb > \n"},
    {"ControlsInUnparsedTime", R"({"level":"info","time":"\u001b]0;title\u0007"})",
     "\\x1b]0;title\\a INF \n"},
    {"ControlsInFieldValueQuoted", R"({"level":"info","time":"x","k":"\u001b\u0085"})",
     "x INF  k=\"\\x1b\\u0085\"\n"},
    {"NestedTextsEscapedAsJson",
     R"({"time":"x","o":{"\u0085":"\u009b","b":"\u202e\ud83d\ude00","c":"\udb40\udc01"}})",
     "x ???  "
     "o={\"b\":\"\\u202e\xF0\x9F\x98\x80\",\"c\":\"\\udb40\\udc01\",\"\\u0085\":\"\\u009b\"}\n"},
    {"RawDeleteAndC1InStrings",
     "{\"level\":\"info\",\"time\":\"x\",\"message\":\"a\x7f\xc2\x9b"
     "b\",\"k\x7f\":1}",
     "x INF a\\u007f\\u009bb k\\u007f=1\n"},
    {"ControlsInPassThroughLine",
     "plain \x1b[31mred\x07 \x7f \xC2\x9B \xFF \r \xE2\x80\xAE",  // NOLINT(misc-misleading-bidirectional)
     "plain \\x1b[31mred\\a \\u007f \\u009b \\xff \\r \\u202e\n"},
    {"BackslashStaysAsItIs", R"({"time":"x","message":"a \\x1b b"})", "x ??? a \\x1b b\n"},
    // Rule: only exactly one JSON object is shown in the console form.
    {"TwoObjectsPassThrough", R"({"a":1}{"b":2})", "{\"a\":1}{\"b\":2}\n"},
    {"TrailingTextPassesThrough", R"({"a":1} trailing)", "{\"a\":1} trailing\n"},
    {"NullPassesThrough", "null", "null\n"},
    {"StringPassesThrough", R"("just a string")", "\"just a string\"\n"},
    {"WhiteSpaceAroundAndCrlf", " \t{\"level\":\"warn\",\"time\":\"x\"} \r", "x WRN \n"},
    // Rule: times, in four displays, as the text carries them or in UTC.
    {"FractionReadInTheDefaultClock", R"({"time":"2019-10-21T14:03:07.999+02:00","level":"info"})",
     "2:03PM INF \n"},
    {"SecondsDisplay", R"({"time":"2019-10-21T09:30:12.3456+01:00"})", "09:30:12 ??? \n",
     timeIn(TimeDisplay::kSeconds)},
    {"MillisTruncate", R"({"time":"2019-10-21T09:30:12.3456+01:00"})", "09:30:12.345 ??? \n",
     timeIn(TimeDisplay::kMillis)},
    {"MillisOfWholeSeconds", R"({"time":"2019-10-21T09:30:12Z"})", "09:30:12.000 ??? \n",
     timeIn(TimeDisplay::kMillis)},
    {"FullDisplay", R"({"time":"2026-12-21T09:30:12.345+01:00"})",
     "2026-12-21 09:30:12.345 +01:00 ??? \n", timeIn(TimeDisplay::kFull)},
    {"FullInUtcAcrossMidnight", R"({"time":"2026-01-01T00:30:00+01:00"})",
     "2025-12-31 23:30:00.000 +00:00 ??? \n", timeIn(TimeDisplay::kFull, true)},
    {"UtcFromAWesternOffset", R"({"time":"2019-10-21T22:00:00-03:30"})", "01:30:00 ??? \n",
     timeIn(TimeDisplay::kSeconds, true)},
    {"EpochSeconds", R"({"time":1571659387.25})", "2019-10-21 12:03:07.250 +00:00 ??? \n",
     timeIn(TimeDisplay::kFull)},
    {"EpochMilliseconds", R"({"time":1571659387250})", "12:03:07.250 ??? \n",
     timeIn(TimeDisplay::kMillis)},
    {"NegativeNumberAsWritten", R"({"time":-5})", "-5 ??? \n", timeIn(TimeDisplay::kFull)},
    {"YearPast9999AsWritten", R"({"time":300000000000000})", "300000000000000 ??? \n",
     timeIn(TimeDisplay::kFull)},
    {"UnparsableTimeUnchanged", R"({"time":"yesterday","level":"info"})", "yesterday INF \n"},
    // Rule: other JSON loggers' keys.
    {"MsgWhenMessageAbsent", R"({"level":"info","time":"x","msg":"hi","n":1})", "x INF hi n=1\n"},
    {"MessageEmptyCountsAsPresent", R"({"time":"x","message":"","msg":"m"})", "x ???  msg=m\n"},
    {"MessageNullCountsAsPresent", R"({"time":"x","message":null,"msg":"m"})", "x ???  msg=m\n"},
    {"NumericLevels", R"({"level":30,"time":"x"})", "x INF \n"},
    {"NumericTraceIsUnknown", R"({"level":10,"time":"x"})", "x ??? \n"},
    {"CapitalLevels", R"({"level":"WARNING","time":"x"})", "x WRN \n"},
    {"TsTimestampAtTimestamp",
     R"({"ts":"2019-10-21T14:03:07Z","timestamp":"y","@timestamp":"z","level":"ERROR"})",
     "2:03PM ERR  @timestamp=z timestamp=y\n"},
    {"AtTimestampLast", R"({"@timestamp":"2019-10-21T01:03:07Z","level":"FATAL"})",
     "1:03AM FTL \n"},
    {"TimeWinsOverTs", R"({"time":"x","ts":"y"})", "x ???  ts=y\n"},
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

// Comparing whole strings also catches a stray or missing space and a second line feed.
TEST_P(RenderTest, ShowsExactly) {
  const RenderCase& c = GetParam();
  EXPECT_EQ(show(c.line, c.options), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return p.param.name; });

TEST(RenderTest, LevelFilterFieldsAndOmit) {
  ViewOptions o;
  o.min_level = Level::kWarn;
  // All three calls below write to this string. The comparison after them succeeds only if the two
  // filtered lines appended nothing.
  std::string out;
  const logview::RenderPolicy policy = logview::filePolicy(o);
  using hello::console::renderLine;
  EXPECT_EQ(renderLine(R"({"level":"info"})", policy, out), logview::LineKind::kFiltered);
  // A line without a level counts as below the minimum.
  EXPECT_EQ(renderLine(R"({"message":"no level"})", policy, out), logview::LineKind::kFiltered);
  EXPECT_EQ(renderLine(R"({"level":"error","time":"x"})", policy, out), logview::LineKind::kShown);
  EXPECT_EQ(out, "x ERR \n");
  ViewOptions f;
  // The lists are named variables that live to the end of the test, so they outlast the calls of
  // show however the choices hold them. z is not in the line: asking for an absent field adds
  // nothing.
  const std::vector<std::string> some = {"b", "error", "z"};
  const std::vector<std::string> b = {"b"};
  f.fields = some;
  f.omit = b;
  // fields lets b and error through, then omit takes b away again, so only error is left. The
  // time, the level and the message are not fields and show regardless.
  EXPECT_EQ(show(R"({"time":"x","a":1,"b":2,"c":3,"error":"e","message":"m"})", f),
            "x ??? m error=e\n");
  const std::vector<std::string> error_and_c = {"error", "c"};
  // An empty fields list sets no limit: every field shows except those in omit, which leaves a and
  // b.
  f.fields = {};
  f.omit = error_and_c;
  EXPECT_EQ(show(R"({"time":"x","a":1,"b":2,"c":3,"error":"e","message":"m"})", f),
            "x ??? m a=1 b=2\n");
}

}  // namespace
