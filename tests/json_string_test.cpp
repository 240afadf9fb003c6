// The JSON string form of a text, as every key and text value of a log line is written: escapes,
// and each byte of ill-formed UTF-8 replaced on its own, byte for byte.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hello/text/detail/json_string.h>

namespace {

// One row of the table: `text` goes into the encoder, and `json` is what must come out. `name`
// becomes the end of the gtest test name, so it has to be unique and hold just letters, digits or
// underscores.
struct EncodeCase {
  std::string name;
  // May hold a NUL, but then needs an explicit length, as in OtherControlsAsU; a bare literal
  // would end at the first one.
  std::string text;
  std::string json;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<EncodeCase> kEncodeCases = {
    {"Empty", "", R"("")"},
    {"Plain", "hello world", R"("hello world")"},
    {"HtmlCharactersUnchanged", "</a>&b", R"("</a>&b")"},
    {"QuoteAndBackslash", R"(say "a\b")", R"("say \"a\\b\"")"},
    {"ShortEscapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
    {"OtherControlsAsU", std::string("\x00\x01\x0B\x1B\x1F", 5),
     R"("\u0000\u0001\u000b\u001b\u001f")"},
    {"Delete", "\x7F", R"("\u007f")"},
    {"TwoByteLetter", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
    {"ThreeAndFourByte", "\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\""},
    {"LineSeparatorsRaw", "\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
    {"ReplacementCharacterRaw", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
    {"LoneFF", "\xFF", R"("\ufffd")"},
    {"StrayContinuation",
     "a\x80"
     "b",
     R"("a\ufffdb")"},
    {"LeadC0AndC1", "\xC0\xAF\xC1\xBF", R"("\ufffd\ufffd\ufffd\ufffd")"},
    {"LeadF5", "\xF5\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
    {"EndsWithLeadByte", "ab\xC3", R"("ab\ufffd")"},
    {"TruncatedThreeByte", "\xE2\x82", R"("\ufffd\ufffd")"},
    {"TruncatedThenLetter",
     "\xE2"
     "A",
     R"("\ufffdA")"},
    {"OverlongThreeByte", "\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},
    {"Surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
    {"AboveMaximum", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
    {"OverlongFourByte", "\xF0\x8F\xBF\xBF", R"("\ufffd\ufffd\ufffd\ufffd")"},
    {"HighestCharacter", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
    {"EscapesAcrossVectorBoundary", "0123456789abcde\"0123456789abcdef\\\xC3\xA9\n",
     "\"0123456789abcde\\\"0123456789abcdef\\\\\xC3\xA9\\n\""},
    {"SequenceAcrossVectorBoundary", "0123456789abcde\xC3\xA9xyz",
     "\"0123456789abcde\xC3\xA9xyz\""},
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, GivesExactJson) {
  const EncodeCase& c = GetParam();
  hello::text::detail::LineBuffer out;
  // Text already in the buffer shows that the encoder appends: overwriting or clearing it would
  // fail the comparison below.
  out.append("prefix:");
  hello::text::detail::appendJsonString(out, c.text);
  EXPECT_EQ(out.view(), "prefix:" + c.json);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodeTest, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& p) { return p.param.name; });

}  // namespace
