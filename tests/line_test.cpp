// One line of a saved log as logview views it (viewLine under filePolicy): what the viewer decides
// of a log line (its minimum level, the verdict of -where, -since and -until, judged on the line as
// read, a wrapper's time included), what that makes the line to the lines after it (Outcome), plain
// text in a wrapper going with the line before when lines are filtered, -fields and -omit; the
// same decisions whether the line is then shown or not; and the policy the console library's tests
// read and show saved lines with is filePolicy's.
#include "logview/line.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <hello/cmdline/options.h>
#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/console/show.h>

#include "logview/filter.h"
#include "logview/policy.h"
#include "saved_log.h"
#include "zone.h"

namespace {

using hello::console::TimeStyle;
using logview::Outcome;
using logview::Severity;
using logview::Verdict;
using logview::ViewChoices;
using logview::ViewPolicy;
using logview::Written;
using testing_support::kCentralEurope;
using testing_support::ScopedTimeZone;

constexpr std::int64_t kNow = 1'800'000'000'000'000'000;
// A container runtime's time for the lines it wraps: 16:53:02.945 in Central Europe.
constexpr std::string_view kWrapperTime = "2026-12-21T15:53:02.945123456Z";

// Views `text` in the console form, as the viewer views a line of its own (`wrapper` null) or one
// that came in a wrapper, appending what it shows to `out`.
Outcome view(std::string_view text, const ViewPolicy& policy, std::string& out,
             const logview::Wrapper* wrapper = nullptr) {
  return logview::viewLine(text, policy, Written::kConsole, out, text, wrapper);
}

// What is shown of one line on its own.
std::string shown(std::string_view text, const ViewPolicy& policy) {
  std::string out;
  view(text, policy, out);
  return out;
}

// -level hides the lines below it and those of no known level; -fields and -omit choose the
// fields shown, "error" among them.
TEST(ViewLineTest, LevelFilterFieldsAndOmit) {
  ViewChoices o;
  o.min_level = Severity::kWarn;
  std::string out;
  const ViewPolicy policy = logview::filePolicy(o);
  EXPECT_EQ(view(R"({"level":"info"})", policy, out), Outcome::kLogHidden);
  EXPECT_EQ(view(R"({"message":"no level"})", policy, out), Outcome::kLogHidden);
  EXPECT_EQ(view(R"({"level":"error","time":"x"})", policy, out), Outcome::kLogShown);
  EXPECT_EQ(out, "x ERR \n");
  ViewChoices f;
  const std::vector<std::string> some = {"b", "error", "z"};
  const std::vector<std::string> b = {"b"};
  f.fields = some;
  f.omit = b;
  EXPECT_EQ(
      shown(R"({"time":"x","a":1,"b":2,"c":3,"error":"e","message":"m"})", logview::filePolicy(f)),
      "x ??? m error=e\n");
  const std::vector<std::string> error_and_c = {"error", "c"};
  f.fields = {};
  f.omit = error_and_c;
  EXPECT_EQ(
      shown(R"({"time":"x","a":1,"b":2,"c":3,"error":"e","message":"m"})", logview::filePolicy(f)),
      "x ??? m a=1 b=2\n");
}

// One line under the viewer's choices and filters, on its own or in a wrapper with kWrapperTime.
struct LineCase {
  std::string name;
  std::string text;
  ViewChoices choices;
  std::string where;  // -where; empty for none. So are -since and -until.
  std::string since;
  std::string until;
  bool wrapped = false;
  bool after_log = false;  // In a wrapper, after a log line of its input.
  Outcome outcome = Outcome::kLogShown;
  std::string shown;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kSomeFields = {"b", "error", "z"};
const std::vector<std::string> kFieldB = {"b"};

const std::vector<LineCase> kLineCases = {
    {.name = "LogLineShown",
     .text = R"({"level":"info","time":"x","message":"m"})",
     .outcome = Outcome::kLogShown,
     .shown = "x INF m\n"},
    {.name = "PassThroughFollows",
     .text = "plain",
     .outcome = Outcome::kFollows,
     .shown = "plain\n"},
    {.name = "LogfmtLineShown",
     .text = "level=warn msg=hi n=1",
     .outcome = Outcome::kLogShown,
     .shown = "WRN hi n=1\n"},
    // -level: a line below it, or of no known level, is hidden; plain text goes with the line
    // before it.
    {.name = "BelowTheLevelHidden",
     .text = R"({"level":"info","time":"x"})",
     .choices = {.min_level = Severity::kWarn},
     .outcome = Outcome::kLogHidden},
    {.name = "NoLevelUnderALevelHidden",
     .text = R"({"message":"no level"})",
     .choices = {.min_level = Severity::kWarn},
     .outcome = Outcome::kLogHidden},
    {.name = "AtTheLevelShown",
     .text = R"({"level":"warn","time":"x"})",
     .choices = {.min_level = Severity::kWarn},
     .outcome = Outcome::kLogShown,
     .shown = "x WRN \n"},
    {.name = "PassThroughUnderALevelFollows",
     .text = "  at frame 1",
     .choices = {.min_level = Severity::kWarn},
     .outcome = Outcome::kFollows,
     .shown = "  at frame 1\n"},
    // -where, -since and -until: the filter's verdict.
    {.name = "WhereKeeps",
     .text = R"({"time":"x","n":4})",
     .where = "n>3",
     .outcome = Outcome::kLogShown,
     .shown = "x ???  n=4\n"},
    {.name = "WhereDrops",
     .text = R"({"time":"x","n":2})",
     .where = "n>3",
     .outcome = Outcome::kLogHidden},
    {.name = "WhereSeesThePartsThroughTheirAliases",
     .text = R"({"ts":"2026-12-21 16:53:02,945","log":{"level":"warn"},"event":"e"})",
     .where = "level=warn and message=e and time=2026-12-21T15:53:02.945Z",
     .outcome = Outcome::kLogShown,
     .shown = "16:53:02.945 WRN e\n"},
    {.name = "WhereDropsThroughTheAliases",
     .text = R"({"ts":"2026-12-21 16:53:02,945","log":{"level":"warn"},"event":"e"})",
     .where = "level=warn and message=e and time>2026-12-21T15:53:02.945Z",
     .outcome = Outcome::kLogHidden},
    {.name = "InTheRangeShown",
     .text = R"({"level":"info","time":"2026-12-21T15:53:02Z"})",
     .since = "2026-12-21T15:53:02Z",
     .outcome = Outcome::kLogShown,
     .shown = "16:53:02.000 INF \n"},
    {.name = "OutsideTheRangeHidden",
     .text = R"({"level":"info","time":"2026-12-21T15:53:02Z"})",
     .until = "2026-12-21T15:53:02Z",
     .outcome = Outcome::kLogHidden},
    {.name = "NoTimeUnderARangeFollows",
     .text = R"({"level":"info","message":"m"})",
     .since = "2026-12-21T15:53:02Z",
     .outcome = Outcome::kFollows,
     .shown = "INF m\n"},
    {.name = "NoTimeThatFailsAConditionHidden",
     .text = R"({"level":"info","message":"m"})",
     .where = "message=x",
     .since = "2026-12-21T15:53:02Z",
     .outcome = Outcome::kLogHidden},
    // In a wrapper: the wrapper's time is the line's when it has none, and is judged; plain text
    // shows below the log line before it, or, when none came before it, as a message with that
    // time (kText), going with the line before when lines are filtered.
    {.name = "WhereSeesTheWrappersTime",
     .text = R"({"lvl":"debug","@message":"m"})",
     .where = "level=debug and message=m and time=2026-12-21T15:53:02.945123456Z",
     .wrapped = true,
     .outcome = Outcome::kLogShown,
     .shown = "16:53:02.945 DBG m\n"},
    {.name = "WrappersTimeInTheRange",
     .text = R"({"level":"info"})",
     .since = "2026-12-21T15:53:02Z",
     .wrapped = true,
     .outcome = Outcome::kLogShown,
     .shown = "16:53:02.945 INF \n"},
    {.name = "WrappersTimeOutsideTheRange",
     .text = R"({"level":"info"})",
     .until = "2026-12-21T15:53:02Z",
     .wrapped = true,
     .outcome = Outcome::kLogHidden},
    {.name = "TextWithoutFiltersShown",
     .text = "text",
     .wrapped = true,
     .outcome = Outcome::kText,
     .shown = "16:53:02.945 ??? text\n"},
    {.name = "TextUnderALevel",
     .text = "text",
     .choices = {.min_level = Severity::kWarn},
     .wrapped = true,
     .outcome = Outcome::kText,
     .shown = "16:53:02.945 ??? text\n"},
    {.name = "TextUnderAFilter",
     .text = "plain",
     .where = "n>3",
     .wrapped = true,
     .outcome = Outcome::kText,
     .shown = "16:53:02.945 ??? plain\n"},
    {.name = "TextAfterALogLineBelowIt",
     .text = "  at f (\x1b[2Ja.js:1)\r",
     .wrapped = true,
     .after_log = true,
     .outcome = Outcome::kFollows,
     .shown = "      at f (\\x1b[2Ja.js:1)\n"},
    {.name = "TextAfterALogLineUnderALevelFollows",
     .text = "Error: boom",
     .choices = {.min_level = Severity::kWarn},
     .wrapped = true,
     .after_log = true,
     .outcome = Outcome::kFollows,
     .shown = "    Error: boom\n"},
    {.name = "LogLineAfterALogLineStillALogLine",
     .text = R"({"level":"info"})",
     .wrapped = true,
     .after_log = true,
     .outcome = Outcome::kLogShown,
     .shown = "16:53:02.945 INF \n"},
    {.name = "LogLineUnderALevel",
     .text = R"({"level":"info"})",
     .choices = {.min_level = Severity::kWarn},
     .wrapped = true,
     .outcome = Outcome::kLogHidden},
    // Under a filter a line is judged on its parts and the members the filter names, and shown
    // whole: every level place counts (the last of a name, a name over a number), and what is
    // not valid JSON after them still makes the line no log line.
    {.name = "KeptUnderALevelShownWhole",
     .text = R"({"level":"error","big":{"a":[1,{"b":"c"}]},"z":"y","message":"m"})",
     .choices = {.min_level = Severity::kError},
     .outcome = Outcome::kLogShown,
     .shown = R"(ERR m big={"a":[1,{"b":"c"}]} z=y)"
              "\n"},
    {.name = "TheLastLevelDecides",
     .text = R"({"level":"info","x":{"y":1},"level":"error"})",
     .choices = {.min_level = Severity::kError},
     .outcome = Outcome::kLogShown,
     .shown = R"(ERR  x={"y":1})"
              "\n"},
    {.name = "ALevelNameBeatsALaterNumber",
     .text = R"({"level":50,"a":[1],"levelname":"info"})",
     .choices = {.min_level = Severity::kError},
     .outcome = Outcome::kLogHidden},
    {.name = "BadJsonAfterTheLevelPassesThrough",
     .text = R"({"level":"info","a":[1,2})",
     .choices = {.min_level = Severity::kError},
     .outcome = Outcome::kFollows,
     .shown = R"({"level":"info","a":[1,2})"
              "\n"},
    {.name = "BytesAfterTheObjectPassThrough",
     .text = R"({"level":"info","a":"\u00e9"} {)",
     .where = "a=x",
     .outcome = Outcome::kFollows,
     .shown = R"({"level":"info","a":"\u00e9"} {)"
              "\n"},
    {.name = "WhereOnANestedMemberShownWhole",
     .text = R"({"level":"info","n":[1,{"stack":"a\nb"}],"http":{"status":503},"message":"m"})",
     .where = "http.status>=500",
     .outcome = Outcome::kLogShown,
     .shown = R"(INF m http={"status":503} n=[1,{}])"
              "\n    a\n    b\n"},
    // -fields and -omit as filePolicy sets them.
    {.name = "FieldsAndOmit",
     .text = R"({"time":"x","a":1,"b":2,"c":3,"error":"e","message":"m"})",
     .choices = {.fields = kSomeFields, .omit = kFieldB},
     .outcome = Outcome::kLogShown,
     .shown = "x ??? m error=e\n"},
};

// The filter the options ask for, as main makes it, and the policy that judges with it.
struct Filtered {
  logview::FilterSetup setup;
  ViewPolicy policy;
};

Filtered filteredPolicy(const LineCase& c, bool raw) {
  logview::WhereOption where;
  logview::TimeBoundOption since(kNow);
  logview::TimeBoundOption until(kNow);
  if (!c.where.empty()) {
    EXPECT_EQ(where.set(c.where), hello::cmdline::ValueError::kNone);
  }
  if (!c.since.empty()) {
    EXPECT_EQ(since.set(c.since), hello::cmdline::ValueError::kNone);
  }
  if (!c.until.empty()) {
    EXPECT_EQ(until.set(c.until), hello::cmdline::ValueError::kNone);
  }
  Filtered f{.setup = logview::makeViewFilter(where, since, until, kNow)};
  EXPECT_EQ(f.setup.diagnostic, "");
  ViewChoices choices = c.choices;
  choices.raw = raw;
  f.policy = logview::filePolicy(choices, f.setup.filter.get());
  return f;
}

// The outcome a verdict gives a log line.
Outcome outcomeOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::kKeep: return Outcome::kLogShown;
    case Verdict::kDrop: return Outcome::kLogHidden;
    case Verdict::kAsBefore: return Outcome::kFollows;
  }
  return Outcome::kLogShown;
}

class ViewLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ViewLineTest, GivesTheOutcomeAndBytes) {
  const LineCase& c = GetParam();
  const ScopedTimeZone zone(kCentralEurope);
  const logview::Wrapper wrapper{.time = kWrapperTime, .follows_log = c.after_log};
  const logview::Wrapper* around = c.wrapped ? &wrapper : nullptr;
  const Filtered console = filteredPolicy(c, false);
  std::string out;
  EXPECT_EQ(view(c.text, console.policy, out, around), c.outcome);
  EXPECT_EQ(out, c.shown);
  // With -raw nothing is shown, and the line is read only as far as its judging asks: the same
  // outcome, and the line as it was read when it is not hidden.
  const Filtered raw = filteredPolicy(c, true);
  std::string raw_out;
  EXPECT_EQ(logview::viewLine(c.text, raw.policy, Written::kRaw, raw_out, c.text, around),
            c.outcome);
  EXPECT_EQ(raw_out, c.outcome == Outcome::kLogHidden ? "" : c.text + "\n");
  // A JSON log line (given the wrapper's time) has the same verdict and time whether it is shown
  // before it is judged or never shown, and its verdict is the outcome it was given.
  // (The first is read whole, the second only as far as the filters ask.)
  const auto read = [&](const hello::console::ReadPolicy& policy,
                        hello::console::JsonDocument& doc) {
    hello::console::ReadResult result = hello::console::readLine(c.text, policy, doc);
    if (result && around != nullptr) result->standInTime(around->time);
    return result;
  };
  hello::console::JsonDocument shown_doc;
  hello::console::JsonDocument judged_doc;
  const hello::console::ReadResult shown_line = read(console.policy.read_shown, shown_doc);
  const hello::console::ReadResult judged_line = read(console.policy.read, judged_doc);
  ASSERT_EQ(shown_line.error(), judged_line.error());
  ASSERT_EQ(shown_line.ok(), judged_line.ok());
  if (!shown_line) return;  // Plain text, or a logfmt line read as JSON of its own.
  std::string shown_again;
  hello::console::showLine(*shown_line, console.policy.show, shown_again);
  const Verdict verdict = logview::judge(*judged_line, console.policy);
  EXPECT_EQ(logview::judge(*shown_line, console.policy), verdict);
  EXPECT_EQ(shown_line->time(), judged_line->time());
  EXPECT_EQ(outcomeOf(verdict), c.outcome);
  if (c.outcome != Outcome::kLogHidden) {
    EXPECT_EQ(shown_again, c.shown);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& p) { return p.param.name; });

