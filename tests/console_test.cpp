/*
 * Feeds JSON log lines to the console renderer and compares the exact bytes that reach a capturing
 * destination, with colour on and off. Two tables drive most of it: one pairs each line with the
 * console text it must give, the other pairs each undecodable line with the error it must return
 * while nothing is written. Single tests then cover what a table row cannot easily hold: the
 * nesting limit, a long field list, the working directory, a failing destination, and events sent
 * through a logger. The last tests call the quoting check and the terminal check directly, without
 * a renderer.
 */
#include <unistd.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hello/console/renderer.h>
#include <hello/logging/event.h>
#include <hello/logging/terminal.h>

#include "capture.h"
#include "console/internal/parts.h"

namespace {

using testing_support::CaptureWriter;

// One row of the render table. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct RenderCase {
  std::string name;
  bool color;
  std::string line;  // Without its line feed; the test adds it.
  // The expected output with its own line feed written out, unlike the input line above.
  std::string console;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// A bare member without braces or commas, to be spliced into larger objects. It must stay above
// the constants built from it, because constants in one source file are initialised from top to
// bottom.
const std::string kTime = R"("time":"2019-10-21T10:15:00+02:00")";
const std::string kIdentity =
    R"({"level":"debug","version":"","buildarch":"","buildtime":"","builduser":"",)" + kTime + "}";

// Parts are joined by single spaces, and a missing or empty message still keeps its place, so
// fields then follow two spaces: "x INF  a=1". With colour on, an empty time is still non-empty
// text because of its escape codes, so its space stays. A repeated name keeps its last value at
// depth too: "b":1 and then "b":4 gives "b":4. Where a letter such as A follows a \x escape, the
// literal is split in two, since the escape would otherwise take the letter as another hex digit.
const std::vector<RenderCase> kRenderCases = {
    // The program's own lines.
    {"IdentityRecordPlain", false, kIdentity,
     "10:15AM DBG  buildarch= buildtime= builduser= version=\n"},
    {"IdentityRecordInColour", true, kIdentity,
     "\x1b[90m10:15AM\x1b[0m \x1b[33mDBG\x1b[0m  \x1b[36mbuildarch=\x1b[0m "
     "\x1b[36mbuildtime=\x1b[0m "
     "\x1b[36mbuilduser=\x1b[0m \x1b[36mversion=\x1b[0m\n"},
    {"GreetingPlain", false, R"({"level":"debug",)" + kTime + R"(,"message":"hello world"})",
     "10:15AM DBG hello world\n"},
    {"InfoDemonstrationInColour", true,
     R"({"level":"info",)" + kTime +
         R"(,"message":"This message appears when log level set to Debug or Info"})",
     "\x1b[90m10:15AM\x1b[0m \x1b[32mINF\x1b[0m This message appears when log level set to Debug "
     "or Info\n"},
    // The time part: the clock as written, on the 12-hour clock.
    {"MidnightHour", false, R"({"time":"2019-10-21T00:05:59Z","level":"info"})", "12:05AM INF \n"},
    {"MorningNoLeadingZero", false, R"({"time":"2019-10-21T09:07:00Z","level":"info"})",
     "9:07AM INF \n"},
    {"NoonIsPM", false, R"({"time":"2019-10-21T12:30:00Z","level":"info"})", "12:30PM INF \n"},
    {"LastMinute", false, R"({"time":"2019-10-21T23:59:00-03:30","level":"info"})",
     "11:59PM INF \n"},
    {"LeapDayParses", false, R"({"time":"2024-02-29T13:00:00+05:45","level":"info"})",
     "1:00PM INF \n"},
    {"UnparsableTimeUnchanged", true, R"({"time":"yesterday","level":"info"})",
     "\x1b[90myesterday\x1b[0m \x1b[32mINF\x1b[0m \n"},
    {"FractionalSecondsUnchanged", false, R"({"time":"2019-10-21T10:15:00.5Z","level":"info"})",
     "2019-10-21T10:15:00.5Z INF \n"},
    {"ImpossibleDateUnchanged", false, R"({"time":"2019-02-29T10:15:00Z","level":"info"})",
     "2019-02-29T10:15:00Z INF \n"},
    // An empty time text is an empty part with colour off: not even its space is written.
    {"EmptyTimePlainAppendsNothing", false, R"({"time":"","level":"info","message":"m"})",
     "INF m\n"},
    {"EmptyTimeInColourKeepsItsWrapper", true, R"({"time":"","level":"info"})",
     "\x1b[90m\x1b[0m \x1b[32mINF\x1b[0m \n"},
    {"MissingTimeIsNil", true, R"({"level":"info"})", "\x1b[90m<nil>\x1b[0m \x1b[32mINF\x1b[0m \n"},
    {"NullTimeIsNil", false, R"({"level":"info","time":null})", "<nil> INF \n"},
    // The level part.
    {"WarnIsRedNotBold", true, R"({"level":"warn","time":"x"})",
     "\x1b[90mx\x1b[0m \x1b[31mWRN\x1b[0m \n"},
    {"ErrorIsBoldRed", true, R"({"level":"error","time":"x"})",
     "\x1b[90mx\x1b[0m \x1b[1m\x1b[31mERR\x1b[0m\x1b[0m \n"},
    {"FatalAndPanic", false, R"({"level":"fatal","time":"x","message":"a"})", "x FTL a\n"},
    {"Panic", true, R"({"level":"panic","time":"x"})",
     "\x1b[90mx\x1b[0m \x1b[1m\x1b[31mPNC\x1b[0m\x1b[0m \n"},
    {"LevelCaseMatters", true, R"({"level":"INFO","time":"x"})",
     "\x1b[90mx\x1b[0m \x1b[1m???\x1b[0m \n"},
    {"MissingLevel", false, R"({"time":"x","message":"m"})", "x ??? m\n"},
    {"NumberLevel", false, R"({"level":1,"time":"x"})", "x ??? \n"},
    // The message part and the spacing around it.
    {"NumberMessageAsWritten", false, R"({"level":"info","time":"x","message":1.50})",
     "x INF 1.50\n"},
    {"EmptyMessageWithFields", false, R"({"level":"info","time":"x","message":"","a":"1"})",
     "x INF  a=1\n"},
    {"MessageNotQuoted", false, R"({"level":"info","time":"x","message":"a \"b\"\tc"})",
     "x INF a \"b\"\tc\n"},
    // Fields and their values.
    {"FieldsInByteOrderAfterMessage", false,
     R"({"level":"info","time":"x","zeta":"z","Alpha":"A","beta":"b","message":"m"})",
     "x INF m Alpha=A beta=b zeta=z\n"},
    {"PrefixSortsFirst", false, R"({"level":"info","time":"x","ab":"2","a":"1"})",
     "x INF  a=1 ab=2\n"},
    {"SpaceIsQuoted", false, R"({"level":"info","time":"x","buildtime":"2019-10-21 14:03"})",
     "x INF  buildtime=\"2019-10-21 14:03\"\n"},
    {"DottedVersionUnquoted", false, R"({"level":"info","time":"x","version":"v1.2.3-rc"})",
     "x INF  version=v1.2.3-rc\n"},
    {"TabQuoted", false, R"({"level":"info","time":"x","k":"a\tb"})", "x INF  k=\"a\\tb\"\n"},
    {"AccentQuotedAndKept", false, "{\"level\":\"info\",\"time\":\"x\",\"k\":\"caf\xC3\xA9\"}",
     "x INF  k=\"caf\xC3\xA9\"\n"},
    {"QuoteAndBackslashQuoted", false, R"({"level":"info","time":"x","k":"a\"b\\"})",
     "x INF  k=\"a\\\"b\\\\\"\n"},
    {"NumbersAsWritten", false, R"({"level":"info","time":"x","a":1.50,"b":-0,"c":1e400})",
     "x INF  a=1.50 b=-0 c=1e400\n"},
    {"Literals", false, R"({"level":"info","time":"x","a":true,"b":false,"c":null})",
     "x INF  a=true b=false c=null\n"},
    {"NestedValuesCompactAndSorted", false,
     R"({"level":"info","time":"x","o":{ "b" : 1, "a" : [ 1, "x y", null, {"d":2,"c":3} ], "b":4 }})",
     "x INF  o={\"a\":[1,\"x y\",null,{\"c\":3,\"d\":2}],\"b\":4}\n"},
    {"ErrorFirstAndRed", true, R"({"level":"info","time":"x","a":"1","error":"disk full"})",
     "\x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m  \x1b[31merror=\x1b[0m\x1b[31m\"disk full\"\x1b[0m "
     "\x1b[36ma=\x1b[0m1\n"},
    {"RepeatedNamesKeepLast", false,
     R"({"level":"debug","time":"x","message":"first","k":"1","level":"warn","k":"2","message":"last"})",
     "x WRN last k=2\n"},
    {"NullLineIsEmptyObject", false, "null", "<nil> ??? \n"},
    {"WhiteSpaceAndTrailingBytes", false, " \t{\"level\":\"info\",\"time\":\"x\"} trailing junk",
     "x INF \n"},
    {"IllFormedBytesBecomeReplacement", false,
     "{\"level\":\"info\",\"time\":\"x\",\"k\":\"a\xFF\"}", "x INF  k=\"a\xEF\xBF\xBD\"\n"},
    {"LoneSurrogateBecomesReplacement", false,
     R"({"level":"info","time":"x","k":"\ud800A","p":"\ud83d\ude00"})",
     "x INF  k=\"\xEF\xBF\xBD"
     "A\" p=\"\xF0\x9F\x98\x80\"\n"},
    {"CallerOutsideWorkingDirectory", true,
     R"({"level":"info","time":"x","caller":"/usr/lib/x.c:3"})",
     "\x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m \x1b[1musr/lib/x.c:3\x1b[0m\x1b[36m >\x1b[0m \n"},
    {"EmptyCallerIsNoPart", false, R"({"level":"info","time":"x","caller":"","message":"m"})",
     "x INF m\n"},
};

