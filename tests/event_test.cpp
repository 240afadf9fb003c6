// Events: their members in a fixed order, pre-message steps, the logger's level and the threshold,
// the caller and the timestamp, sink failures, events begun inside others, and no allocation once
// warm.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/event.h>

#include "capture.h"
#include "logged_line.h"
#include "logging/internal/clock.h"
#include "now.h"
#include "tools/support/counting_new.h"  // Counts heap allocations, for the steady-state test.
#include "zone.h"

namespace {

using testing_support::nowSeconds;

using hello::logging::LogLevel;
using testing_support::CaptureWriter;

// Adds one thing to the fixture that supplies the logger, the sink and line(): the level threshold
// is set by a free function and outlives a test, so TearDown puts it back to kDebug. gtest runs
// TearDown after a failed assertion too, so a test that stops early at kError cannot silence the
// debug events of the tests that follow it.
struct EventTest : testing_support::LoggedLineTest {
  void TearDown() override { hello::logging::setLevelThreshold(LogLevel::kDebug); }
};

// Four events in a row show which members may be left out. An empty field value is still written,
// as "version":"" shows, while an empty message leaves out the message member.
TEST_F(EventTest, MembersComeInFixedOrder) {
  logger.beginEvent(LogLevel::kDebug)
      .addText("version", "")
      .addText("buildarch", "x86_64")
      .finish("");
  logger.beginEvent(LogLevel::kInfo).addText("k", "v").finish("hello world");
  // finish at kPanic must write its line and return like the others: the next event is logged
  // after it by the same test.
  logger.beginEvent(LogLevel::kPanic).finish("");
  // kNoLevel writes no level member, so the message becomes the first member and must have no
  // comma before it.
  logger.beginEvent(LogLevel::kNoLevel).finish("m");
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            R"({"level":"debug","version":"","buildarch":"x86_64"})"
                            "\n",
                            R"({"level":"info","k":"v","message":"hello world"})"
                            "\n",
                            R"({"level":"panic"})"
                            "\n",
                            R"({"message":"m"})"
                            "\n",
                        }));
}

// A step is handed the event, its level and the text given to finish, so it cannot run before
// finish is called. That is why its member lands after "a", which the chain added earlier, and
// before the message.
TEST_F(EventTest, StepsRunAfterFieldsAndBeforeMessage) {
  const hello::logging::EventLogger stepped =
      logger.withStep([](hello::logging::LogEvent& e, LogLevel level, std::string_view message) {
        // The step joins the two values it was given: kWarn and "msg" become "warn/msg".
        e.addText("step",
                  std::string(hello::logging::levelName(level)) + "/" + std::string(message));
      });
  stepped.beginEvent(LogLevel::kWarn).addText("a", "1").finish("msg");
  EXPECT_EQ(sink.lines,
            std::vector<std::string>{R"({"level":"warn","a":"1","step":"warn/msg","message":"msg"})"
                                     "\n"});
}

// A fifth step is not run, and it is said on every event in every build, not only under assert.
TEST_F(EventTest, AFifthStepIsReportedOnEveryEvent) {
  // Repeated keys are kept, so the number of "s" members in a line tells how many times the step
  // ran.
  const hello::logging::PreMessageStep step = [](hello::logging::LogEvent& e, LogLevel,
                                                 std::string_view) { e.addBool("s", true); };
  const hello::logging::EventLogger four =
      logger.withStep(step).withStep(step).withStep(step).withStep(step);
  EXPECT_FALSE(four.stepsDropped());
  // The logger made with a fifth step still works. It keeps the first four and remembers that one
  // was left out, which stepsDropped() tells the caller without an event being logged.
  const hello::logging::EventLogger five = four.withStep(step);
  EXPECT_TRUE(five.stepsDropped());
  // The capture starts after the loggers are built, so the text compared below comes from the two
  // events and not from withStep.
  testing_support::StderrCapture stderr_capture;
  five.beginEvent(LogLevel::kInfo).finish("a");
  five.beginEvent(LogLevel::kInfo).finish("b");
  EXPECT_EQ(stderr_capture.text(),
            "logging: pre-message step dropped: a logger holds at most 4\n"
            "logging: pre-message step dropped: a logger holds at most 4\n");
  // The event itself is not lost: its line holds four "s" members and the message.
  EXPECT_EQ(sink.lines.front(),
            R"({"level":"info","s":true,"s":true,"s":true,"s":true,"message":"a"})"
            "\n");
}

