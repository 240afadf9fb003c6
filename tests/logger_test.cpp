// The logger for real programs: bound members, nested values, errors, the caller, timestamps,
// level names, the tee, and the file writer. Lines are checked byte for byte and read back.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <hello/console/json_reader.h>
#include <hello/console/renderer.h>
#include <hello/logging/event.h>
#include <hello/logging/file_writer.h>
#include <hello/logging/tee.h>

#include "capture.h"
#include "logging/internal/clock.h"

namespace {

using hello::logging::LogLevel;
using testing_support::CaptureWriter;

// Drives the logging classes from the outside and compares what reaches their sinks or files. The
// tests on this fixture send an event through the logger into the capture sink and then take it
// back with line(), which empties the sink; an event must therefore be collected before the next
// one is written. The other tests build their own sinks, or call the time formatter, level parser
// and file writer directly. Some touch state outside the test: the TZ variable, standard error and
// a directory under /tmp.
struct LoggerTest : ::testing::Test {
  CaptureWriter sink;
  hello::logging::EventLogger logger{&sink};  // No timestamp step: lines are exact.

  // The one line written, which must also read back as one JSON object.
  std::string line() {
    EXPECT_EQ(sink.lines.size(), 1U);
    // The count check above does not stop the test, and back() on an empty vector is undefined, so
    // this returns early.
    if (sink.lines.empty()) return "";
    hello::console::JsonDocument doc;
    // parse() returns an error that tests true on failure, so false means the line was read.
    EXPECT_FALSE(doc.parse(sink.lines.back())) << sink.lines.back();
    std::string l = sink.lines.back();
    // Emptied so that the count of one holds again for the next event.
    sink.lines.clear();
    return l;
  }
};

// Follows bound members through a child, a grandchild, a copy and a move; in each line they stand
// ahead of the event's own members.
TEST_F(LoggerTest, BoundMembersComeRightAfterTheLevel) {
  const hello::logging::ChildLogger request =
      logger.child().addText("request_id", "r\"1").addInt("worker", 2).build();
  request.beginEvent(LogLevel::kInfo).addText("path", "/").finish("served");
  EXPECT_EQ(line(),
            R"({"level":"info","request_id":"r\"1","worker":2,"path":"/","message":"served"})"
            "\n");
  // A child of a child adds to its parent's members; a name bound twice is written twice.
  const hello::logging::ChildLogger inner = request.child().addInt("worker", 3).build();
  // With kNoLevel there is no level member, and an empty finish text writes no message, so the
  // line holds the bound members alone.
  inner.beginEvent(LogLevel::kNoLevel).finish("");
  EXPECT_EQ(line(), R"({"request_id":"r\"1","worker":2,"worker":3})"
                    "\n");
  // Copies and moves keep their own bytes.
  hello::logging::ChildLogger copy = inner;
  // The move takes from the copy, so the line below has to come out with the same bound members as
  // inner's.
  const hello::logging::ChildLogger moved = std::move(copy);
  moved.beginEvent(LogLevel::kWarn).finish("m");
  EXPECT_EQ(line(), R"({"level":"warn","request_id":"r\"1","worker":2,"worker":3,"message":"m"})"
                    "\n");
  // An empty child is its parent.
  logger.child().build().beginEvent(LogLevel::kInfo).finish("x");
  EXPECT_EQ(line(), R"({"level":"info","message":"x"})"
                    "\n");
}