// Only the TEST_P cases use this fixture. They register under "Cases/RenderTest", so the plain
// TEST(RenderTest, ...) tests below form a separate suite and do not clash with it.
class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, GivesExactConsoleLine) {
  const RenderCase& c = GetParam();
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, c.color);
  const std::string line = c.line + "\n";
  // The level argument is kInfo for every row while the levels in the text differ, so the expected
  // tags can only come from the line itself.
  const hello::logging::WriteResult result =
      renderer.writeLine(hello::logging::LogLevel::kInfo, line);
  EXPECT_FALSE(result.error) << result.error.message();
  EXPECT_EQ(result.count, line.size());
  // Comparing the whole list also fails the test if the output arrives as more than one entry.
  EXPECT_EQ(destination.lines, std::vector<std::string>{c.console});
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderTest, ::testing::ValuesIn(kRenderCases),
                         [](const auto& p) { return p.param.name; });

// Unlike a render case, the line is passed exactly as it stands, so a row that wants a line feed
// carries its own.
struct DecodeFailureCase {
  std::string name;
  std::string line;
  std::string message;
};

void PrintTo(const DecodeFailureCase& c, std::ostream* os) { *os << c.name; }

// The reason depends on where reading stops. In 01 the number ends after the 0, so the 1 is an
// invalid character, while a lone minus sign is an invalid number. The 65 nested arrays are not an
// object either, yet the depth is what gets reported. RawControlInString uses an ordinary literal
// so that \t is a real tab byte, and BadEscape a raw one so that its backslash reaches the
// decoder.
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