// Nothing checks for duplicates: a field may be called "level" or "message", and the line then
// holds that key twice, in the order of the calls.
TEST_F(EventTest, KeysAndValuesAreEncodedAndRepeatsKept) {
  logger.beginEvent(LogLevel::kInfo)
      .addText("level", "x")
      .addText("message", "line\none\t\"q\"\xFF")
      .addText(hello::logging::runtimeKey("k\x1B"), "caf\xC3\xA9")
      .finish("second");
  EXPECT_EQ(sink.lines,
            std::vector<std::string>{
                "{\"level\":\"info\",\"level\":\"x\",\"message\":\"line\\none\\t\\\"q\\\"\\ufffd\","
                "\"k\\u001b\":\"caf\xC3\xA9\",\"message\":\"second\"}\n"});
}

// An event must pass two checks, the level of its own logger and the shared threshold. The test
// fails them one at a time, then lowers the threshold to show that the same logger writes again.
TEST_F(EventTest, EventsBelowEitherLevelAreAbsent) {
  const hello::logging::EventLogger warn_logger(&sink, LogLevel::kWarn);
  // An event that will not be written converts to false, so a caller can skip costly work for its
  // fields.
  EXPECT_FALSE(warn_logger.beginEvent(LogLevel::kInfo));
  // The chain may still be called on such an event; the fields and finish then do nothing.
  warn_logger.beginEvent(LogLevel::kInfo).addText("k", "v").finish("m");
  // This logger let debug events through in the tests above, so what stops the next three calls is
  // the threshold.
  hello::logging::setLevelThreshold(LogLevel::kInfo);
  logger.beginEvent(LogLevel::kDebug).addText("k", "v").finish("m");
  logger.printDebug("not written");
  logger.printDebug("x", 1, 2.5, true);
  logger.beginEvent(LogLevel::kDisabled).finish("never");
  // A level made from an arbitrary number must be dropped too, though 200 is numerically high and
  // might look more severe than the threshold.
  logger.beginEvent(static_cast<LogLevel>(200)).finish("never");
  EXPECT_TRUE(sink.lines.empty());
  // The threshold is read anew for each event and not copied into the logger, so the logger made
  // before this call obeys it at once.
  hello::logging::setLevelThreshold(LogLevel::kDebug);
  logger.beginEvent(LogLevel::kDebug).finish("now");
  EXPECT_EQ(sink.lines, std::vector<std::string>{R"({"level":"debug","message":"now"})"
                                                 "\n"});
}

// The level is decided in beginEvent and not looked at again in finish. An event that has begun is
// therefore written whole, even if another part of the program raises the threshold meanwhile.
TEST_F(EventTest, ThresholdCountsOnlyWhenAnEventIsBegun) {
  hello::logging::LogEvent event = logger.beginEvent(LogLevel::kDebug);
  hello::logging::setLevelThreshold(LogLevel::kError);
  event.finish("begun before");
  EXPECT_EQ(sink.lines.size(), 1U);
}

TEST_F(EventTest, DroppedEventWritesNothing) {
  {
    // The inner scope destroys the event without finish. The line logged afterwards must also hold
    // no trace of the abandoned "k" member.
    hello::logging::LogEvent event = logger.beginEvent(LogLevel::kInfo);
    event.addText("k", "v");
  }
  logger.beginEvent(LogLevel::kInfo).finish("after");
  EXPECT_EQ(sink.lines, std::vector<std::string>{R"({"level":"info","message":"after"})"
                                                 "\n"});
}

TEST_F(EventTest, PrintDebugJoinsValuesWithSpacesOnlyBetweenNonTexts) {
  logger.printDebug("hello world");
  // A space goes between two neighbours when neither is a text. 1 and -2 get one, as do true and
  // 1.5, and 1.5 and 3. "a" and 1, -2 and "b", and "b" and true get none, which gives "a1 -2btrue
  // 1.5 3".
  logger.printDebug("a", 1, -2, "b", true, 1.5, 3U);
  // std::string and std::string_view count as texts just as literals do, so no space comes between
  // them.
  logger.printDebug(std::string("owned"), std::string_view("view"));
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            R"({"level":"debug","message":"hello world"})"
                            "\n",
                            R"({"level":"debug","message":"a1 -2btrue 1.5 3"})"
                            "\n",
                            R"({"level":"debug","message":"ownedview"})"
                            "\n",
                        }));
}

