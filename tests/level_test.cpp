// Level names read back: in any letter case, and given as C strings, as getenv and argv give them,
// where a null pointer (an unset variable) reads as no level, the way an unknown name does, and
// never as a crash.
#include <stdlib.h>

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include <hello/logging/event.h>

namespace {

using hello::logging::LogLevel;
using hello::logging::parseLevel;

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
  for (const std::string_view bad : {"", "warnings", "inf", "trace", "debug ", "DEBUG\n"}) {
    EXPECT_EQ(parseLevel(bad), std::nullopt) << bad;
  }
}

TEST(LevelNameTest, CStringsReadAsTheirNames) {
  struct Case {
    const char* name;
    std::optional<LogLevel> level;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},           {"", std::nullopt},           {"trace", std::nullopt},
      {"warn", LogLevel::kWarn},         {"WARNING", LogLevel::kWarn}, {"Error", LogLevel::kError},
      {"disabled", LogLevel::kDisabled},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseLevel(c.name), c.level) << (c.name == nullptr ? "(null)" : c.name);
  }
}

TEST(LevelNameTest, UnsetVariableGivesTheFallback) {
  ASSERT_EQ(unsetenv("HELLO_TEST_LEVEL_UNSET"), 0);
  EXPECT_EQ(parseLevel(getenv("HELLO_TEST_LEVEL_UNSET")).value_or(LogLevel::kInfo),
            LogLevel::kInfo);
  ASSERT_EQ(setenv("HELLO_TEST_LEVEL_UNSET", "debug", 1), 0);
  EXPECT_EQ(parseLevel(getenv("HELLO_TEST_LEVEL_UNSET")).value_or(LogLevel::kInfo),
            LogLevel::kDebug);
  ASSERT_EQ(unsetenv("HELLO_TEST_LEVEL_UNSET"), 0);
}

}  // namespace