// A line that fails to decode is all or nothing: no bytes counted, no partial output, and the
// reason in the error.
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
  // The enclosing object is one level itself, so 63 arrays inside it make 64, the deepest that
  // renders. The TooDeep case above has 65 and is refused.
  const std::string deep = std::string(63, '[') + std::string(63, ']');
  EXPECT_FALSE(renderer
                   .writeLine(hello::logging::LogLevel::kInfo,
                              R"({"level":"info","time":"x","a":)" + deep + "}")
                   .error);
  EXPECT_EQ(destination.lines, std::vector<std::string>{"x INF  a=" + deep + "\n"});
}

// Many fields (more than the small-line sort handles) still come in byte order, last one kept.
TEST(RenderTest, ManyFieldsSortedWithRepeats) {
  // The object stays open while fields are appended; its closing brace is added in the call to
  // writeLine.
  std::string line = R"({"level":"info","time":"x")";
  std::string expected = "x INF ";
  // Both loops run from z down to a, so the input is in reverse order and each name comes twice,
  // first as "old" and then with its own letter. Only sorting together with keeping the later
  // value gives a=a b=b and so on to z=z.
  for (char c = 'z'; c >= 'a'; --c) line += std::string(R"(,")") + c + R"(":"old")";
  for (char c = 'z'; c >= 'a'; --c) line += std::string(R"(,")") + c + R"(":")" + c + '"';
  for (char c = 'a'; c <= 'z'; ++c) expected += std::string(" ") + c + "=" + c;
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  // The line has no line feed here, yet the console text must still end in one.
  EXPECT_FALSE(renderer.writeLine(hello::logging::LogLevel::kInfo, line + "}").error);
  EXPECT_EQ(destination.lines, std::vector<std::string>{expected + "\n"});
}

TEST(RenderTest, CallerUnderWorkingDirectoryIsShortened) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  // The real working directory is put in front of the path, so the expected text is the same
  // wherever the test is run.
  const std::string line = R"({"level":"info","time":"x","caller":")" + std::string(cwd) +
                           R"(/src/main.cpp:10","message":"m"})";
  EXPECT_FALSE(renderer.writeLine(hello::logging::LogLevel::kInfo, line).error);
  EXPECT_EQ(destination.lines, std::vector<std::string>{"x INF src/main.cpp:10 > m\n"});
}