TEST_F(EventTest, SinkFailureGivesOneDiagnosticPerEventAndGoesOn) {
  testing_support::StderrCapture stderr_capture;
  // While this is set, writes fail and the sink stores no line. The logger must neither stop nor
  // retry: "lost" does not turn up later, and the first event after the failure ends is written.
  sink.fail = true;
  logger.beginEvent(LogLevel::kInfo).finish("lost");
  logger.beginEvent(LogLevel::kInfo).finish("lost too");
  sink.fail = false;
  logger.beginEvent(LogLevel::kInfo).finish("kept");
  // Equal diagnostics are not merged: two lost events give two lines on standard error.
  EXPECT_EQ(stderr_capture.text(),
            "logging: could not write event: No space left on device\n"
            "logging: could not write event: No space left on device\n");
  EXPECT_EQ(sink.lines, std::vector<std::string>{R"({"level":"info","message":"kept"})"
                                                 "\n"});
}

// A writer that logs while it is writing, as a sink that reports on itself might.
class ReentrantWriter final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult write(std::string_view bytes) override {
    lines.emplace_back(bytes);
    // Just the first line starts an inner event, so "again" is written without nesting and shows
    // that the nested event left the thread's state in order.
    if (lines.size() == 1) {
      hello::logging::EventLogger(&inner)
          .beginEvent(LogLevel::kInfo)
          .addText("n", "2")
          .finish("inner");
    }
    // Reports the full length and no error, so the logger takes the line as written whole.
    return {bytes.size(), {}};
  }
  std::vector<std::string> lines;
  // The inner event needs a sink of its own: sent back to this writer, its line would land among
  // the outer ones.
  CaptureWriter inner;
};

// The inner event begins and ends on the same thread while the outer line is still being written.
// The two must not share one line buffer, or "inner" would overwrite "outer".
TEST(NestedEventTest, EventBegunInsideAnotherKeepsBothLinesWhole) {
  ReentrantWriter writer;
  hello::logging::EventLogger(&writer)
      .beginEvent(LogLevel::kInfo)
      .addText("n", "1")
      .finish("outer");
  hello::logging::EventLogger(&writer).beginEvent(LogLevel::kInfo).finish("again");
  EXPECT_EQ(writer.lines, (std::vector<std::string>{R"({"level":"info","n":"1","message":"outer"})"
                                                    "\n",
                                                    R"({"level":"info","message":"again"})"
                                                    "\n"}));
  EXPECT_EQ(writer.inner.lines,
            std::vector<std::string>{R"({"level":"info","n":"2","message":"inner"})"
                                     "\n"});
}

