// Level names read back from the one table of them: the logger's own exactly, an option's in any
// letter case and given as C strings, as getenv and argv give them, where a null pointer (an unset
// variable) reads as no level, the way an unknown name does, and never as a crash; every logger's
// vocabulary in any letter case.
#include <stdlib.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/event.h>

namespace {

using hello::logging::LevelNames;
using hello::logging::LogLevel;
using hello::logging::parseLevel;
using hello::logging::Severity;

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

// The level vocabulary of every logger, which readLine reads for other loggers and logview's
// -level reads too.
TEST(LevelNamedTest, EveryLoggersNamesInAnyCase) {
  const std::vector<std::pair<std::string_view, Severity>> names = {
      {"trace", Severity::kTrace},
      {"TRACE", Severity::kTrace},
      {"debug", Severity::kDebug},
      {"Debug", Severity::kDebug},
      {"info", Severity::kInfo},
      {"INFORMATION", Severity::kInfo},
      {"notice", Severity::kInfo},
      {"warn", Severity::kWarn},
      {"WARNING", Severity::kWarn},
      {"error", Severity::kError},
      {"ERR", Severity::kError},
      {"fatal", Severity::kFatal},
      {"critical", Severity::kFatal},
      {"Crit", Severity::kFatal},
      {"alert", Severity::kFatal},
      {"emerg", Severity::kFatal},
      {"EMERGENCY", Severity::kFatal},
      {"panic", Severity::kPanic},
      // Other scales' names, each as the nearest of ours.
      {"SILLY", Severity::kTrace},
      {"NOTSET", Severity::kTrace},
      {"ALL", Severity::kTrace},
      {"verbose", Severity::kDebug},
      {"http", Severity::kDebug},
      {"SUCCESS", Severity::kInfo},
      {"log", Severity::kInfo},
      {"fail", Severity::kInfo},
      {"box", Severity::kInfo},
      {"MARK", Severity::kFatal},
      {"OFF", Severity::kFatal},
      {"UNKNOWN", Severity::kFatal},
      {"ANY", Severity::kFatal},
      {"silent", Severity::kFatal},
      {"", Severity::kNone},
      {"inf", Severity::kNone},
      {"informational", Severity::kNone},
      {"warnings", Severity::kNone},
      {"debug ", Severity::kNone},
      {"disabled", Severity::kNone},
      {"\xc4\xb0nfo", Severity::kNone},
      {"30", Severity::kNone},
  };
  for (const auto& [name, level] : names) {
    EXPECT_EQ(hello::logging::readLevelName(name, LevelNames::kAnyLogger), level) << name;
  }
}

// The logger's own names are read exactly as it writes them (the console form of its own lines
// matches them letter for letter), and every row of the table is found by its own reading.
TEST(LevelNamedTest, OwnNamesExactlyAndEveryRowByItsReading) {
  const std::vector<std::pair<std::string_view, Severity>> own = {
      {"debug", Severity::kDebug},  {"info", Severity::kInfo},
      {"warn", Severity::kWarn},    {"error", Severity::kError},
      {"fatal", Severity::kFatal},  {"panic", Severity::kPanic},
      {"INFO", Severity::kNone},    {"Warn", Severity::kNone},
      {"warning", Severity::kNone}, {"trace", Severity::kNone},
      {"infos", Severity::kNone},   {"inf", Severity::kNone},
      {"", Severity::kNone},        {"dbg", Severity::kNone},
      {"debu", Severity::kNone},    {std::string_view("info\0", 5), Severity::kNone},
      {"panics", Severity::kNone},
  };
  for (const auto& [name, level] : own) {
    EXPECT_EQ(hello::logging::readLevelName(name, LevelNames::kOwn), level) << name;
  }
  for (const hello::logging::detail::LevelName& row : hello::logging::kLevelNames) {
    for (const LevelNames names : {LevelNames::kOwn, LevelNames::kOption, LevelNames::kAnyLogger}) {
      if ((row.names & static_cast<std::uint8_t>(names)) == 0) continue;
      if (names == LevelNames::kOption) {
        EXPECT_EQ(hello::logging::parseLevel(row.name), row.level) << row.name;
      } else {
        EXPECT_EQ(hello::logging::readLevelName(row.name, names), row.severity) << row.name;
      }
    }
  }
  for (int i = 0; i <= static_cast<int>(LogLevel::kPanic); ++i) {
    const auto level = static_cast<LogLevel>(i);
    EXPECT_EQ(hello::logging::readLevelName(hello::logging::levelName(level), LevelNames::kOwn),
              hello::logging::severityOf(level));
  }
  EXPECT_EQ(hello::logging::levelName(LogLevel::kNoLevel), "");
  EXPECT_EQ(hello::logging::severityOf(LogLevel::kNoLevel), Severity::kNone);
}

}  // namespace
