// The JSON reader: strings of every length around the vector widths, in names and values and at
// the end of the input; escapes, DEL, non-ASCII and bad bytes at every position of a vector; the
// names that need quotes; every error with the kind and position it stops at; surrogates, the
// depth limit, and storage reused from a larger document.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <hello/console/json_reader.h>

namespace {

using hello::console::JsonDocument;
using hello::console::JsonError;
using hello::console::JsonKind;
using hello::console::JsonNode;
using hello::console::kNoNode;

// The pieces one after the other.
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out += piece;
  return out;
}

// The members of the root object, in order.
std::vector<const JsonNode*> members(const JsonDocument& doc) {
  std::vector<const JsonNode*> out;
  for (std::uint32_t i = doc.node(0).first_child; i != kNoNode; i = doc.node(i).next) {
    out.push_back(&doc.node(i));
  }
  return out;
}

// Strings of every length up to past two AVX2 vectors, plain ASCII, as a name, as a value in the
// middle of a line, as the last value (whose closing quote is near the end of the input: the
// scan then reads the input's last vector), and alone (an input shorter than one vector).
TEST(JsonReaderTest, ReadsPlainStringsOfEveryLengthWhereverTheyStand) {
  JsonDocument doc;
  for (std::size_t length = 0; length <= 70; ++length) {
    const std::string text(length, 'k');
    const std::string line = cat({R"({")", text, R"(":")", text, R"(","b":")", text, R"("})"});
    ASSERT_FALSE(doc.parse(line)) << length;
    EXPECT_EQ(doc.end(), line.size());
    const std::vector<const JsonNode*> m = members(doc);
    ASSERT_EQ(m.size(), 2U);
    for (const JsonNode* node : m) {
      EXPECT_EQ(node->kind, JsonKind::kString);
      EXPECT_EQ(doc.text(*node), text) << length;
      EXPECT_TRUE(node->text_in_input && node->text_plain && node->name_plain);
      EXPECT_FALSE(node->name_needs_quotes);
    }
    EXPECT_EQ(doc.name(*m[0]), text);
    EXPECT_EQ(doc.name(*m[1]), "b");

    const std::string alone = cat({"\"", text, "\""});
    ASSERT_FALSE(doc.parse(alone)) << length;
    EXPECT_EQ(doc.text(doc.node(0)), text);
    EXPECT_EQ(doc.end(), alone.size());
  }
}

struct InsertCase {
  std::string name;
  std::string inserted;  // Put into the string's text, as written in the input.
  std::string decoded;   // What it reads as.
  bool in_input;         // The text stays a view of the input.
  bool plain;
};

void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class JsonReaderInsertTest : public ::testing::TestWithParam<InsertCase> {};

