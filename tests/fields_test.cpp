// The adders of a log line's members: typed values as JSON numbers and literals, nested objects
// and arrays that stay valid JSON whatever the calls, and errors written as their messages.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/event.h>
#include <hello/logging/fields.h>

#include "logged_line.h"

namespace {

using hello::logging::LogLevel;

struct FieldsTest : testing_support::LoggedLineTest {};

TEST_F(FieldsTest, TypedFieldsAreJsonNumbersAndLiterals) {
  logger.beginEvent(LogLevel::kInfo)
      .addInt("min", INT64_MIN)
      .addInt("neg", -1)
      .addUint("max", UINT64_MAX)
      .addFloat("half", 1.5)
      .addFloat("third", 1.0 / 3)
      .addFloat("big", 1e300)
      .addFloat("tiny", 5e-324)
      .addFloat("negzero", -0.0)
      .addFloat("nan", std::nan(""))
      .addFloat("inf", HUGE_VAL)
      .addFloat("neginf", -HUGE_VAL)
      .addBool("yes", true)
      .addBool("no", false)
      .finish("");
  EXPECT_EQ(sink.lines, std::vector<std::string>{
                            R"({"level":"info","min":-9223372036854775808,"neg":-1,)"
                            R"("max":18446744073709551615,"half":1.5,"third":0.3333333333333333,)"
                            R"("big":1e+300,"tiny":5e-324,"negzero":-0,"nan":"NaN","inf":"+Inf",)"
                            R"("neginf":"-Inf","yes":true,"no":false})"
                            "\n"});
}

TEST_F(FieldsTest, NestedValuesAreAlwaysValidJson) {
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
  EXPECT_EQ(line(), R"({"level":"info","a":{"b":[]},"message":"m"})"
                    "\n");
  // Deeper than the limit: the container is a marker text and what it holds is dropped.
  hello::logging::LogEvent deep = logger.beginEvent(LogLevel::kInfo);
  std::string expected = R"({"level":"info")";
  for (int i = 0; i < hello::logging::kMaxNesting + 3; ++i) {
    deep.beginObject("o").addInt("i", i);
    if (i + 1 < hello::logging::kMaxNesting) {
      expected += std::string(i == 0 ? "," : "") + R"("o":{"i":)" + std::to_string(i) + ",";
    }
  }
  for (int i = 0; i < hello::logging::kMaxNesting + 3; ++i) deep.endObject();
  deep.addText("after", "x").finish("");
  expected += R"x("o":"(nested too deep)")x";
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

class OtherCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "other"; }
  [[nodiscard]] std::string message(int code) const override {
    return "other failure " + std::to_string(code);
  }
};

// Keys checked at compile time are copied as they are, non-ASCII UTF-8 included; a key made at run
// time is escaped like a text, in every adder, and no key is written inside an array.
TEST_F(FieldsTest, RunTimeKeysAreEscapedAndLiteralKeysCopied) {
  using hello::logging::runtimeKey;
  const std::string quoted = "a\"b";
  logger.beginEvent(LogLevel::kInfo)
      .addText("caf\xC3\xA9 \xF0\x9F\x98\x80", "v")
      .addText(runtimeKey(quoted), "v")
      .addInt(runtimeKey("c\x01"), 1)
      .addUint(runtimeKey("\\"), 2)
      .addFloat(runtimeKey("bad\xFF"), 0.5)
      .addBool(runtimeKey("\xE2\x82"), true)
      .addRawJson(runtimeKey("\n"), "[]")
      .addText(runtimeKey("plain"), "v")
      .beginObject(runtimeKey("o\t"))
      .addText(runtimeKey(""), "empty")
      .endObject()
      .beginArray(runtimeKey("arr\""))
      .addText(runtimeKey("dropped\""), "x")
      .addInt("dropped", 3)
      .endArray()
      .addError(std::runtime_error("boom"), runtimeKey("e\r"))
      .finish("");
  EXPECT_EQ(line(),
            "{\"level\":\"info\",\"caf\xC3\xA9 \xF0\x9F\x98\x80\":\"v\",\"a\\\"b\":\"v\","
            "\"c\\u0001\":1,\"\\\\\":2,\"bad\\ufffd\":0.5,\"\\ufffd\\ufffd\":true,"
            "\"\\n\":[],\"plain\":\"v\",\"o\\t\":{\"\":\"empty\"},\"arr\\\"\":[\"x\",3],"
            "\"e\\r\":\"boom\"}\n");
}

// What a literal key may hold: well-formed UTF-8 without a byte a JSON string escapes. The
// compile-time check is this function; tests/bad_key.cpp shows that a failing key stops the build.
TEST(KeyTest, PlainJsonTextIsWellFormedUtf8WithoutEscapes) {
  using hello::logging::internal::isPlainJsonText;
  static_assert(isPlainJsonText(""));
  static_assert(isPlainJsonText("user.id-2 ~"));
  static_assert(isPlainJsonText("\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"));
  static_assert(isPlainJsonText("\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"));
  struct Case {
    const char* name;
    std::string_view text;
  };
  const Case bad[] = {
      {"control", "a\x1F"},
      {"nul", std::string_view("a\0b", 3)},
      {"delete", "\x7F"},
      {"quote", "\""},
      {"backslash", "\\"},
      {"lone continuation", "\x80"},
      {"overlong two bytes", "\xC1\xBF"},
      {"overlong three bytes", "\xE0\x9F\xBF"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
      {"surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"no such lead", "\xF5\x80\x80\x80"},
      {"cut short", "ab\xE2\x82"},
      {"bad continuation", "\xE2\x28\xA1"},
  };
  for (const Case& c : bad) EXPECT_FALSE(isPlainJsonText(c.text)) << c.name;
}

TEST_F(FieldsTest, ErrorsWriteTheirMessage) {
  static const OtherCategory kOther;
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

}  // namespace