TEST_F(EventTest, CallerIsTheCallSite) {
  // Both members are turned on, so the check below also fixes their order: fields, then caller,
  // then time.
  const hello::logging::EventLogger with_caller = logger.withCaller().withTimestamp();
  // __LINE__ + 1 is the line of the next statement, so nothing may come between the two, and the
  // beginEvent call must stay on that line.
  const int line_number = __LINE__ + 1;
  with_caller.beginEvent(LogLevel::kInfo).addInt("n", 1).finish("m");
  const std::string l = line();
  // The path is inserted as it stands, so this comparison holds for a source path without
  // characters that JSON escapes.
  const std::string caller =
      R"("caller":")" + std::string(__FILE__) + ":" + std::to_string(line_number) + R"(")";
  EXPECT_NE(l.find(R"({"level":"info","n":1,)" + caller + R"(,"time":")"), std::string::npos) << l;
  // Off again, and not on printDebug.
  with_caller.withCaller(false).beginEvent(LogLevel::kInfo).finish("m");
  EXPECT_EQ(line().find("caller"), std::string::npos);
  // with_caller still has the caller turned on; printDebug leaves it out all the same.
  with_caller.printDebug("p");
  EXPECT_EQ(line().find("caller"), std::string::npos);
}

// The caller member comes from a per-thread cache of call sites; what it shows must always be the
// event's own call site: across more call sites than the cache has slots, taken in turn, with
// escaping, for a path too long to keep, as the first member, and for a run-time file name whose
// text changes at one address.
TEST_F(EventTest, CallerIsExactWhateverTheCacheHolds) {
  const hello::logging::EventLogger with_caller = logger.withCaller();
  const std::string long_path = std::string(300, 'd') + ".cpp";
  // SourceFile is given a bare pointer below. data() will do because the view covers a whole
  // literal, which ends in a zero byte.
  static constexpr std::string_view kLongPath =
      "/a/very/long/path/that/does/not/fit/one/slot/of/the/cache/of/call/sites/kept/per/thread/"
      "/a/very/long/path/that/does/not/fit/one/slot/of/the/cache/of/call/sites/kept/per/thread/"
      "/a/very/long/path/that/does/not/fit/one/slot/of/the/cache/of/call/sites/kept/per/thread.cpp";
  // The sizes count the comma, the key, the path, ":7" and the closing quote. 46 + 4 characters of
  // path plus 14 others make 64; 47 + 4 make 65; 116 + 4 make 134. The strings are static, so the
  // text behind the pointers stays put after the test has ended.
  static const std::string kKeptPaths[] = {
      std::string(46, 'b') + ".cpp", std::string(47, 'c') + ".cpp", std::string(116, 'e') + ".cpp"};
  for (int round = 0; round < 3; ++round) {
    // A round logs 100 line numbers for each of two paths, 200 call sites in turn. Later rounds
    // come back to sites whose slots others may have taken since.
    for (int n = 0; n < 100; ++n) {
      with_caller.beginEvent(LogLevel::kInfo, hello::logging::SourceFile("a.cpp"), n).finish("");
      EXPECT_EQ(line(), R"({"level":"info","caller":"a.cpp:)" + std::to_string(n) + "\"}\n");
      with_caller.beginEvent(LogLevel::kWarn, hello::logging::SourceFile("q\"\t.cpp"), n)
          .finish("");
      EXPECT_EQ(line(), R"({"level":"warn","caller":"q\"\t.cpp:)" + std::to_string(n) + "\"}\n");
    }
    with_caller.beginEvent(LogLevel::kInfo, hello::logging::SourceFile(kLongPath.data()), 7)
        .finish("");
    EXPECT_EQ(line(), R"({"level":"info","caller":")" + std::string(kLongPath) + ":7\"}\n");
    // Kept members of 64 bytes (the most one fixed-size copy takes), 65 and 134.
    for (const std::string& path : kKeptPaths) {
      with_caller.beginEvent(LogLevel::kInfo, hello::logging::SourceFile(path.c_str()), 7)
          .finish("");
      EXPECT_EQ(line(), R"({"level":"info","caller":")" + path + ":7\"}\n");
    }
    // The same file and line as n = 1 above, where the member followed a level. Here it comes
    // first, so a kept copy must not bring its leading comma along.
    with_caller.beginEvent(LogLevel::kNoLevel, hello::logging::SourceFile("a.cpp"), 1).finish("m");
    EXPECT_EQ(line(), R"({"caller":"a.cpp:1","message":"m"})"
                      "\n");
  }
  std::string file = "x.cpp";
  // A plain pointer, not wrapped in SourceFile: nothing promises that its text stays the same.
  with_caller.beginEvent(LogLevel::kInfo, file.c_str(), 3).finish("");
  EXPECT_EQ(line(), R"({"level":"info","caller":"x.cpp:3"})"
                    "\n");
  // The address and the line number stay as they were and one character changes. A cache that
  // compared just those two would still show "x.cpp:3".
  file[0] = 'y';
  with_caller.beginEvent(LogLevel::kInfo, file.c_str(), 3).finish("");
  EXPECT_EQ(line(), R"({"level":"info","caller":"y.cpp:3"})"
                    "\n");
  with_caller.beginEvent(LogLevel::kInfo, long_path.c_str(), 3).finish("");
  EXPECT_EQ(line(), R"({"level":"info","caller":")" + long_path + ":3\"}\n");
}