// The working directory is removed only at a path boundary.
TEST(TrimCallerTest, RemovesTheWorkingDirectoryOnlyAtABoundary) {
  using hello::console::internal::trimCaller;
  // Taking away the directory leaves "/b.cpp:5", and the leading slash goes as well.
  EXPECT_EQ(trimCaller("/tmp/a/b.cpp:5", "/tmp/a"), "b.cpp:5");
  // The directory's text is a prefix here, but the next character is b and not a slash, so only
  // the leading slash is dropped.
  EXPECT_EQ(trimCaller("/tmp/ab/c.cpp:5", "/tmp/a"), "tmp/ab/c.cpp:5");
  EXPECT_EQ(trimCaller("/tmp/a", "/tmp/a"), "");
  // The root already ends in the slash that marks the boundary.
  EXPECT_EQ(trimCaller("/x/y.cpp:1", "/"), "x/y.cpp:1");
  EXPECT_EQ(trimCaller("rel/y.cpp:1", "/tmp/a"), "rel/y.cpp:1");
  EXPECT_EQ(trimCaller("/tmp/a/b.cpp:5", ""), "/tmp/a/b.cpp:5");  // No directory: no removal.
}

TEST(RenderTest, DestinationErrorIsReturned) {
  CaptureWriter destination;
  // The line below decodes, so the error can only be the destination's, and it must come back
  // unchanged.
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
  // The raw brace opens an object that is never closed, so what the logger writes after it is read
  // inside that object and fails there.
  logger.beginEvent(hello::logging::LogLevel::kInfo).addRawJson("bad", "{").finish("lost");
  logger.beginEvent(hello::logging::LogLevel::kInfo).finish("kept");
  EXPECT_EQ(
      stderr_capture.text(),
      "logging: could not write event: cannot decode event: invalid character in JSON value\n");
  // The logger adds no time to its events, hence the <nil>.
  EXPECT_EQ(destination.lines, std::vector<std::string>{"<nil> INF kept\n"});
}

// Typed fields through a logger and back through the renderer.
TEST(RenderTest, TypedFieldsRoundTrip) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer renderer(&destination, false);
  // The temporary logger lives until the end of the full expression, which takes in the whole
  // chain up to finish. The fields are added out of order and must come out sorted.
  // 18446744073709551615 is the largest 64-bit value and would lose digits if it passed through a
  // double. JSON has no number for NaN, yet it must show as plain NaN without quotes.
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

TEST(NeedsQuotingTest, MatchesTheQuotedFormOfPlainTexts) {
  // An empty value stays bare, which is why the identity record shows "version=" with nothing
  // after it.
  EXPECT_FALSE(hello::console::internal::needsQuoting(""));
  EXPECT_FALSE(hello::console::internal::needsQuoting("a-Z_0.9/:=!~"));
  // The tilde accepted above is 0x7E, the last printable ASCII character; 0x7F is the first byte
  // past it and needs quotes, as do bytes beyond ASCII.
  for (const std::string_view text : {" ", "\t", "\x7F", "\"", "\\", "\xC3\xA9", "a b"}) {
    EXPECT_TRUE(hello::console::internal::needsQuoting(text)) << text;
  }
}

TEST(TerminalTest, OnlyATerminalAnswersYes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A pipe is an open, valid descriptor, so this no is about its kind and not about an error.
  EXPECT_FALSE(hello::logging::isTerminal(fds[0]));
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(hello::logging::isTerminal(fds[0]));  // Closed now.
  EXPECT_FALSE(hello::logging::isTerminal(-1));
}

}  // namespace
