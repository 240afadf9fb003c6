// logview's -where expressions, evaluated on log lines as logview reads and judges them, their
// diagnostics, and the times of -since and -until.
#include "logview/where.h"

#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>

#include "logview/filter.h"
#include "logview/policy.h"
#include "logview/range.h"
#include "tools/support/counting_new.h"
#include "zone.h"

namespace {

using testing_support::utcSeconds;

constexpr std::int64_t kNanos = 1'000'000'000;

const std::int64_t kNow = utcSeconds(2026, 3, 29, 1, 0, 0) * kNanos;

// The lines every expression is tried on: the logger's own names and other loggers' (msg, ts,
// WARNING, a numeric level, epoch seconds), nested values, numbers of every form, odd names.
const std::vector<std::string> kLines = {
    std::string(R"({"level":"info","time":"2026-03-29T00:30:00Z","message":"user logged in",)") +
        R"("http":{"status":200,"path":"/login"},"n":1.50,"user":"ann","ok":true,)" +
        R"("at":"2026-03-28T12:00:00Z"})",
    std::string(R"({"level":"error","time":"2026-03-29T01:30:00+02:00",)") +
        R"("msg":"timeout talking to db","http":{"status":503},"n":-2,"tags":["db","slow"],)" +
        R"("a.b":"dotted","and":"kw"})",
    std::string(
        R"({"level":"WARNING","ts":"2026-03-29T00:45:00.250Z","message":"disk 91% full",)") +
        R"("n":"12","user":null,"caller":"disk.go:42","at":"soon"})",
    R"({"message":"no level, no time","n":12345678901234567891,"obj":{"b":1,"a":[1,2]}})",
    R"({"level":30,"time":1774744800,"message":"numeric level (info) and epoch time","n":1e3})",
};

// The filter of one -where, and lines read and judged with it as logview reads and judges them:
// read only as far as the filter asks, into one document reused from line to line.
class OneExpression {
 public:
  explicit OneExpression(logview::WhereExpression expression)
      : filter_(conditionOf(std::move(expression)), {}),
        policy_(logview::filePolicy({}, &filter_)) {}

  // Whether `line` is kept. Every line tried is a log line, and no time range makes a verdict
  // that leaves it to the line before.
  [[nodiscard]] bool keeps(std::string_view line) {
    const hello::console::ReadResult read = hello::console::readLine(line, policy_.read, doc_);
    EXPECT_TRUE(read.ok()) << line;
    if (!read) return false;
    const logview::Verdict verdict = logview::judge(*read, policy_);
    EXPECT_NE(verdict, logview::Verdict::kAsBefore) << line;
    return verdict == logview::Verdict::kKeep;
  }

 private:
  static std::vector<logview::WhereExpression> conditionOf(logview::WhereExpression expression) {
    std::vector<logview::WhereExpression> conditions;
    conditions.push_back(std::move(expression));
    return conditions;
  }

