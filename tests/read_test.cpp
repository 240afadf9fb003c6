// What readLine gives of a line: its parts under the names other loggers give them, its level
// and the instant of its time (read when asked, however little the line was read for), a time
// from outside standing in for one it lacks, plain text as a line, why bytes are not a log line,
// the level vocabulary, and the stack traces it holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/console/show.h>

#include "saved_log.h"
#include "zone.h"

namespace {

using hello::console::JsonDocument;
using hello::console::LogLine;
using hello::console::Need;
using hello::console::PartName;
using hello::console::ReadResult;
using hello::logging::Severity;
using testing_support::kCentralEurope;
using testing_support::savedLogPolicy;
using testing_support::SavedLogPolicy;
using testing_support::ScopedTimeZone;

// A container runtime's time for the lines it wraps, and its instant.
constexpr std::string_view kWrapperTime = "2026-12-21T15:53:02.945123456Z";
constexpr std::int64_t kWrapperInstant = 1'797'868'382'945'123'456;
// 2026-12-21T15:53:02.945Z, as each logger writes it.
constexpr std::int64_t kInstant = 1'797'868'382'945'000'000;

// What is read of `line`: "time|level|message|level number|instant", each part's text under
// whichever name the line has it ("-" for none).
std::string seen(const LogLine& line) {
  const auto text = [&](PartName part) {
    const hello::console::JsonNode* node = line.part(part);
    return node == nullptr ? std::string("-") : std::string(line.document()->text(*node));
  };
  return text(PartName::kTime) + "|" + text(PartName::kLevel) + "|" + text(PartName::kMessage) +
         "|" + std::to_string(static_cast<int>(line.level())) + "|" +
         (line.time() ? std::to_string(*line.time()) : "-") + "\n";
}

// Each part is read under whichever name the line has it, with the instant of its time (the
// wrapper's, standing in for a line without one); showing the lines changes nothing of it.
TEST(ReadLineTest, SeesThePartsThroughTheirAliases) {
  const ScopedTimeZone zone(kCentralEurope);
  const SavedLogPolicy policy = savedLogPolicy();
  JsonDocument first_doc;
  JsonDocument second_doc;
  const ReadResult first = hello::console::readLine(
      R"({"ts":"2026-12-21 16:53:02,945","log":{"level":"warn"},"event":"e"})", policy.read,
      first_doc);
  ReadResult second =
      hello::console::readLine(R"({"lvl":"debug","@message":"m"})", policy.read, second_doc);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  second->standInTime(kWrapperTime);
  const std::string expected =
      "2026-12-21 16:53:02,945|warn|e|3|1797868382945000000\n"
      "-|debug|m|1|1797868382945123456\n";
  EXPECT_EQ(seen(*first) + seen(*second), expected);
  std::string out;
  hello::console::showLine(*first, policy.show, out);
  hello::console::showLine(*second, policy.show, out);
  EXPECT_EQ(out, "4:53PM WRN e\n4:53PM DBG m\n");
  EXPECT_EQ(seen(*first) + seen(*second), expected);
}

// Each logger's shape gives the level on its scale and the instant of its time, whatever form the
// time has: a text, milliseconds, seconds with a fraction, whole seconds and nanoseconds apart.
struct ShapeCase {
  std::string name;
  std::string line;
  Severity level;
  std::optional<std::int64_t> time;
  std::string message;  // The message part's text; "-" for none.
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ShapeCase> kShapeCases = {
    {"NodeNumber", R"({"level":40,"time":1797868382945,"msg":"m"})", Severity::kWarn, kInstant,
     "m"},
    {"NameBesideANumber", R"({"level":30,"levelname":"ERROR","message":"m"})", Severity::kError,
     std::nullopt, "m"},
    {"PythonNumber", R"({"levelno":40,"asctime":"2026-12-21 16:53:02,945","message":"m"})",
     Severity::kError, kInstant, "m"},
    {"Log4j2Instant",
     R"({"instant":{"epochSecond":1797868382,"nanoOfSecond":945123456},"level":"FATAL",)"
     R"("message":"m"})",
     Severity::kFatal, kInstant + 123'456, "m"},
    {"Log4j2NanosecondsOffTheScale",
     R"({"instant":{"epochSecond":1797868382,"nanoOfSecond":1000000000},"message":"m"})",
     Severity::kNone, std::nullopt, "m"},
    {"Log4jsLevelObject",
     R"({"startTime":"2026-12-21T15:53:02.945Z","categoryName":"c","data":["m"],)"
     R"("level":{"level":5000,"levelStr":"TRACE"}})",
     Severity::kTrace, kInstant, "m"},
    {"LoguruRecord",
     R"({"text":"t\n","record":{"level":{"name":"SUCCESS","no":25},"message":"m",)"
     R"("time":{"timestamp":1797868382.945}}})",
     Severity::kInfo, kInstant, "m"},
    {"ConsolaType", R"({"date":"2026-12-21T15:53:02.945Z","args":["m",1],"type":"box","level":3})",
     Severity::kInfo, kInstant, "m"},
    {"WinstonLogstash",
     R"({"@fields":{"level":"silly"},"@message":"m","@timestamp":"2026-12-21T15:53:02.945Z"})",
     Severity::kTrace, kInstant, "m"},
    {"Roarr", R"({"context":{"logLevel":60},"message":"m","time":1797868382945})", Severity::kFatal,
     kInstant, "m"},
    {"Tslog4", R"({"0":"m","_meta":{"date":"2026-12-21T15:53:02.945Z","logLevelName":"SILLY"}})",
     Severity::kTrace, kInstant, "m"},
    {"RubyAny", R"({"time":"2026-12-21T16:53:02.945+01:00","severity":"ANY","message":"m"})",
     Severity::kFatal, kInstant, "m"},
};

class ShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, LevelTimeAndMessage) {
  const ShapeCase& c = GetParam();
  const ScopedTimeZone zone(kCentralEurope);
  JsonDocument doc;
  const ReadResult read = hello::console::readLine(c.line, savedLogPolicy().read, doc);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->level(), c.level);
  EXPECT_EQ(read->time(), c.time);
  const hello::console::JsonNode* message = read->part(PartName::kMessage);
  EXPECT_EQ(message == nullptr ? "-" : std::string(doc.text(*message)), c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShapeTest, ::testing::ValuesIn(kShapeCases),
                         [](const auto& p) { return p.param.name; });

// A line read for its level alone (as a viewer reads one it may leave out) still gives its time
// when asked, the same as a line read whole or for its time at once.
struct NeedCase {
  std::string name;
  std::string line;
  std::string_view stand_in;  // A wrapper's time text; empty for none.
  Severity level;
  std::optional<std::int64_t> time;
};

void PrintTo(const NeedCase& c, std::ostream* os) { *os << c.name; }

const std::vector<NeedCase> kNeedCases = {
    {"OwnTime", R"({"level":"warn","time":"2026-12-21T16:53:02.945+01:00"})", "", Severity::kWarn,
     kInstant},
    {"OtherLoggersLocalTime", R"({"lvl":"error","ts":"2026-12-21 16:53:02,945"})", "",
     Severity::kError, kInstant},
    {"EpochMilliseconds", R"({"level":30,"time":1797868382945})", "", Severity::kInfo, kInstant},
    {"StandInTime", R"({"severity":"debug"})", kWrapperTime, Severity::kDebug, kWrapperInstant},
    {"NoTime", R"({"level":"info"})", "", Severity::kInfo, std::nullopt},
    {"TimeThatIsNoTime", R"({"level":"info","time":"soon"})", "", Severity::kInfo, std::nullopt},
};

class NeedTest : public ::testing::TestWithParam<NeedCase> {};

TEST_P(NeedTest, TimeWhenAskedWhateverWasNeeded) {
  const NeedCase& c = GetParam();
  const ScopedTimeZone zone(kCentralEurope);
  for (const Need need : {Need::kLevel, Need::kLevel | Need::kMembers,
                          Need::kLevel | Need::kEveryMember, Need::kTime, Need::kAll}) {
    SavedLogPolicy policy = savedLogPolicy();
    policy.read.need = need;
    JsonDocument doc;
    ReadResult read = hello::console::readLine(c.line, policy.read, doc);
    ASSERT_TRUE(read.ok()) << static_cast<int>(need);
    read->standInTime(c.stand_in);
    EXPECT_EQ(read->level(), c.level) << static_cast<int>(need);
    EXPECT_EQ(read->time(), c.time) << static_cast<int>(need);
    EXPECT_EQ(read->time(), c.time) << static_cast<int>(need);  // Once read, the same again.
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NeedTest, ::testing::ValuesIn(kNeedCases),
                         [](const auto& p) { return p.param.name; });

// A time from outside the line (a container runtime's wrapper around it) stands in for a time the
// line lacks; plain text in a wrapper stands as a line's message (LogLine::ofText).
struct StandInCase {
  std::string name;
  std::string line;
  std::string_view time;  // The wrapper's time text; empty for none.
  // When the bytes are not a log line, they are taken as plain text, as a viewer takes the text
  // in a wrapper; otherwise nothing is shown of them (the viewer passes them through).
  bool as_text;
  std::string shown;
  std::optional<std::int64_t> instant;  // LogLine::time, whether the line is shown or not.
};

void PrintTo(const StandInCase& c, std::ostream* os) { *os << c.name; }

const std::vector<StandInCase> kStandInCases = {
    {"OwnTimeWins", R"({"time":"2026-12-21T08:00:00Z","level":"info"})", kWrapperTime, true,
     "9:00AM INF \n", std::int64_t{1'797'840'000} * 1'000'000'000},
    {"WrapperTimeForALineWithout", R"({"level":"info","message":"m"})", kWrapperTime, true,
     "4:53PM INF m\n", kWrapperInstant},
    {"WrapperTimeForANullTime", R"({"time":null,"level":"info"})", kWrapperTime, true,
     "4:53PM INF \n", kWrapperInstant},
    {"WrapperTimeThatIsNoTime", R"({"level":"info","message":"m"})", "\x1b[2Jsoon", true,
     "\\x1b[2Jsoon INF m\n", std::nullopt},
    {"NoWrapperTime", R"({"level":"info","message":"m"})", "", true, "INF m\n", std::nullopt},
    {"TextAsTheMessage", "plain \x1b[31mred\xff", kWrapperTime, true,
     "4:53PM ??? plain \\x1b[31mred\\xff\n", kWrapperInstant},
    {"NotAnObjectAsTheMessage", "[1,2]", kWrapperTime, true, "4:53PM ??? [1,2]\n", kWrapperInstant},
    {"TextWithoutAWrapperTime", "text", "", true, "??? text\n", std::nullopt},
    {"TextNotTheMessage", "text", kWrapperTime, false, "", std::nullopt},
};

class StandInTimeTest : public ::testing::TestWithParam<StandInCase> {};

TEST_P(StandInTimeTest, ShowsTheWrappersTime) {
  const StandInCase& c = GetParam();
  const ScopedTimeZone zone(kCentralEurope);
  const SavedLogPolicy policy = savedLogPolicy();
  // The line as a viewer makes it, with the wrapper's time; none when it is no line of text.
  const auto line_of = [&](JsonDocument& doc) -> std::optional<LogLine> {
    const ReadResult read = hello::console::readLine(c.line, policy.read, doc);
    if (!read && !c.as_text) return std::nullopt;
    LogLine line = read ? *read : LogLine::ofText(c.line, policy.read);
    line.standInTime(c.time);
    return line;
  };
  // Read twice, into documents of their own: one is shown, the other only asked its time.
  JsonDocument doc;
  JsonDocument other_doc;
  const std::optional<LogLine> shown = line_of(doc);
  const std::optional<LogLine> asked = line_of(other_doc);
  std::string out;
  if (shown) hello::console::showLine(*shown, policy.show, out);
  EXPECT_EQ(out, c.shown);
  ASSERT_EQ(shown.has_value(), c.as_text);
  ASSERT_EQ(asked.has_value(), c.as_text);
  if (!shown) return;
  EXPECT_EQ(asked->time(), c.instant);
  EXPECT_EQ(shown->time(), c.instant);
  EXPECT_EQ(asked->level(), shown->level());
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInTimeTest, ::testing::ValuesIn(kStandInCases),
                         [](const auto& p) { return p.param.name; });

// Why bytes are not a log line. Under whole_line only exactly one JSON object (white space around
// it aside) is one; otherwise the first JSON value is read, whatever follows it, and a null reads
// as an object without members.
struct NotALogLineCase {
  std::string name;
  std::string line;
  bool whole_line;
  std::string error;  // ReadResult::error's message; empty for a log line.
};

void PrintTo(const NotALogLineCase& c, std::ostream* os) { *os << c.name; }

const std::string kNotAnObject = "cannot decode event: JSON value is not an object";
const std::string kNotAlone = "cannot decode event: more than one JSON value on the line";

const std::vector<NotALogLineCase> kNotALogLineCases = {
    {"TwoObjects", R"({"a":1}{"b":2})", true, kNotAlone},
    {"TrailingText", R"({"a":1} trailing)", true, kNotAlone},
    {"Null", "null", true, kNotAnObject},
    {"String", R"("just a string")", true, kNotAnObject},
    {"Array", "[{}]", true, kNotAnObject},
    {"NotJson", R"({"a" 1})", true, "cannot decode event: invalid character in JSON value"},
    {"WhiteSpaceAroundAndCrlf", " \t{\"level\":\"warn\"} \r\n", true, ""},
    {"FirstOfTwoObjects", R"({"a":1}{"b":2})", false, ""},
    {"ObjectBeforeTrailingText", R"({"a":1} trailing)", false, ""},
    {"NullAsAnObject", "null", false, ""},
    {"StringEvenFirst", R"("just a string")", false, kNotAnObject},
};

class NotALogLineTest : public ::testing::TestWithParam<NotALogLineCase> {};

TEST_P(NotALogLineTest, SaysWhy) {
  const NotALogLineCase& c = GetParam();
  JsonDocument doc;
  const ReadResult read = hello::console::readLine(c.line, {.whole_line = c.whole_line}, doc);
  EXPECT_EQ(read.ok(), c.error.empty());
  EXPECT_EQ(read.error() ? read.error().message() : "", c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotALogLineTest, ::testing::ValuesIn(kNotALogLineCases),
                         [](const auto& p) { return p.param.name; });

// The stack traces a line holds, at any depth, when they are looked for: texts with a line feed,
// or lists of frames (texts, or objects), under a stack trace's name.
struct StackCountCase {
  std::string name;
  std::string line;
  bool looked_for;
  std::size_t count;
};

void PrintTo(const StackCountCase& c, std::ostream* os) { *os << c.name; }

const std::vector<StackCountCase> kStackCountCases = {
    {"OneField", R"({"time":"x","stack":"a\n  b"})", true, 1},
    {"EveryStackName",
     R"({"traceback":"t\n1","stacktrace":"s\n2","stack_trace":"u\n3","exception":"e\n4",)"
     R"("exc_info":"i\n5","backtrace":"b\n6"})",
     true, 6},
    {"OneLineIsNone", R"({"stack":"one line"})", true, 0},
    {"NotATextIsNone", R"({"stack":{"a":"b\nc"},"exception":1})", true, 0},
    {"ListsOfFramesAreOneEach", R"({"stack":["a","b"],"e":{"exception":[{"f":1}]}})", true, 2},
    {"MixedOrEmptyListsAreNone", R"({"stack":["a",{}],"traceback":[],"exc_info":[1]})", true, 0},
    {"NoneInsideAListOfFrames", R"({"exception":[{"stack":"a\nb"}]})", true, 1},
    {"OtherNamesAreNone", R"({"trace":"a\nb","message":"a\nb","error":"a\nb"})", true, 0},
    {"InsideAnArray", R"({"causes":[{"stack":"a\nb","message":"c"}]})", true, 1},
    {"AtAnyDepth",
     R"({"z":{"traceback":"z1\nz2"},"a":{"b":[{"stack":"a1\na2"}]},"error":{"stack":"e1\ne2"}})",
     true, 3},
    {"NotLookedFor", R"({"stack":"a\nb","error":{"stack":"e1\ne2"}})", false, 0},
};

class StackCountTest : public ::testing::TestWithParam<StackCountCase> {};

TEST_P(StackCountTest, CountsThemAtAnyDepth) {
  const StackCountCase& c = GetParam();
  JsonDocument doc;
  const ReadResult read =
      hello::console::readLine(c.line, {.whole_line = true, .stack_traces = c.looked_for}, doc);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->stackTraces(), c.count);
  EXPECT_EQ(read->stackTracesFound(), c.looked_for);
}

INSTANTIATE_TEST_SUITE_P(Cases, StackCountTest, ::testing::ValuesIn(kStackCountCases),
                         [](const auto& p) { return p.param.name; });

}  // namespace