// Each byte or escape at every position of an 8-byte and a 40-byte text, in a value and in a name,
// with the text last in the input or followed by more.
TEST_P(JsonReaderInsertTest, ReadsItAtEveryPositionOfAVector) {
  const InsertCase& c = GetParam();
  JsonDocument doc;
  // A text of 8 bytes, last in the line, is judged in the input's last vector, shifted.
  for (const std::size_t length : {std::size_t{8}, std::size_t{40}}) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::string written(length, 'v');
      written.insert(at, c.inserted);
      std::string decoded(length, 'v');
      decoded.insert(at, c.decoded);
      for (const std::string& line :
           {cat({R"({"k":")", written, R"("})"}),
            cat({R"({"k":")", written, R"(",")", written, R"(":0,"z":1})"})}) {
        ASSERT_FALSE(doc.parse(line)) << at << " in " << line;
        const std::vector<const JsonNode*> m = members(doc);
        EXPECT_EQ(doc.text(*m[0]), decoded) << at;
        EXPECT_EQ(m[0]->text_in_input, c.in_input) << at;
        EXPECT_EQ(m[0]->text_plain, c.plain) << at;
        if (m.size() == 3) {
          EXPECT_EQ(doc.name(*m[1]), decoded) << at;
          EXPECT_EQ(m[1]->name_in_input, c.in_input) << at;
          EXPECT_EQ(m[1]->name_plain, c.plain) << at;
          EXPECT_EQ(doc.name(*m[2]), "z");
          EXPECT_EQ(doc.text(*m[2]), "1");
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, JsonReaderInsertTest,
    ::testing::Values(
        InsertCase{"LineFeedEscape", "\\n", "\n", false, false},
        InsertCase{"QuoteEscape", "\\\"", "\"", false, false},
        InsertCase{"BackslashEscape", "\\\\", "\\", false, false},
        InsertCase{"UnicodeEscape", "\\u00e9", "\xC3\xA9", false, false},
        InsertCase{"SurrogatePair", "\\ud83d\\ude00", "\xF0\x9F\x98\x80", false, false},
        InsertCase{"LoneHighSurrogate", "\\ud800", "\xEF\xBF\xBD", false, false},
        InsertCase{"LoneLowSurrogate", "\\udc00", "\xEF\xBF\xBD", false, false},
        InsertCase{"HighThenOtherEscape", "\\ud800\\u0041",
                   "\xEF\xBF\xBD"
                   "A",
                   false, false},
        InsertCase{"Delete", "\x7F", "\x7F", true, false},
        InsertCase{"TwoByteCharacter", "\xC3\xA9", "\xC3\xA9", true, false},
        InsertCase{"FourByteCharacter", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true, false},
        InsertCase{"BadByte", "\xFF", "\xEF\xBF\xBD", false, false},
        InsertCase{"CutCharacter", "\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", false, false},
        InsertCase{"Space", " ", " ", true, true}),
    [](const ::testing::TestParamInfo<InsertCase>& param) { return param.param.name; });

// Bytes that are not UTF-8 stay as they are when asked, wherever they stand, the end of the
// input included.
TEST(JsonReaderTest, KeepsBadBytesWhenAsked) {
  JsonDocument doc;
  for (std::size_t at = 0; at <= 33; ++at) {
    std::string written(33, 'v');
    written.insert(at, "\xFF");
    ASSERT_FALSE(doc.parse("{\"k\":\"" + written + "\"}", {.keep_bad_bytes = true}));
    EXPECT_EQ(doc.text(*members(doc)[0]), written) << at;
    ASSERT_FALSE(doc.parse("\"" + written + "\"", {.keep_bad_bytes = true}));
    EXPECT_EQ(doc.text(doc.node(0)), written) << at;
  }
}

struct NameCase {
  std::string written;
  std::string decoded;
  bool needs_quotes;
};

// Whether a name holds a space, a tab, '=' or '"' once decoded: in the first vector, past it, at
// its last byte and the first byte after it, through escapes and past non-ASCII bytes.
TEST(JsonReaderTest, TellsWhichNamesNeedQuotes) {
  const NameCase cases[] = {
      {"ab", "ab", false},
      {"a b", "a b", true},
      {"a=b", "a=b", true},
      {"a\\tb", "a\tb", true},
      {"a\\\"b", "a\"b", true},
      {"a\\u0020b", "a b", true},
      {"a\\u003db", "a=b", true},
      {"a\\nb", "a\nb", false},
      {"\xC3\xA9 a", "\xC3\xA9 a", true},
      {"\xC3\xA9", "\xC3\xA9", false},
      {"a\xFF=", "a\xEF\xBF\xBD=", true},
      {std::string(15, 'x') + " ", std::string(15, 'x') + " ", true},
      {std::string(16, 'x') + "=", std::string(16, 'x') + "=", true},
      {std::string(31, 'x') + " ", std::string(31, 'x') + " ", true},
      {std::string(32, 'x') + " ", std::string(32, 'x') + " ", true},
      {std::string(40, 'x'), std::string(40, 'x'), false},
      {"=" + std::string(40, 'x'), "=" + std::string(40, 'x'), true},
      {"", "", false},
  };
  JsonDocument doc;
  for (const NameCase& c : cases) {
    // Followed by more, and last (a short line read in the input's last vector).
    for (const std::string& line :
         {cat({R"({")", c.written, R"(":1,"z y":2})"}), cat({R"({")", c.written, R"(":1})"})}) {
      ASSERT_FALSE(doc.parse(line)) << line;
      const std::vector<const JsonNode*> m = members(doc);
      EXPECT_EQ(doc.name(*m[0]), c.decoded) << line;
      EXPECT_EQ(m[0]->name_needs_quotes, c.needs_quotes) << line;
      if (m.size() == 2) {
        EXPECT_TRUE(m[1]->name_needs_quotes);
      }
    }
  }
  // Nested members are told too; string values are not judged.
  ASSERT_FALSE(doc.parse(R"({"o":{"a b":"c d"}})"));
  const JsonNode& inner = doc.node(members(doc)[0]->first_child);
  EXPECT_EQ(doc.name(inner), "a b");
  EXPECT_TRUE(inner.name_needs_quotes);
  EXPECT_FALSE(members(doc)[0]->name_needs_quotes);
}

struct ErrorCase {
  std::string name;
  std::string input;
  JsonError error;
  std::size_t position;  // Where reading stopped.
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class JsonReaderErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JsonReaderErrorTest, StopsWithTheErrorWhereItIs) {
  const ErrorCase& c = GetParam();
  JsonDocument doc;
  EXPECT_EQ(doc.parse(c.input), make_error_code(c.error));
  EXPECT_EQ(doc.end(), c.position);
}

// Reading only some members of the root object (the others checked without nodes) stops with the
// same error at the same byte, whether the member is wanted or not.
TEST_P(JsonReaderErrorTest, StopsAlikeReadingOnlySomeMembers) {
  const ErrorCase& c = GetParam();
  const std::vector<std::uint64_t> none(256, 0);
  const std::vector<std::uint64_t> all(256, ~std::uint64_t{0});
  for (const std::vector<std::uint64_t>* shapes : {&none, &all}) {
    JsonDocument doc;
    EXPECT_EQ(doc.parseMembers(c.input, {.shapes = shapes->data()}), make_error_code(c.error))
        << (shapes == &all ? "all wanted" : "none wanted");
    EXPECT_EQ(doc.end(), c.position) << (shapes == &all ? "all wanted" : "none wanted");
  }
}

const std::string kLetters = "abcdefghijklmnopqrstuvwxyz";

INSTANTIATE_TEST_SUITE_P(
    Inputs, JsonReaderErrorTest,
    ::testing::Values(
        ErrorCase{"Empty", "", JsonError::kUnexpectedEnd, 0},
        ErrorCase{"OnlySpace", " ", JsonError::kUnexpectedEnd, 1},
        ErrorCase{"OpenObject", "{", JsonError::kUnexpectedEnd, 1},
        ErrorCase{"CutName", "{\"a", JsonError::kUnexpectedEnd, 3},
        ErrorCase{"NoColon", "{\"a\"", JsonError::kUnexpectedEnd, 4},
        ErrorCase{"NoValue", "{\"a\":", JsonError::kUnexpectedEnd, 5},
        ErrorCase{"CutTrue", "{\"a\":t", JsonError::kUnexpectedEnd, 5},
        ErrorCase{"NotTrue", "{\"a\":tx}", JsonError::kUnexpectedCharacter, 5},
        ErrorCase{"CutNull", "{\"a\":nul", JsonError::kUnexpectedEnd, 5},
        ErrorCase{"CutFalse", "{\"a\":fals", JsonError::kUnexpectedEnd, 5},
        ErrorCase{"NotFalse", "{\"a\":falsy", JsonError::kUnexpectedCharacter, 5},
        ErrorCase{"CutString", "{\"a\":\"x", JsonError::kUnexpectedEnd, 7},
        ErrorCase{"CutEscape", "{\"a\":\"x\\", JsonError::kUnexpectedEnd, 8},
        ErrorCase{"CutUnicodeEscape", "{\"a\":\"\\u12", JsonError::kUnexpectedEnd, 8},
        ErrorCase{"BadHexDigit", "{\"a\":\"\\u12G4\"}", JsonError::kBadEscape, 11},
        ErrorCase{"CutLowSurrogate", "{\"a\":\"\\ud800\\u12", JsonError::kUnexpectedEnd, 14},
        ErrorCase{"UnknownEscape", "{\"a\":\"\\q\"}", JsonError::kBadEscape, 8},
        ErrorCase{"RawControl", "{\"a\":\"x\x01\"}", JsonError::kControlInString, 7},
        ErrorCase{"RawControlPastAVector", "{\"" + kLetters + "\x1F\"", JsonError::kControlInString,
                  28},
        ErrorCase{"LeadingZero", "{\"a\":01}", JsonError::kUnexpectedCharacter, 6},
        ErrorCase{"MinusAlone", "{\"a\":-}", JsonError::kBadNumber, 6},
        ErrorCase{"CutMinus", "{\"a\":-", JsonError::kUnexpectedEnd, 6},
        ErrorCase{"NoFraction", "{\"a\":1.}", JsonError::kBadNumber, 7},
        ErrorCase{"CutFraction", "{\"a\":1.", JsonError::kUnexpectedEnd, 7},
        ErrorCase{"NoExponent", "{\"a\":1e}", JsonError::kBadNumber, 7},
        ErrorCase{"CutExponent", "{\"a\":1e+", JsonError::kUnexpectedEnd, 8},
        ErrorCase{"CutAfterNumber", "{\"a\":1", JsonError::kUnexpectedEnd, 6},
        ErrorCase{"CutAfterString", "{\"a\":\"b\"", JsonError::kUnexpectedEnd, 8},
        ErrorCase{"TrailingComma", "{\"a\":1,}", JsonError::kUnexpectedCharacter, 7},
        ErrorCase{"MissingColon", "{\"a\" 1}", JsonError::kUnexpectedCharacter, 5},
        ErrorCase{"NumberName", "{1:2}", JsonError::kUnexpectedCharacter, 1},
        ErrorCase{"MissingComma", "[1 2]", JsonError::kUnexpectedCharacter, 3},
        ErrorCase{"ArrayTrailingComma", "[1,]", JsonError::kUnexpectedCharacter, 3},
        ErrorCase{"OpenArray", "[", JsonError::kUnexpectedEnd, 1},
        ErrorCase{"NestedNoValue", "{\"a\":[1,{\"b\":}]}", JsonError::kUnexpectedCharacter, 13},
        ErrorCase{"NotJson", "x", JsonError::kUnexpectedCharacter, 0},
        ErrorCase{"BadByteAtTheEnd", "{\"a\":\"x\xFF", JsonError::kUnexpectedEnd, 8},
        ErrorCase{"CutCharacterAtTheEnd", "\"\xC3", JsonError::kUnexpectedEnd, 2},
        ErrorCase{"BadByteAtTheEndPastAVector", "\"" + kLetters + "\xFF", JsonError::kUnexpectedEnd,
                  28},
        ErrorCase{"CutNamePastAVector", "{\"" + kLetters, JsonError::kUnexpectedEnd, 28},
        ErrorCase{"TooDeep", std::string(65, '[') + std::string(65, ']'), JsonError::kTooDeep, 64},
        ErrorCase{"TooDeepInAMember", "{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}",
                  JsonError::kTooDeep, 68},
        ErrorCase{"BadEscapeInANestedName", "{\"a\":{\"b\\x\":1}}", JsonError::kBadEscape, 10},
        ErrorCase{"ControlInANestedString", "{\"a\":[\"b\tc\"]}", JsonError::kControlInString, 8},
        ErrorCase{"RawControlInAValuePastAVector", "{\"a\":\"" + kLetters + "\x1F\"}",
                  JsonError::kControlInString, 32},
        ErrorCase{"CutInANestedString", "{\"a\":[\"" + kLetters, JsonError::kUnexpectedEnd, 33}),
    [](const ::testing::TestParamInfo<ErrorCase>& param) { return param.param.name; });

// A raw control is an error where it stands, at every position of a value or a name, first in
// its vector or after DEL and non-ASCII bytes.
TEST(JsonReaderTest, StopsAtARawControlWhereverItStands) {
  JsonDocument doc;
  for (const char control : {'\x00', '\x01', '\x09', '\x1F'}) {
    for (const std::string_view before : {"", "\x7F", "\xC3\xA9"}) {
      for (std::size_t at = 0; at <= 40; ++at) {
        std::string text(40, 'v');
        text.insert(at, 1, control);
        text.insert(0, before);
        for (const std::string& prefix : {std::string(R"({"k":")"), std::string(R"({")")}) {
          const std::string line = cat({prefix, text, R"(":1})"});
          EXPECT_EQ(doc.parse(line), make_error_code(JsonError::kControlInString)) << line;
          EXPECT_EQ(doc.end(), prefix.size() + before.size() + at) << line;
        }
      }
    }
  }
}

// A string cut at the end of the input, at every length: the end is unexpected, and reading stops
// there, whether the input is shorter than a vector or longer.
TEST(JsonReaderTest, StringCutAtTheEndOfTheInput) {
  JsonDocument doc;
  for (std::size_t length = 0; length <= 70; ++length) {
    for (const std::string& line :
         {cat({R"({"k":")", std::string(length, 'v')}), cat({R"({")", std::string(length, 'v')}),
          cat({std::string(40, ' '), R"({"k":")", std::string(length, 'v')})}) {
      EXPECT_EQ(doc.parse(line), make_error_code(JsonError::kUnexpectedEnd)) << line;
      EXPECT_EQ(doc.end(), line.size()) << line;
    }
  }
}

TEST(JsonReaderTest, NestsAtMostTheDepthLimit) {
  JsonDocument doc;
  const int depth = JsonDocument::kMaxDepth;
  std::string line;
  for (int i = 0; i < depth - 1; ++i) line += "{\"a\":";
  line += "[1]" + std::string(depth - 1, '}');
  ASSERT_FALSE(doc.parse(line));
  EXPECT_EQ(doc.end(), line.size());
  const JsonNode* at = &doc.node(0);
  for (int i = 0; i < depth - 1; ++i) at = &doc.node(at->first_child);
  EXPECT_EQ(at->kind, JsonKind::kArray);
  EXPECT_EQ(doc.text(doc.node(at->first_child)), "1");
}

// Numbers keep their text; true, false and null their kind; each member its own node.
TEST(JsonReaderTest, ReadsEveryKindOfScalar) {
  JsonDocument doc;
  ASSERT_FALSE(doc.parse(
      R"({"a":-0,"b":1.5e10,"c":-12.25E-3,"d":0.0,"e":true,"f":false,"g":null,"h":[],"i":{}} x)"));
  EXPECT_EQ(doc.end(), 83U);  // Just after the root object; what follows is not read.
  const std::vector<const JsonNode*> m = members(doc);
  ASSERT_EQ(m.size(), 9U);
  const std::pair<JsonKind, std::string_view> expected[] = {
      {JsonKind::kNumber, "-0"},  {JsonKind::kNumber, "1.5e10"}, {JsonKind::kNumber, "-12.25E-3"},
      {JsonKind::kNumber, "0.0"}, {JsonKind::kTrue, ""},         {JsonKind::kFalse, ""},
      {JsonKind::kNull, ""},      {JsonKind::kArray, ""},        {JsonKind::kObject, ""}};
  for (std::size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(m[i]->kind, expected[i].first) << i;
    EXPECT_EQ(doc.text(*m[i]), expected[i].second) << i;
    EXPECT_EQ(doc.name(*m[i]), std::string(1, static_cast<char>('a' + i)));
  }
  EXPECT_EQ(m[7]->first_child, kNoNode);
  EXPECT_EQ(m[8]->first_child, kNoNode);
}

// White space wherever the grammar allows it.
TEST(JsonReaderTest, SkipsWhiteSpaceBetweenTokens) {
  JsonDocument doc;
  ASSERT_FALSE(doc.parse(" \t\r\n{ \"a\" :\t\"b\" ,\n\"c\" : [ 1 , 2 ] , \"d\":{ } } "));
  const std::vector<const JsonNode*> m = members(doc);
  ASSERT_EQ(m.size(), 3U);
  EXPECT_EQ(doc.text(*m[0]), "b");
  EXPECT_EQ(doc.text(doc.node(doc.node(m[1]->first_child).next)), "2");
  EXPECT_EQ(doc.name(*m[2]), "d");
}

// More members than the storage first holds, then a small document read into the same storage:
// nothing of the first shows in the second.
TEST(JsonReaderTest, GrowsItsStorageAndReusesIt) {
  JsonDocument doc;
  std::string line = "{";
  for (int i = 0; i < 1000; ++i) {
    line += (i == 0 ? "\"m" : ",\"m") + std::to_string(i) + "\":[" + std::to_string(i) + "]";
  }
  line += "}";
  ASSERT_FALSE(doc.parse(line));
  std::vector<const JsonNode*> m = members(doc);
  ASSERT_EQ(m.size(), 1000U);
  EXPECT_EQ(doc.name(*m[999]), "m999");
  EXPECT_EQ(doc.text(doc.node(m[999]->first_child)), "999");

  ASSERT_FALSE(doc.parse(R"({"a":"b"})"));
  m = members(doc);
  ASSERT_EQ(m.size(), 1U);
  EXPECT_EQ(m[0]->next, kNoNode);
  EXPECT_EQ(m[0]->first_child, kNoNode);
  EXPECT_FALSE(m[0]->name_needs_quotes);
  EXPECT_EQ(doc.text(*m[0]), "b");
}

}  // namespace
