/*
 * Checks what renderLine writes for one log line, from a table of inputs and exact expected
 * outputs. Each ViewCase becomes its own test, which renders the line into a string that already
 * holds text and compares the whole result. JSON objects come out as console text, other input
 * passes through, and control characters from either appear as visible escapes.
 */
#include "logview/view.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct ViewCase {
  std::string name;
  bool color;
  std::string line;
  // The complete output including the final newline, which `line` lacks: an empty line gives "\n".
  std::string shown;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// default dump of the value.
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ViewCase> kViewCases = {
    {"JsonLineRendered", false,
     R"({"level":"info","time":"2019-10-21T14:03:07Z","message":"hi","n":1})",
     "2:03PM INF hi n=1\n"},
    {"ColourAsTheRendererWritesIt", true, R"({"level":"info","time":"x","message":"hi"})",
     "\x1b[90mx\x1b[0m \x1b[32mINF\x1b[0m hi\n"},
    {"PlainTextPassesThrough", false, "panic: something broke", "panic: something broke\n"},
    {"EmptyLinePassesThrough", false, "", "\n"},
    {"TextValueLinePassesThrough", false, R"("just a string")", "\"just a string\"\n"},
    {"TabsAndUnicodeKept", false, "a\tb caf\xC3\xA9 \xE2\x82\xAC",
     "a\tb caf\xC3\xA9 \xE2\x82\xAC\n"},
    // No raw control byte of the input reaches the terminal.
    {"EscapeInMessage", false, R"({"level":"info","time":"x","message":"a\u001b[2Jb\r\n"})",
     "x INF a\\x1b[2Jb\\r\\n\n"},
    {"ControlsInFieldName", false, R"({"level":"info","time":"x","k\u0007\u007f":"v"})",
     "x INF  k\\a\\u007f=v\n"},
    {"C1InCaller", false, R"({"level":"info","time":"x","caller":"/a\u009bb"})",
     "x INF a\\u009bb > \n"},
    {"ControlsInUnparsedTime", false, R"({"level":"info","time":"\u001b]0;title\u0007"})",
     "\\x1b]0;title\\a INF \n"},
    {"ControlsInFieldValueQuoted", false, R"({"level":"info","time":"x","k":"\u001b\u0085"})",
     "x INF  k=\"\\x1b\\u0085\"\n"},
    {"C1InNestedValueEscaped", false, R"({"level":"info","time":"x","o":{"\u0085":"\u009b"}})",
     "x INF  o={\"\\u0085\":\"\\u009b\"}\n"},
    {"RawDeleteAndC1InStrings", false,
     "{\"level\":\"info\",\"time\":\"x\",\"message\":\"a\x7f\xc2\x9b"
     "b\",\"k\x7f\":1}",
     "x INF a\\u007f\\u009bb k\\u007f=1\n"},
    {"ControlsInPassThroughLine", false, "plain \x1b[31mred\x07 \x7f \xC2\x9B \xFF \r",
     "plain \\x1b[31mred\\a \\u007f \\u009b \\xff \\r\n"},
};

class ViewTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ViewTest, ShowsLineSafely) {
  const ViewCase& c = GetParam();
  // The prefix shows that renderLine appends: overwriting or clearing `out` would lose "before|".
  std::string out = "before|";
  logview::renderLine(c.line, c.color, out);
  EXPECT_EQ(out, "before|" + c.shown);
}

// GoogleTest builds test names from `name`, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ViewTest, ::testing::ValuesIn(kViewCases),
                         [](const auto& p) { return p.param.name; });

}  // namespace