  logview::ViewFilter filter_;
  logview::ViewPolicy policy_;
  hello::console::JsonDocument doc_;
};

// Which of kLines meet `text`, one digit a line ("10100": the first and the third), or the
// refusal's reason.
std::string meeting(std::string_view text) {
  logview::WhereParse parsed = logview::parseWhere(text, kNow);
  if (!parsed.expression) return "refused: " + parsed.error.reason;
  OneExpression filter(std::move(*parsed.expression));
  std::string result;
  for (const std::string& line : kLines) result.push_back(filter.keeps(line) ? '1' : '0');
  return result;
}

struct Case {
  std::string_view expression;
  std::string_view lines;
};

// The lines' times are read in a zone of its own, so that local dates in values mean the same
// instants everywhere.
class WhereTest : public testing::Test {
 private:
  testing_support::ScopedTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(meeting(c.expression), c.lines) << c.expression;
}

TEST_F(WhereTest, PresenceAndNames) {
  expectCases({
      {"level", "11101"},  // A member, whatever its value; the fourth line has none.
      {"time", "11101"},   // ts stands in for time.
      {"message", "11111"},
      {"caller", "00100"},
      {"http.status", "11000"},
      {"not http", "00111"},
      {"user", "10100"},  // A null is there.
      {"\"a.b\"", "01000"},
      {"a.b", "00000"},  // The member b of a member a: none has it.
      {"\"and\"", "01000"},
      {"\"http\".status", "11000"},
      {"obj.a", "00010"},
      {"obj.a.x", "00000"},      // An array has no members.
      {"\"message\"", "10111"},  // Quoted: the member of that name, not msg.
  });
}

TEST_F(WhereTest, EqualityAndContainment) {
  expectCases({
      {"user=ann", "10000"},
      {"user!=ann", "01111"},  // Absent and null members are not ann.
      {"user=null", "00100"},
      {"ok=true", "10000"},
      {"ok~=ru", "10000"},
      {"n=1.5", "10000"},   // A number equals a number: 1.50 is 1.5.
      {"n=12", "00100"},    // A text equals a text: "12".
      {"n=1000", "00001"},  // 1e3.
      {"n=-2", "01000"},
      {"n=12345678901234567891", "00010"},
      {"n=12345678901234567890", "00000"},  // Integers compare exactly, not as doubles.
      {"n~=5", "10010"},                    // A number's text as written: 1.50, 1234...5...
      {"message=\"user logged in\"", "10000"},
      {"message=timeout", "00000"},
      {"message~=timeout", "01000"},  // msg stands in for message.
      {"\"message\"~=timeout", "00000"},
      {R"-(message~="(info)")-", "00001"},
      {R"(message="disk 91% full")", "00100"},
      {R"(message~="\u0074imeout")", "01000"},
      {R"(tags=["db","slow"])", "01000"},
      {R"(tags = [ "db", "slow" ])", "01000"},  // A JSON value, written compactly.
      {"tags~=slow", "01000"},
      {R"(obj={"a":[1,2],"b":1})", "00010"},  // Members sorted, as the console shows them.
      {R"(obj={"b":1,"a":[1,2]})", "00010"},
      {R"(http={"path":"/login","status":200})", "10000"},
      {R"(http="{\"status\":503}")", "01000"},
      {"message~=[x", "00000"},  // Not JSON: a bare word.
  });
}

TEST_F(WhereTest, Ordering) {
  expectCases({
      {"http.status>=500", "01000"},
      {"http.status<500", "10000"},
      {"http.status>200", "01000"},
      {"http.status<=200", "10000"},
      {"n>10", "00111"},  // The text "12" holds a number; 1e3 and the long integer are above.
      {"n<-1", "01000"},
      {"n>-2", "10111"},
      {"n>=-2", "11111"},
      {"user>amy", "10000"},  // Texts in byte order; null is no text.
      {"message<o", "00111"},
      {"at<2026-03-29T00:00:00Z", "10000"},  // Times as instants; "soon" is no time.
      {"at<2026-03-29", "10000"},
      {"at>soon", "00000"},  // A text is compared with a time's text only as a text.
  });
}

TEST_F(WhereTest, LevelsByRankAndTimesAsInstants) {
  expectCases({
      {"level=warn", "00100"},  // WARNING is warn.
      {"level=WARNING", "00100"},
      {"level=info", "10001"},  // 30 is info.
      {"level>=warn", "01100"},
      {"level<warn", "10001"},  // No level is below none.
      {"level!=info", "01110"},
      {"level>trace", "11101"},
      {"level~=WARN", "00100"},  // The member's text.
      {"level~~=^3", "00001"},
      {"time>=2026-03-29T00:40:00Z", "00101"},  // The epoch seconds are 00:40:00.
      {"time<2026-03-29T00:40:00Z", "11000"},   // 01:30 at +02:00 was 23:30 UTC.
      {"time=2026-03-28T23:30:00Z", "01000"},
      {"time=2026-03-29T00:45:00.25Z", "00100"},
      {"time!=2026-03-29T00:30:00Z", "01111"},
      {"time>-30m", "00101"},  // Now is 01:00:00: after 00:30:00, strictly.
      {"time>=-30m", "10101"},
      {"time~=+02:00", "01000"},
      {"time<4052-03-29T01:00:00Z", "11101"},  // Past 2262, still later than every line.
      {"time>1600-01-01T00:00:00Z", "11101"},
  });
}

TEST_F(WhereTest, PrecedenceAndParentheses) {
  expectCases({
      {"level=info or level=error and n<0", "11001"},  // `and` binds tighter than `or`.
      {"(level=info or level=error) and n<0", "01000"},
      {"not level=info or user", "11110"},  // `not` binds tightest.
      {"not (level=info or user)", "01010"},
      {"not not user", "10100"},
      {"not (user or caller)", "01011"},
      {"((user))", "10100"},
      {"user and not(caller)and(ok)", "10000"},  // Parentheses part words as spaces do.
      {"  http.status >= 500  ", "01000"},
      {"\thttp.status\n>=\r500", "01000"},
      {"a=1 or n=-2 or caller", "01100"},
      {"level and time and message and n", "11101"},
  });
}

TEST_F(WhereTest, RegularExpressions) {
  expectCases({
      {"message~~=^t", "01000"},
      {"message~~=\"^(disk|user) \"", "10100"},
      {"message~~=\"(?i)TIMEOUT\"", "01000"},
      {R"(message~~="\\d+%")", "00100"},  // A backslash in a JSON text is written twice ...
      {R"(message~~=\d+%)", "00100"},     // ... and once in a bare word.
      {"n~~=^1", "10111"},                // A number's text as written.
      {R"(tags~~="^\\[\"db")", "01000"},  // The compact JSON of an array.
      {"message~~=\"^.{4} \"", "10100"},
  });
}

TEST_F(WhereTest, AbsentMembers) {
  expectCases({
      {"missing=1", "00000"},
      {"missing!=1", "11111"},
      {"missing~=x", "00000"},
      {"missing~~=x", "00000"},
      {"missing<5", "00000"},
      {"missing>=5", "00000"},
      {"not missing", "11111"},
      {"caller!=x", "11111"},
  });
}

// A pattern that backtracks without end on a long line stops at its limits, as no match; one that
// only repeats a group over the line matches it.
TEST_F(WhereTest, RegularExpressionsOnLongLines) {
  logview::WhereParse parsed = logview::parseWhere("message~~=\"^(a|aa)+$\"", kNow);
  ASSERT_TRUE(parsed.expression);
  OneExpression filter(std::move(*parsed.expression));
  const std::string line = R"({"message":")" + std::string(5000, 'a') + "b\"}";
  EXPECT_FALSE(filter.keeps(line));
  EXPECT_TRUE(filter.keeps(R"({"message":"aaaa"})"));
  logview::WhereParse repeated = logview::parseWhere("message~~=\"^(a|b)*$\"", kNow);
  ASSERT_TRUE(repeated.expression);
  OneExpression repeated_filter(std::move(*repeated.expression));
  std::string ab;
  for (int i = 0; i < 2500; ++i) ab += "ab";
  EXPECT_TRUE(repeated_filter.keeps(R"({"message":")" + ab + "\"}"));
  EXPECT_FALSE(repeated_filter.keeps(R"({"message":")" + ab + "c\"}"));
}