// The console library's tests read and show saved lines as filePolicy does, when nothing filters
// lines: tests/saved_log.h is the same policy.
TEST(FilePolicyTest, ReadsAndShowsAsTheConsoleTestsDo) {
  const std::vector<std::string> fields = {"a", "error"};
  const std::vector<std::string> omit = {"b"};
  const std::vector<std::pair<ViewChoices, testing_support::SavedLogChoices>> cases = {
      {{}, {.time = TimeStyle::kMillis}},  // The viewer shows milliseconds unless asked.
      {{.time = TimeStyle::kClock}, {}},
      {{.color = true, .time = TimeStyle::kClock}, {.color = true}},
      {{.fields = fields, .omit = omit, .time = TimeStyle::kClock},
       {.fields = fields, .omit = omit}},
      {{.time = TimeStyle::kFull, .utc = true}, {.time = TimeStyle::kFull, .utc = true}},
      {{.time = TimeStyle::kClock, .inline_stacks = true}, {.inline_stacks = true}},
      {{.time = TimeStyle::kClock, .journal_fields = true}, {.journal_fields = true}},
  };
  for (const auto& [choices, saved] : cases) {
    const ViewPolicy view = logview::filePolicy(choices);
    const testing_support::SavedLogPolicy test = testing_support::savedLogPolicy(saved);
    EXPECT_EQ(view.read.whole_line, test.read.whole_line);
    EXPECT_EQ(view.read.other_loggers, test.read.other_loggers);
    EXPECT_EQ(view.read.read_fractions, test.read.read_fractions);
    EXPECT_EQ(view.read.keep_bad_bytes, test.read.keep_bad_bytes);
    EXPECT_EQ(view.read.instants, test.read.instants);
    EXPECT_EQ(view.read.stack_traces, test.read.stack_traces);
    EXPECT_EQ(view.read.need, test.read.need);
    EXPECT_EQ(view.read.members.data(), test.read.members.data());
    EXPECT_EQ(view.read.members.size(), test.read.members.size());
    EXPECT_EQ(view.show.color, test.show.color);
    EXPECT_EQ(view.show.text, test.show.text);
    EXPECT_EQ(view.show.time, test.show.time);
    EXPECT_EQ(view.show.utc, test.show.utc);
    EXPECT_EQ(view.show.local_zone, test.show.local_zone);
    EXPECT_EQ(view.show.stack_traces, test.show.stack_traces);
    EXPECT_EQ(view.show.fields.data(), test.show.fields.data());
    EXPECT_EQ(view.show.fields.size(), test.show.fields.size());
    EXPECT_EQ(view.show.omit.data(), test.show.omit.data());
    EXPECT_EQ(view.show.omit.size(), test.show.omit.size());
    EXPECT_EQ(view.show.journal_fields, test.show.journal_fields);
    EXPECT_EQ(view.min_level, Severity::kNone);
    EXPECT_EQ(view.filter, nullptr);
    EXPECT_FALSE(view.filters());
  }
}

}  // namespace