TEST_F(LoggerTest, NestedValuesAreAlwaysValidJson) {
  // Inside an array the keys are dropped: "ignored key" appears nowhere in the output, while its
  // value is still escaped.
  logger.beginEvent(LogLevel::kInfo)
      .beginObject("http")
      .addText("method", "GET")
      .addInt("status", 200)
      .beginArray("tags")
      .addText("ignored key", "a\n")
      .addBool("", true)
      .beginObject("")
      .endObject()
      .endArray()
      .endObject()
      .beginArray("empty")
      .endArray()
      .finish("m");
  EXPECT_EQ(line(),
            R"({"level":"info","http":{"method":"GET","status":200,"tags":["a\n",true,{}]},)"
            R"("empty":[],"message":"m"})"
            "\n");
  // Left open: closed at finish, before the message. An end without a begin does nothing.
  logger.beginEvent(LogLevel::kInfo).endObject().beginObject("a").beginArray("b").finish("m");
  // The early endObject() leaves the event's own object open. At finish the array b closes first,
  // then the object a, and the message lands at the top level.
  EXPECT_EQ(line(), R"({"level":"info","a":{"b":[]},"message":"m"})"
                    "\n");
  // Deeper than the limit: the container is a marker text and what it holds is dropped.
  hello::logging::LogEvent deep = logger.beginEvent(LogLevel::kInfo);
  std::string expected = R"({"level":"info")";
  // The event's own object counts as one level. With a limit of 4, i = 0, 1 and 2 would open real
  // objects, and i = 3 would give the marker in place of a fourth; the rounds after that add
  // nothing.
  for (int i = 0; i < hello::logging::kMaxNesting + 3; ++i) {
    deep.beginObject("o").addInt("i", i);
    if (i + 1 < hello::logging::kMaxNesting) {
      // The first object needs a comma after the level member; later ones follow the comma that
      // ended the previous piece.
      expected += std::string(i == 0 ? "," : "") + R"("o":{"i":)" + std::to_string(i) + ",";
    }
  }
  // One end for each begin, including the begins that were dropped, so "after" belongs to the top
  // level.
  for (int i = 0; i < hello::logging::kMaxNesting + 3; ++i) deep.endObject();
  deep.addText("after", "x").finish("");
  // The delimiter x is needed because the text itself contains )" and would end a plain raw
  // literal.
  expected += R"x("o":"(nested too deep)")x";
  // Closes the limit minus one objects that were really opened, three for a limit of 4.
  for (int i = 1; i < hello::logging::kMaxNesting; ++i) expected += "}";
  expected += R"(,"after":"x"})"
              "\n";
  EXPECT_EQ(line(), expected);
  // Bound members may nest too; an object left open is closed when the child is built.
  logger.child()
      .beginObject("ctx")
      .addText("k", "v")
      .build()
      .beginEvent(LogLevel::kInfo)
      .finish("");
  EXPECT_EQ(line(), R"({"level":"info","ctx":{"k":"v"}})"
                    "\n");
}

// A category whose text comes from message() alone: code 7 gives "other failure 7", which no
// system error table would produce.
class OtherCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "other"; }
  [[nodiscard]] std::string message(int code) const override {
    return "other failure " + std::to_string(code);
  }
};

TEST_F(LoggerTest, ErrorsWriteTheirMessage) {
  // Static because an error_code refers to its category by address and does not own it.
  static const OtherCategory kOther;
  // Without a name the key is "error"; a second argument replaces it. An exception contributes its
  // what() text, escaped like other text.
  logger.beginEvent(LogLevel::kError)
      .addError(std::error_code(ENOENT, std::system_category()))
      .addError(std::make_error_code(std::errc::permission_denied), "cause")
      .addError(std::error_code(7, kOther), "other")
      .addError(std::runtime_error("bad \"input\""), "exception")
      .finish("");
  EXPECT_EQ(line(), R"({"level":"error","error":"No such file or directory",)"
                    R"("cause":"Permission denied","other":"other failure 7",)"
                    R"("exception":"bad \"input\""})"
                    "\n");
}