// Once a thread has held its largest nested value, judging a line allocates nothing.
TEST_F(WhereTest, JudgingALineAllocatesNothing) {
  logview::WhereParse parsed = logview::parseWhere(
      R"((level>=info or obj~="[1,2]") and (tags=["db","slow"] or obj~=x or http.status>=200 or )"
      R"(obj.a=[1,2]) and message~~="^[a-z]" and n!=7 and (time>=2026-03-28 or not time) and )"
      R"("a.b"!=x)",
      kNow);
  ASSERT_TRUE(parsed.expression);
  OneExpression filter(std::move(*parsed.expression));
  std::string kinds;
  kinds.reserve(kLines.size());
  for (const std::string& line : kLines) kinds.push_back(filter.keeps(line) ? '1' : '0');
  EXPECT_EQ(kinds, "11010");
  const std::int64_t before = testing_support::heap_allocations.load();
  for (int i = 0; i < 100; ++i) {
    for (const std::string& line : kLines) static_cast<void>(filter.keeps(line));
  }
  EXPECT_EQ(testing_support::heap_allocations.load() - before, 0);
}

std::string diagnosticOf(std::string_view text) {
  const logview::WhereParse parsed = logview::parseWhere(text, kNow);
  if (parsed.expression) return "accepted";
  return logview::whereDiagnostic("-where", text, parsed.error);
}

