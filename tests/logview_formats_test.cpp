// The line formats logview reads besides JSON lines: logfmt pairs, read as the JSON object they
// stand for, and container runtimes' wrapper lines, read out and joined where they were split.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hello/console/read.h>

#include "logview/logfmt.h"
#include "logview/wrapped.h"

namespace {

struct LogfmtCase {
  std::string line;
  std::optional<std::string> json;  // Nothing: not a logfmt line.
};

TEST(LogfmtTest, ReadsPairsAsTheJsonObjectTheyStandFor) {
  const std::vector<LogfmtCase> cases = {
      {"level=info msg=hi", R"({"level":"info","msg":"hi"})"},
      // Quoted values, with the escapes; a quoted number stays a text.
      {R"(msg="say \"hi\" \\ \/ a\tb\nc" n="5")", R"({"msg":"say \"hi\" \\ \/ a\tb\nc","n":"5"})"},
      {R"(msg="\u00e9\b\f\r" lvl=warn)", R"({"msg":"\u00e9\b\f\r","lvl":"warn"})"},
      // Bare values that are all a JSON number become numbers; the others texts.
      {"ts=1.5e3 a=-0 b=012 c=1. d=0.25 e=1E+2 f=- g=0x10",
       R"({"ts":1.5e3,"a":-0,"b":"012","c":"1.","d":0.25,"e":1E+2,"f":"-","g":"0x10"})"},
      // Empty values, '=' inside a bare value, runs of spaces and tabs, white space at the end.
      {"time= msg=\"\" url=/a?b=c  \t severity=x \t\r",
       R"({"time":"","msg":"","url":"/a?b=c","severity":"x"})"},
      // Controls become \u escapes; other bytes, UTF-8 or not, are kept for the renderer.
      {"message=a\x1b[2J levelname=\xC3\xA9\xFF",
       "{\"message\":\"a\\u001b[2J\",\"levelname\":\"\xC3\xA9\xFF\"}"},
      {"msg=\"tab\there\" k\\=1", R"({"msg":"tab\u0009here","k\\":1})"},
      {"timestamp=x", R"({"timestamp":"x"})"},
      // Not logfmt: no key of a part, a word without '=', something after a closing quote, no
      // closing quote, an unknown or short escape, no key, a quote in a bare value, a line that
      // starts with white space or '{', nothing at all.
      {"a=1 b=2", std::nullopt},
      {"msg=hello world", std::nullopt},
      {"msg=hi \"", std::nullopt},
      {R"(msg="hi"x)", std::nullopt},
      {R"(msg="hi)", std::nullopt},
      {R"(msg="a\x" )", std::nullopt},
      {R"(msg="\u12" )", std::nullopt},
      {R"(msg="end\)", std::nullopt},
      {"=x msg=y", std::nullopt},
      {"msg=a\"b", std::nullopt},
      {" msg=x", std::nullopt},
      {"{msg=x}", std::nullopt},
      {"", std::nullopt},
      {"Level=info Msg=x", std::nullopt},  // The keys are matched exactly.
  };
  std::string json = "left over";
  for (const LogfmtCase& c : cases) {
    const bool read = logview::logfmtToJson(c.line, json);
    EXPECT_EQ(read, c.json.has_value()) << c.line;
    if (read && c.json) {
      EXPECT_EQ(json, *c.json) << c.line;
    }
  }
}

struct WrappedCase {
  std::string line;
  std::optional<logview::WrappedLine> read;
};

TEST(WrappedTest, RecognisesExactlyTheTwoForms) {
  const std::string time = "2026-12-21T16:53:02.945123456Z";
  const auto json = [&](const std::string& members) { return "{" + members + "}"; };
  const std::vector<WrappedCase> cases = {
      {json(R"("log":"inner\n","stream":"stdout","time":")" + time + "\""),
       logview::WrappedLine{.slot = 0, .partial = false, .time = time, .text = "inner"}},
      // Any order, an attrs object, escapes in the inner line; no final line feed: a piece.
      {json(R"("time":")" + time + R"(","attrs":{"tag":"x"},"stream":"stderr","log":"a\"b\u001b")"),
       logview::WrappedLine{.slot = 1, .partial = true, .time = time, .text = "a\"b\x1b"}},
      {json(R"("log":"\n","stream":"stdout","time":"2026-12-21T16:53:02Z")") + " \r",
       logview::WrappedLine{.slot = 0, .partial = false, .time = "2026-12-21T16:53:02Z"}},
      {time + " stdout F {\"a\":1}",
       logview::WrappedLine{.slot = 2, .partial = false, .time = time, .text = "{\"a\":1}"}},
      {time + " stderr P  two spaces",
       logview::WrappedLine{.slot = 3, .partial = true, .time = time, .text = " two spaces"}},
      {time + " stdout F", logview::WrappedLine{.slot = 2, .partial = false, .time = time}},
      {time + " stdout F ", logview::WrappedLine{.slot = 2, .partial = false, .time = time}},
      {"{ \t" + json(R"("stream":"stdout","log":"x\n","time":")" + time + "\"").substr(1),
       logview::WrappedLine{.slot = 0, .partial = false, .time = time, .text = "x"}},
      // Not wrappers: a first name written with an escape, another member, a member twice, one
      // missing, attrs not an object, log not a text, another stream, a time that is none, anything
      // after the object.
      {json(R"("\u006cog":"x\n","stream":"stdout","time":")" + time + "\""), std::nullopt},
      {json(R"("log":"x\n","stream":"stdout","time":")" + time + R"(","level":"info")"),
       std::nullopt},
      {json(R"("log":"x\n","log":"y\n","stream":"stdout","time":")" + time + "\""), std::nullopt},
      {json(R"("log":"x\n","stream":"stdout")"), std::nullopt},
      {json(R"("log":"x\n","stream":"stdout","time":")" + time + R"(","attrs":[])"), std::nullopt},
      {json(R"("log":1,"stream":"stdout","time":")" + time + "\""), std::nullopt},
      {json(R"("log":"x\n","stream":"stdin","time":")" + time + "\""), std::nullopt},
      {json(R"("log":"x\n","stream":"stdout","time":"yesterday")"), std::nullopt},
      {json(R"("log":"x\n","stream":"stdout","time":")" + time + "\"") + "x", std::nullopt},
      // The node's form: a stream, a tag and a time as written, and one space after the tag.
      {time + " stdin F x", std::nullopt},
      {time + " stdout X x", std::nullopt},
      {time + " stdout Fx", std::nullopt},
      {time + "  stdout F x", std::nullopt},
      {"2026-12-21 stdout F x", std::nullopt},
      {"12 monkeys", std::nullopt},
      {"plain text", std::nullopt},
  };
  for (const WrappedCase& c : cases) {
    const std::optional<logview::WrappedLine> read = logview::readWrapped(c.line);
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.line;
    if (!read) continue;
    EXPECT_EQ(read->slot, c.read->slot) << c.line;
    EXPECT_EQ(read->partial, c.read->partial) << c.line;
    EXPECT_EQ(read->time, c.read->time) << c.line;
    EXPECT_EQ(read->text, c.read->text) << c.line;
  }
}