TEST_F(EventTest, TimestampComesAfterFieldsInLocalTimeForm) {
  const hello::logging::EventLogger timed = logger.withTimestamp();
  // The second may change while the event is logged, so the clock is read on both sides and a time
  // from before to after is accepted.
  const std::int64_t before = nowSeconds();
  timed.beginEvent(LogLevel::kDebug).addText("version", "").finish("hello world");
  const std::int64_t after = nowSeconds();
  ASSERT_EQ(sink.lines.size(), 1U);
  // The raw string runs on to a second line on purpose: its line break matches the newline that
  // ends the logged line. The offset is either Z or a sign with hours and minutes.
  const std::regex form(
      R"re(\{"level":"debug","version":"","time":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))","message":"hello world"\}
)re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(sink.lines[0], match, form)) << sink.lines[0];
  bool within_run = false;
  for (std::int64_t t = before; t <= after; ++t) {
    // match[1] points into sink.lines[0], so that string must not change while the loop compares
    // it.
    char text[hello::logging::internal::kTimeTextCapacity];
    within_run |= match[1] == std::string(text, hello::logging::internal::formatLocalTime(t, text));
  }
  EXPECT_TRUE(within_run) << match[1];
}

// Each form of the time member as the timestamp step writes it into the line, from a pinned clock.
// The rows run in order on one thread, so a row in the second of the one before it reads the
// cached second and one in the next second formats it anew; the zones' offsets are not whole
// hours. 1571659387 is 2019-10-21T12:03:07Z; 1577836799 is 2019-12-31T23:59:59Z.
TEST_F(EventTest, TimestampStepWritesEveryFormIntoTheLine) {
  using hello::logging::TimePrecision;
  using hello::logging::TimeZone;
  struct Case {
    // POSIX counts the offset westwards, so its sign is the reverse of the one written: "NPT-5:45"
    // gives +05:45 and "NST+3:30" gives -03:30.
    const char* zone;  // A POSIX TZ value.
    hello::text::Instant time;
    TimePrecision precision;
    TimeZone time_zone;
    LogLevel level;
    std::size_t padding;  // The length of a text member before the time; 0 for none.
    std::string line;
  };
  // Paddings that leave 20 bytes of room in a line of 512 and then of 1024 (a new thread's line
  // holds 512, and grows by doubling): less than the member takes, so the line grows.
  const std::string pad(982, 'p');
  // Digits beyond the precision are cut off, not rounded: 999'999'999 ns gives .999 in
  // milliseconds and the second stays 07. For the padded rows, the level takes 15 bytes and the
  // "p" member 7 besides its text: 15 + 7 + 470 = 492, which is 20 short of 512, and 15 + 7 + 982
  // = 1004, which is 20 short of 1024.
  const Case cases[] = {
      {"NPT-5:45",
       {1571659387, 999'999'999},
       TimePrecision::kSeconds,
       TimeZone::kLocal,
       LogLevel::kInfo,
       0,
       R"({"level":"info","time":"2019-10-21T17:48:07+05:45"})"},
      {"NPT-5:45",
       {1571659387, 999'999'999},
       TimePrecision::kMillis,
       TimeZone::kLocal,
       LogLevel::kInfo,
       0,
       R"({"level":"info","time":"2019-10-21T17:48:07.999+05:45"})"},
      {"NPT-5:45",
       {1571659387, 999'999'999},
       TimePrecision::kMicros,
       TimeZone::kLocal,
       LogLevel::kInfo,
       0,
       R"({"level":"info","time":"2019-10-21T17:48:07.999999+05:45"})"},
      {"NPT-5:45",
       {1571659387, 999'999'999},
       TimePrecision::kNanos,
       TimeZone::kLocal,
       LogLevel::kInfo,
       0,
       R"({"level":"info","time":"2019-10-21T17:48:07.999999999+05:45"})"},
      {"NPT-5:45",
       {1571659388, 0},
       TimePrecision::kMillis,
       TimeZone::kLocal,
       LogLevel::kInfo,
       0,
       R"({"level":"info","time":"2019-10-21T17:48:08.000+05:45"})"},
      {"NPT-5:45",
       {1571659388, 10'203'040},
       TimePrecision::kNanos,
       TimeZone::kLocal,
       LogLevel::kInfo,
       0,
       R"({"level":"info","time":"2019-10-21T17:48:08.010203040+05:45"})"},
      {"NPT-5:45",
       {1571659388, 10'203'040},
       TimePrecision::kMicros,
       TimeZone::kUtc,
       LogLevel::kInfo,
       0,
       R"({"level":"info","time":"2019-10-21T12:03:08.010203Z"})"},
      {"NST+3:30",
       {1577836799, 999'000'000},
       TimePrecision::kMillis,
       TimeZone::kLocal,
       LogLevel::kWarn,
       0,
       R"({"level":"warn","time":"2019-12-31T20:29:59.999-03:30"})"},
      {"NST+3:30",
       {1577836799, 999'000'000},
       TimePrecision::kMillis,
       TimeZone::kUtc,
       LogLevel::kWarn,
       0,
       R"({"level":"warn","time":"2019-12-31T23:59:59.999Z"})"},
      {"NST+3:30",
       {1577836800, 1'000'000},
       TimePrecision::kMillis,
       TimeZone::kUtc,
       LogLevel::kWarn,
       0,
       R"({"level":"warn","time":"2020-01-01T00:00:00.001Z"})"},
      {"NST+3:30",
       {1577836800, 1'000'000},
       TimePrecision::kSeconds,
       TimeZone::kUtc,
       LogLevel::kWarn,
       0,
       R"({"level":"warn","time":"2020-01-01T00:00:00Z"})"},
      // The first member of a line without a level: no comma.
      {"NST+3:30",
       {1577836800, 1'000'000},
       TimePrecision::kMillis,
       TimeZone::kLocal,
       LogLevel::kNoLevel,
       0,
       R"({"time":"2019-12-31T20:30:00.001-03:30"})"},
      {"UTC0",
       {0, 5},
       TimePrecision::kNanos,
       TimeZone::kLocal,
       LogLevel::kNoLevel,
       0,
       R"({"time":"1970-01-01T00:00:00.000000005Z"})"},
      // A reading past the second keeps the digits below it.
      {"UTC0",
       {0, 1'002'003'004},
       TimePrecision::kNanos,
       TimeZone::kUtc,
       LogLevel::kInfo,
       0,
       R"({"level":"info","time":"1970-01-01T00:00:00.002003004Z"})"},
      {"UTC0",
       {0, 1'002'003'004},
       TimePrecision::kMillis,
       TimeZone::kUtc,
       LogLevel::kInfo,
       0,
       R"({"level":"info","time":"1970-01-01T00:00:00.002Z"})"},
      // Little room left in the line, in a cached second and in a new one.
      {"UTC0",
       {0, 7'000'000},
       TimePrecision::kMillis,
       TimeZone::kUtc,
       LogLevel::kInfo,
       470,
       R"({"level":"info","p":")" + pad.substr(0, 470) + R"(","time":"1970-01-01T00:00:00.007Z"})"},
      {"UTC0",
       {1, 7'000'000},
       TimePrecision::kNanos,
       TimeZone::kUtc,
       LogLevel::kInfo,
       982,
       R"({"level":"info","p":")" + pad + R"(","time":"1970-01-01T00:00:01.007000000Z"})"},
  };
  for (const Case& c : cases) {
    // The zone and the pinned clock are set before the event begins and last until the iteration
    // ends, so they cover both beginEvent and finish.
    const testing_support::ScopedTimeZone zone(c.zone);
    const hello::logging::internal::ScopedWallClock clock(c.time);
    const hello::logging::EventLogger timed = logger.withTimestamp({c.precision, c.time_zone});
    hello::logging::LogEvent event = timed.beginEvent(c.level);
    // With no padding the member is left out altogether, so the time directly follows the level or
    // opens the line.
    if (c.padding != 0) event.addText("p", pad.substr(0, c.padding));
    event.finish("");
    EXPECT_EQ(line(), c.line + "\n");
  }
}

TEST_F(EventTest, PassingEventAllocatesNothingInSteadyState) {
  const hello::logging::EventLogger timed = logger.withTimestamp();
  testing_support::NullWriter null_writer;
  // The copy keeps the timestamp but writes to a sink that stores nothing; the capturing sink
  // would allocate for the lines it keeps and spoil the count.
  const hello::logging::EventLogger quiet = timed.withSink(&null_writer);
  // The first events may allocate, for example for the thread's line, so they come before the
  // count is taken.
  for (int i = 0; i < 3; ++i) quiet.beginEvent(LogLevel::kInfo).addText("k", "v").finish("warm");
  const long before = testing_support::heap_allocations.load();
  for (int i = 0; i < 100; ++i) {
    // These events hold more than the warm-up did: other kinds of field, a value that needs
    // escaping, and printDebug. None of them may allocate on first use either.
    quiet.beginEvent(LogLevel::kInfo).addText("version", "1.2.3").addText("k", "v\t").finish("m");
    quiet.beginEvent(LogLevel::kInfo)
        .addInt("i", -5)
        .addUint("u", 7)
        .addFloat("f", 0.1)
        .addBool("b", true)
        .finish("");
    quiet.printDebug("hello world");
  }
  EXPECT_EQ(testing_support::heap_allocations.load() - before, 0);
}

// The same for the newer paths: a child's bound members, nested values, errors of the system
// category, the caller and timestamps with a fraction of a second in both zones.
TEST_F(EventTest, NewerPathsAllocateNothingInSteadyState) {
  testing_support::NullWriter null_writer;
  const hello::logging::EventLogger base = hello::logging::EventLogger(&null_writer).withCaller();
  // The child is built before counting starts, so what binding its members costs is not measured;
  // the test is about the events logged through it.
  const hello::logging::ChildLogger child =
      base.withTimestamp({hello::logging::TimePrecision::kMillis})
          .child()
          .addText("request_id", "abc")
          .addInt("worker", 1)
          .build();
  const hello::logging::EventLogger utc =
      base.withTimestamp({hello::logging::TimePrecision::kNanos, hello::logging::TimeZone::kUtc});
  // One lambda serves both the warm-up and the measured runs, so both log the same members from
  // the same call sites, and the caller cache has met those sites before the count.
  const auto log = [&] {
    child.beginEvent(LogLevel::kInfo)
        .beginObject("http")
        .addText("method", "GET")
        .beginArray("tags")
        .addText("", "a")
        .endArray()
        .endObject()
        .addError(std::error_code(ENOENT, std::system_category()))
        .finish("m");
    // io_error made this way belongs to the generic category, so the two events cover both that
    // and the system category.
    utc.beginEvent(LogLevel::kWarn).addError(std::make_error_code(std::errc::io_error)).finish("");
  };
  for (int i = 0; i < 3; ++i) log();
  const long before = testing_support::heap_allocations.load();
  for (int i = 0; i < 100; ++i) log();
  EXPECT_EQ(testing_support::heap_allocations.load() - before, 0);
}

TEST_F(EventTest, HugeLineIsWholeAndTheNextOneToo) {
  // 3 << 20 is 3,145,728 bytes, 6,144 times the 512 bytes that a new thread's line holds, so the
  // line has to grow far while one value is added.
  const std::string huge(3 << 20, 'x');
  logger.beginEvent(LogLevel::kInfo).addText("k", huge).finish("big");
  // The small event follows on the same thread and must show nothing left over from the huge line.
  logger.beginEvent(LogLevel::kInfo).finish("small");
  // ASSERT and not EXPECT: the checks below index both lines and must not run if one is missing.
  ASSERT_EQ(sink.lines.size(), 2U);
  EXPECT_EQ(sink.lines[0], R"({"level":"info","k":")" + huge +
                               R"(","message":"big"})"
                               "\n");
  EXPECT_EQ(sink.lines[1], R"({"level":"info","message":"small"})"
                           "\n");
}

TEST_F(EventTest, ConcurrentEventsGiveWholeLines) {
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs. The
    // logger and the sink are shared by all four threads.
    threads.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) {
        logger.beginEvent(LogLevel::kInfo).addText("t", std::to_string(t)).finish("x");
      }
    });
  }
  // All threads are joined before sink.lines is read, so the checks below run with no writer left.
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(sink.lines.size(), 800U);
  // 4 threads with 200 events give 800 lines. Their order is left open, as threads may interleave;
  // what counts is that no line is mixed with another.
  for (const std::string& line : sink.lines) {
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\{"level":"info","t":"[0-3]","message":"x"\}
)"))) << line;
  }
}

}  // namespace