TEST_F(WhereTest, RefusedExpressionsPointAtTheFault) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", "expected a name\n  \n  ^\n"},
      {"level=", "expected a value after =\n  level=\n        ^\n"},
      {"level >= loud", "not a level name\n  level >= loud\n           ^\n"},
      {"level=30", "not a level name\n  level=30\n        ^\n"},
      {"time>x", "not a time\n  time>x\n       ^\n"},
      {"(a", "unclosed \"(\"\n  (a\n  ^\n"},
      {"a)", "unmatched \")\"\n  a)\n   ^\n"},
      {"a b", "expected \"and\", \"or\" or the end\n  a b\n    ^\n"},
      {"(a b)", "expected \"and\", \"or\" or \")\"\n  (a b)\n     ^\n"},
      {"a and", "expected a name\n  a and\n       ^\n"},
      {"a or ()", "expected a name\n  a or ()\n        ^\n"},
      {"and a", "expected a name, not \"and\"\n  and a\n  ^\n"},
      {"not", "expected a name\n  not\n     ^\n"},
      {"a..b", "empty part in a dotted name\n  a..b\n    ^\n"},
      {".a", "empty part in a dotted name\n  .a\n  ^\n"},
      {"a.", "empty part in a dotted name\n  a.\n    ^\n"},
      {"a!b", "unknown operator\n  a!b\n   ^\n"},
      {"a~b", "unknown operator\n  a~b\n   ^\n"},
      {"a==1", "expected a value after =\n  a==1\n    ^\n"},
      {"a=(b)", "expected a value after =\n  a=(b)\n    ^\n"},
      {"a=b=c", "expected \"and\", \"or\" or the end\n  a=b=c\n     ^\n"},
      {"\"a", "unterminated JSON text\n  \"a\n  ^\n"},
      {R"(a="\q")", "invalid escape in JSON string\n  a=\"\\q\"\n    ^\n"},
      {"m~~=a[",
       "bad regular expression: missing terminating ] for character class\n"
       "  m~~=a[\n        ^\n"},
      {"m~~=\"a[\"",
       "bad regular expression: missing terminating ] for character class\n"
       "  m~~=\"a[\"\n      ^\n"},
      {R"-(m~~={"a": "("})-",
       "bad regular expression: missing closing parenthesis\n"
       "  m~~={\"a\": \"(\"}\n      ^\n"},  // At the JSON value.
      {"m ~~= *a",
       "bad regular expression: quantifier does not follow a repeatable item\n"
       "  m ~~= *a\n        ^\n"},
      // What the expression holds is shown escaped, and the caret counts what is shown.
      {"a\tb", "expected \"and\", \"or\" or the end\n  a\tb\n   \t^\n"},
      {"a=\x01", "unexpected character\n  a=\\x01\n    ^\n"},
      {"\xE2\x80\xAE"  // NOLINT(misc-misleading-bidirectional): the bidi control is the test.
       "b c",
       "expected \"and\", \"or\" or the end\n  \\u202eb c\n          ^\n"},
      {"\xC3\xA9 b", "expected \"and\", \"or\" or the end\n  \xC3\xA9 b\n    ^\n"},
  };
  for (const auto& [text, diagnostic] : cases) {
    EXPECT_EQ(diagnosticOf(text), "logview: -where: " + std::string(diagnostic)) << text;
  }
}