TEST_F(LoggerTest, CallerIsTheCallSite) {
  const hello::logging::EventLogger with_caller = logger.withCaller().withTimestamp();
  // Must stay directly above the beginEvent statement, which in turn must stay on one line, or the
  // expected number no longer matches.
  const int line_number = __LINE__ + 1;
  with_caller.beginEvent(LogLevel::kInfo).addInt("n", 1).finish("m");
  const std::string l = line();
  const std::string caller =
      R"("caller":")" + std::string(__FILE__) + ":" + std::to_string(line_number) + R"(")";
  // The time varies from run to run, so the search stops at its opening quote. It also fixes the
  // order: the event's members, then caller, then time.
  EXPECT_NE(l.find(R"({"level":"info","n":1,)" + caller + R"(,"time":")"), std::string::npos) << l;
  // Off again, and not on printDebug.
  with_caller.withCaller(false).beginEvent(LogLevel::kInfo).finish("m");
  EXPECT_EQ(line().find("caller"), std::string::npos);
  // The logger still has its caller switched on here; withCaller(false) above gave a separate
  // logger.
  with_caller.printDebug("p");
  EXPECT_EQ(line().find("caller"), std::string::npos);
}

// A path under the working directory loses that prefix, and another absolute path loses just its
// leading slash. The <nil> stands where the time would be, as these events carry none.
TEST(CallerConsoleTest, ShownUnderTheWorkingDirectoryOrFromTheRoot) {
  CaptureWriter destination;
  hello::console::ConsoleRenderer console(&destination, false);
  const hello::logging::EventLogger logger = hello::logging::EventLogger(&console).withCaller();
  const auto cwd = std::filesystem::current_path().string();
  // File and line are passed explicitly here in place of the call site, so the expected paths do
  // not depend on where the test was built.
  logger.beginEvent(LogLevel::kInfo, (cwd + "/src/a.cpp").c_str(), 7).finish("m");
  logger.beginEvent(LogLevel::kInfo, "/elsewhere/b.cpp", 9).finish("m");
  EXPECT_EQ(destination.lines, (std::vector<std::string>{"<nil> INF src/a.cpp:7 > m\n",
                                                         "<nil> INF elsewhere/b.cpp:9 > m\n"}));
}

// Each precision in both zones, from a pinned clock reading.
TEST(TimestampTest, FourPrecisionsInTwoZones) {
  const char* old = getenv("TZ");
  // Copied before setenv, which may invalidate the pointer getenv returned. The pointer itself is
  // later compared with null, to tell an unset variable from an empty one.
  const std::string saved = old != nullptr ? old : "";
  // POSIX zone offsets count westward, so -2 means two hours ahead of UTC: 12:03:07Z becomes
  // 14:03:07+02:00.
  setenv("TZ", "CEST-2", 1);
  tzset();
  using hello::logging::TimePrecision;
  using hello::logging::TimeZone;
  // The nanoseconds have leading zeros in each group of three digits, so lost padding would show:
  // .005, then .005006, then .005006007.
  const hello::logging::internal::WallTime t{1571659387, 5'006'007};  // 12:03:07.005006007Z
  struct Case {
    TimePrecision precision;
    TimeZone zone;
    std::string member;
  };
  const Case cases[] = {
      {TimePrecision::kSeconds, TimeZone::kLocal, R"(,"time":"2019-10-21T14:03:07+02:00")"},
      {TimePrecision::kMillis, TimeZone::kLocal, R"(,"time":"2019-10-21T14:03:07.005+02:00")"},
      {TimePrecision::kMicros, TimeZone::kLocal, R"(,"time":"2019-10-21T14:03:07.005006+02:00")"},
      {TimePrecision::kNanos, TimeZone::kLocal, R"(,"time":"2019-10-21T14:03:07.005006007+02:00")"},
      {TimePrecision::kSeconds, TimeZone::kUtc, R"(,"time":"2019-10-21T12:03:07Z")"},
      {TimePrecision::kMillis, TimeZone::kUtc, R"(,"time":"2019-10-21T12:03:07.005Z")"},
      {TimePrecision::kMicros, TimeZone::kUtc, R"(,"time":"2019-10-21T12:03:07.005006Z")"},
      {TimePrecision::kNanos, TimeZone::kUtc, R"(,"time":"2019-10-21T12:03:07.005006007Z")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hello::logging::internal::timeMember(t, {c.precision, c.zone}), c.member);
  }
  // A zero fraction is still written in full, as .000.
  EXPECT_EQ(hello::logging::internal::timeMember({0, 0}, {TimePrecision::kMillis, TimeZone::kUtc}),
            R"(,"time":"1970-01-01T00:00:00.000Z")");
  // Restores the zone for later tests in this process, unsetting the variable if it was unset
  // before.
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// Without read_fractions and with no time style given, a fractional time passes through as its
// original text. Once read, it shows in its own offset: 09:30 at +01:00 becomes 9:30AM.
// Milliseconds are cut, not rounded, so .3456 gives .345, and a whole second gives .000.
TEST(ConsoleTimeTest, FractionsAndClockStylesAreOptions) {
  CaptureWriter destination;
  using hello::console::TimeStyle;
  const std::string line = R"({"level":"info","time":"2019-10-21T09:30:12.3456+01:00"})";
  const std::string whole = R"({"level":"info","time":"2019-10-21T21:30:12Z"})";
  for (const auto& [options, in, out] :
       std::vector<std::tuple<hello::console::RenderPolicy, std::string, std::string>>{
           {{.color = false}, line, "2019-10-21T09:30:12.3456+01:00 INF \n"},
           {{.color = false, .read_fractions = true}, line, "9:30AM INF \n"},
           {{.color = false, .read_fractions = true, .time = TimeStyle::kSeconds},
            line,
            "09:30:12 INF \n"},
           {{.color = false, .read_fractions = true, .time = TimeStyle::kMillis},
            line,
            "09:30:12.345 INF \n"},
           {{.color = false, .time = TimeStyle::kMillis}, whole, "21:30:12.000 INF \n"},
       }) {
    // The destination outlives the rounds, so lines of the previous case must go first.
    destination.lines.clear();
    hello::console::ConsoleRenderer console(&destination, options);
    ASSERT_FALSE(console.writeLine(LogLevel::kInfo, in).error);
    EXPECT_EQ(destination.lines, std::vector<std::string>{out});
  }
}

TEST(LevelNameTest, AnyLetterCase) {
  using hello::logging::parseLevel;
  EXPECT_EQ(parseLevel("debug"), LogLevel::kDebug);
  EXPECT_EQ(parseLevel("INFO"), LogLevel::kInfo);
  EXPECT_EQ(parseLevel("Warn"), LogLevel::kWarn);
  EXPECT_EQ(parseLevel("WARNING"), LogLevel::kWarn);
  EXPECT_EQ(parseLevel("error"), LogLevel::kError);
  EXPECT_EQ(parseLevel("fAtAl"), LogLevel::kFatal);
  EXPECT_EQ(parseLevel("panic"), LogLevel::kPanic);
  EXPECT_EQ(parseLevel("disabled"), LogLevel::kDisabled);
  // The whole text must match a name: a prefix, a longer word, or a trailing space or line feed
  // gives no level.
  for (const std::string_view bad : {"", "warnings", "inf", "trace", "debug ", "DEBUG\n"}) {
    EXPECT_EQ(parseLevel(bad), std::nullopt) << bad;
  }
}

// The info event reaches one sink and the error event all three. The failing sink is added first,
// to show that its error does not keep the line from the sinks after it.
TEST(TeeTest, EachSinkByItsLevelAndTheFirstError) {
  CaptureWriter all;
  CaptureWriter warnings;
  CaptureWriter failing;
  failing.fail = true;
  hello::logging::TeeSink tee;
  tee.add(&failing, LogLevel::kError).add(&all).add(&warnings, LogLevel::kWarn);
  const hello::logging::EventLogger logger = hello::logging::EventLogger().withSink(&tee);
  testing_support::StderrCapture stderr_capture;
  logger.beginEvent(LogLevel::kInfo).finish("i");
  logger.beginEvent(LogLevel::kError).finish("e");
  // The logger's own level drops this warning before the tee, although two of the sinks would
  // accept it.
  logger.withLevel(LogLevel::kError).beginEvent(LogLevel::kWarn).finish("not written");
  EXPECT_EQ(all.lines, (std::vector<std::string>{R"({"level":"info","message":"i"})"
                                                 "\n",
                                                 R"({"level":"error","message":"e"})"
                                                 "\n"}));
  EXPECT_EQ(warnings.lines, std::vector<std::string>{R"({"level":"error","message":"e"})"
                                                     "\n"});
  // Exactly one report: the failing sink takes errors and above, so the info event never reached
  // it.
  EXPECT_EQ(stderr_capture.text(), "logging: could not write event: No space left on device\n");
}

// Reads through a descriptor of its own, from the start of the file, leaving the writer's position
// alone.
std::string readFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::string text = testing_support::readWholeFile(fd);
  close(fd);
  return text;
}

TEST(FileWriterTest, AppendsAndReopensAfterARename) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir_template[] = "/tmp/hello_file_writer_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  const std::filesystem::path path = dir / "app.jsonl";
  { std::ofstream(path) << "old\n"; }
  hello::logging::FileWriter file(path.string());
  // Constructing the writer does not open the file, so a write before open() fails, and "x" is
  // missing from the contents checked below.
  EXPECT_EQ(file.write("x\n").error, std::errc::bad_file_descriptor);
  // Opening appends: the "old" line written beforehand is still first in the renamed file.
  ASSERT_FALSE(file.open());
  EXPECT_FALSE(file.write("a\n").error);
  std::filesystem::rename(path, dir / "app.jsonl.1");
  EXPECT_FALSE(file.write("b\n").error);  // Still the renamed file, until reopen().
  // From here lines go to a new file at the original path, so "c" lands there and not after "b".
  file.reopen();
  EXPECT_FALSE(file.write("c\n").error);
  EXPECT_EQ(readFile(dir / "app.jsonl.1"), "old\na\nb\n");
  EXPECT_EQ(readFile(path), "c\n");
  // This file was created by the writer, not by the stream above. Its mode is 0644: read and write
  // for the owner, read for group and others.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  // A reopen that fails keeps the old file and says why.
  std::filesystem::remove_all(dir);
  file.reopen();
  // reopen() itself returns nothing that is checked here; its failure surfaces as the error of the
  // next write.
  EXPECT_EQ(file.write("d\n").error, std::errc::no_such_file_or_directory);
  // open() does not create missing parent directories.
  hello::logging::FileWriter missing((dir / "none" / "x").string());
  EXPECT_EQ(missing.open(), std::errc::no_such_file_or_directory);
}

}  // namespace