// Wrapper times are read to be recognised; the years whose nanoseconds since the epoch do not fit
// are held at the ends of the range rather than overflowing.
TEST(WrappedTest, TimesOfAnyYearAreRead) {
  EXPECT_EQ(hello::console::readTimeText("9999-12-31T23:59:59.999Z"), INT64_MAX);
  EXPECT_EQ(hello::console::readTimeText("2262-04-11T23:47:16Z"), INT64_MAX);
  EXPECT_EQ(hello::console::readTimeText("2262-04-11T23:47:15Z"),
            std::int64_t{9223372035} * 1'000'000'000);
  EXPECT_EQ(hello::console::readTimeText("0000-01-01T00:00:00Z"), INT64_MIN);
  EXPECT_TRUE(logview::readWrapped("5026-12-21T16:53:02.9Z stdout F x"));
}

// Records what a joiner hands on, one text per event.
class Recorded final : public logview::JoinedLines {
 public:
  void wholeLine(std::string_view text, std::string_view time, std::string_view raw) override {
    events.push_back("whole " + std::string(text) + " @" + std::string(time) + " [" +
                     std::string(raw) + "]");
  }
  void longPiece(std::size_t slot, std::string_view text, std::string_view raw, bool first,
                 bool last) override {
    events.push_back("long" + std::to_string(slot) + (first ? " first" : "") +
                     (last ? " last" : "") + " " + std::string(text) + " [" + std::string(raw) +
                     "]");
  }
  std::vector<std::string> events;
};

struct JoinCase {
  std::string name;
  std::size_t max_line;
  bool keep_raw;
  std::vector<std::string> lines;
  std::vector<std::string> events;  // After the last line and then after the end of the input.
};

TEST(JoinerTest, JoinsPiecesOfEachStreamWithinTheLimit) {
  const std::string t1 = "2026-12-21T16:53:01Z";
  const std::string t2 = "2026-12-21T16:53:02Z";
  const auto piece = [](const std::string& time, const std::string& stream,
                        const std::string& log) {
    return R"({"log":")" + log + R"(","stream":")" + stream + R"(","time":")" + time + "\"}";
  };
  const std::string a = piece(t1, "stdout", "ab");
  const std::string b = piece(t2, "stderr", "x\\n");
  const std::string d = piece(t2, "stdout", "cd\\n");
  const std::vector<JoinCase> cases = {
      {"interleaved streams, the first piece's time",
       200,
       true,
       {a, b, d},
       {"whole x @" + t2 + " [" + b + "]", "whole abcd @" + t1 + " [" + a + "\n" + d + "]", "end"}},
      {"the node's form",
       100,
       false,
       {t1 + " stdout P ab", t1 + " stderr F x", t2 + " stdout F cd"},
       {"whole x @" + t1 + " [" + t1 + " stderr F x]", "whole abcd @" + t1 + " []", "end"}},
      {"pieces held at the end show in the order they began",
       100,
       false,
       {t2 + " stderr P late", a, t1 + " stderr P r"},
       {"end", "whole later @" + t2 + " []", "whole ab @" + t1 + " []"}},
      // The wrapper lines held are dropped when they are not kept; the one at hand comes along.
      {"over the limit, passing through",
       3,
       false,
       {a, piece(t1, "stdout", "cd"), d},
       {"long0 first ab []", "long0 cd [" + piece(t1, "stdout", "cd") + "]",
        "long0 last cd [" + d + "]", "end"}},
      {"over the limit at the end of the input",
       1,
       true,
       {a},
       {"long0 first ab [" + a + "]", "end", "long0 last  []"}},
      {"the wrapper lines count when they are kept",
       60,
       true,
       {a, piece(t1, "stdout", "")},
       {"long0 first ab [" + a + "]", "long0  [" + piece(t1, "stdout", "") + "]", "end",
        "long0 last  []"}},
  };
  for (const JoinCase& c : cases) {
    logview::Joiner joiner(c.max_line, c.keep_raw);
    Recorded to;
    for (const std::string& line : c.lines) {
      const std::optional<logview::WrappedLine> read = logview::readWrapped(line);
      ASSERT_TRUE(read) << line;
      joiner.take(*read, line, to);
    }
    to.events.emplace_back("end");
    joiner.finish(to);
    EXPECT_EQ(to.events, c.events) << c.name;
    EXPECT_FALSE(joiner.holdingAny()) << c.name;
    EXPECT_EQ(joiner.heldBytes(), 0U) << c.name;
  }
}

}  // namespace