TEST_F(WhereTest, NestingIsBounded) {
  const std::string deep = std::string(100, '(') + "a" + std::string(100, ')');
  EXPECT_EQ(diagnosticOf(deep), "accepted");
  const std::string deeper = std::string(101, '(') + "a" + std::string(101, ')');
  EXPECT_EQ(diagnosticOf(deeper), "logview: -where: too deeply nested\n  " + deeper + "\n  " +
                                      std::string(100, ' ') + "^\n");
  std::string nots;
  for (int i = 0; i < 101; ++i) nots += "not ";
  EXPECT_EQ(diagnosticOf(nots + "a"), "logview: -where: too deeply nested\n  " + nots + "a\n  " +
                                          std::string(400, ' ') + "^\n");
}

// The zone of Berlin, by its rule: summer time from 02:00 on the last Sunday of March to 03:00 on
// the last Sunday of October.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(RangeTest, LocalTimesAcrossDaylightSavingChanges) {
  const testing_support::ScopedTimeZone zone(kBerlin);
  const std::vector<std::pair<std::string_view, std::int64_t>> cases = {
      {"2026-03-29", utcSeconds(2026, 3, 28, 23, 0, 0)},
      {"2026-03-29 01:59:59", utcSeconds(2026, 3, 29, 0, 59, 59)},
      {"2026-03-29 02:00", utcSeconds(2026, 3, 29, 1, 0, 0)},  // Skipped: when the clocks jumped.
      {"2026-03-29T02:30:00", utcSeconds(2026, 3, 29, 1, 0, 0)},  // Skipped too.
      {"2026-03-29 03:00", utcSeconds(2026, 3, 29, 1, 0, 0)},
      {"2026-03-29 12:00", utcSeconds(2026, 3, 29, 10, 0, 0)},
      {"2026-10-25 01:59:59", utcSeconds(2026, 10, 24, 23, 59, 59)},
      {"2026-10-25 02:30", utcSeconds(2026, 10, 25, 0, 30, 0)},  // Twice: the first.
      {"2026-10-25 03:00", utcSeconds(2026, 10, 25, 2, 0, 0)},
      {"2024-02-29 00:00:00", utcSeconds(2024, 2, 28, 23, 0, 0)},
      {"1970-01-01 01:00", 0},
      {"2262-04-11 23:47:16", utcSeconds(2262, 4, 11, 21, 47, 16)},  // Summer time, near the limit.
  };
  for (const auto& [text, seconds] : cases) {
    EXPECT_EQ(logview::readTimeBound(text, kNow), seconds * kNanos) << text;
  }
  // Beyond what nanoseconds in an int64_t reach, times are held at its limits, still in order.
  for (const auto& [text, instant] : std::vector<std::pair<std::string_view, std::int64_t>>{
           {"0000-01-01", INT64_MIN},
           {"1600-01-01T00:00:00Z", INT64_MIN},
           {"2263-01-01", INT64_MAX},
           {"9999-12-31 23:59:59", INT64_MAX},
           {"9999-12-31T23:59:59.999999999+00:00", INT64_MAX},
       }) {
    EXPECT_EQ(logview::readTimeBound(text, kNow), instant) << text;
  }
  EXPECT_EQ(logview::readTimeBound("2026-03-29 12:00:00.25", kNow),
            utcSeconds(2026, 3, 29, 10, 0, 0) * kNanos + 250'000'000);
}

