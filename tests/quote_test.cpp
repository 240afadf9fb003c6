/*
 * Checks the quoted form of texts byte for byte: each row of a table becomes its own test, which
 * passes the raw bytes to the quoting function and compares the result, surrounding quotes
 * included. The rows cover text kept as it is, control and invisible characters written as
 * escapes, and bytes that are not well-formed UTF-8, escaped one by one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hello/text/quote.h>

namespace {

struct QuoteCase {
  std::string name;
  std::string text;
  std::string quoted;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

// OtherControlsAsHex passes its length of 4, since a constructor from a C string would stop at the
// leading zero byte. Literals are split after \xFF and \xE2 because a hex escape takes every hex
// digit that follows: \xFFb would be one escape.
const std::vector<QuoteCase> kQuoteCases = {
    {"Empty", "", R"("")"},
    {"PlainAscii", "abc xyz", R"("abc xyz")"},
    {"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
    {"AccentedLetterStays", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
    {"CombiningMarkStays", "e\xCC\x81", "\"e\xCC\x81\""},
    {"EmojiStays", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    {"ReplacementCharacterStays", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
    {"ShortEscapes", "\a\b\t\n\v\f\r", R"("\a\b\t\n\v\f\r")"},
    {"OtherControlsAsHex", std::string("\x00\x01\x1B\x1F", 4), R"("\x00\x01\x1b\x1f")"},
    {"DeleteAsU", "\x7F", R"("\u007f")"},
    {"NextLineAsU", "\xC2\x85", R"("\u0085")"},
    {"NoBreakSpaceAsU", "\xC2\xA0", R"("\u00a0")"},
    {"LineSeparatorAsU", "\xE2\x80\xA8", R"("\u2028")"},
    {"ZeroWidthSpaceAsU", "\xE2\x80\x8B", R"("\u200b")"},
    {"TagCharacterAsBigU", "\xF3\xA0\x80\x81", R"("\U000e0001")"},
    {"UnassignedAboveBmpAsBigU", "\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},
    {"StrayByteAsHex",
     "a\xFF"
     "b",
     R"("a\xffb")"},
    {"TruncatedSequenceEachByte", "\xE2\x82", R"("\xe2\x82")"},
    {"OverlongEachByte", "\xC0\x80", R"("\xc0\x80")"},
    {"SurrogateEachByte", "\xED\xA0\x80", R"("\xed\xa0\x80")"},
    {"AboveMaximumEachByte", "\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
    {"BadLeadThenLetter",
     "\xE2"
     "A",
     R"("\xe2A")"},
};

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, GivesExactQuotedForm) {
  const QuoteCase& c = GetParam();
  EXPECT_EQ(hello::text::quoted(c.text), c.quoted);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuoteTest, ::testing::ValuesIn(kQuoteCases),
                         [](const auto& p) { return p.param.name; });

}  // namespace