TEST(RangeTest, TimesOfLinesRelativeTimesAndDays) {
  const testing_support::ScopedTimeZone zone(kBerlin);
  const std::int64_t noon = utcSeconds(2026, 3, 29, 12, 0, 0) * kNanos;
  const std::int64_t next_noon = utcSeconds(2026, 3, 30, 12, 0, 0) * kNanos;
  const std::vector<std::tuple<std::string_view, std::int64_t, std::int64_t>> cases = {
      {"2026-03-29T10:00:00Z", noon, utcSeconds(2026, 3, 29, 10, 0, 0) * kNanos},
      {"2026-03-29T12:00:00+02:00", noon, utcSeconds(2026, 3, 29, 10, 0, 0) * kNanos},
      {"2026-03-29T10:00:00.5-01:30", noon,
       utcSeconds(2026, 3, 29, 11, 30, 0) * kNanos + kNanos / 2},
      {"now", noon, noon},
      {"-10s", noon, noon - 10 * kNanos},
      {"-15m", noon, noon - 900 * kNanos},
      {"-3h", noon, noon - kNanos * 3 * 3600},
      {"-1h30m", noon, noon - 5400 * kNanos},
      {"-2d", noon, noon - kNanos * 2 * 86400},  // 48 hours, whatever the clocks did.
      {"-1w", noon, noon - kNanos * 7 * 86400},
      {"today", noon, utcSeconds(2026, 3, 28, 23, 0, 0) * kNanos},
      {"yesterday", noon, utcSeconds(2026, 3, 27, 23, 0, 0) * kNanos},
      // The day after the change: its midnight is in summer time, the one before is not.
      {"today", next_noon, utcSeconds(2026, 3, 29, 22, 0, 0) * kNanos},
      {"yesterday", next_noon, utcSeconds(2026, 3, 28, 23, 0, 0) * kNanos},
      // Just after midnight in Berlin, still the day before in UTC.
      {"today", utcSeconds(2026, 3, 28, 23, 30, 0) * kNanos,
       utcSeconds(2026, 3, 28, 23, 0, 0) * kNanos},
  };
  for (const auto& [text, now, expected] : cases) {
    EXPECT_EQ(logview::readTimeBound(text, now), expected) << text;
  }
}

TEST(RangeTest, MidnightThatTheClocksSkip) {
  // Summer time from 00:00 on the last Sunday of March: that day's midnight never shows.
  const testing_support::ScopedTimeZone zone("XST3XDT,M3.5.0/0,M10.5.0/0");
  const std::int64_t noon = utcSeconds(2026, 3, 29, 15, 0, 0) * kNanos;
  EXPECT_EQ(logview::readTimeBound("today", noon), utcSeconds(2026, 3, 29, 3, 0, 0) * kNanos);
  EXPECT_EQ(logview::readTimeBound("2026-03-29", noon), utcSeconds(2026, 3, 29, 3, 0, 0) * kNanos);
  EXPECT_EQ(logview::readTimeBound("yesterday", noon), utcSeconds(2026, 3, 28, 3, 0, 0) * kNanos);
}

TEST(RangeTest, TextsThatAreNoTime) {
  const testing_support::ScopedTimeZone zone(kBerlin);
  for (const std::string_view text : {"",
                                      "-",
                                      "-15",
                                      "-15x",
                                      "15m",
                                      "-m",
                                      "-1m5",
                                      "-9000000001s",
                                      "-99999999999999999999s",
                                      "Today",
                                      "NOW",
                                      "2026-02-29",
                                      "2026-13-01",
                                      "2026-03-29 24:00",
                                      "2026-03-29 1:00",
                                      "2026-03-29 10:60",
                                      "2026-03-29 10:00:60",
                                      "2026-03-29 10:00:00.",
                                      "2026-03-29 10:00:0",
                                      "2026-03-29x10:00",
                                      "2026-03-29T10:00:00Zjunk",
                                      "2026-3-29",
                                      "+15m",
                                      "10000-01-01"}) {
    EXPECT_EQ(logview::readTimeBound(text, kNow), std::nullopt) << text;
  }
}

TEST(RangeTest, SinceIsInclusiveUntilIsNot) {
  const logview::TimeRange range{10, 20};
  EXPECT_FALSE(range.contains(9));
  EXPECT_TRUE(range.contains(10));
  EXPECT_TRUE(range.contains(19));
  EXPECT_FALSE(range.contains(20));
  EXPECT_TRUE((logview::TimeRange{std::nullopt, 20}.contains(-5)));
  EXPECT_FALSE(logview::TimeRange{}.bounded());
}

}  // namespace
