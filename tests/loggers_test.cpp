// Other loggers' real lines, as logview shows them: each tests/loggers/NAME.jsonl (made by the
// library itself, see tests/loggers/README.md and tools/logger-fixtures) run through the built
// logview with -color=false -time=full -utc, its whole output compared byte for byte with
// tests/loggers/NAME.shown.
//
// When logview's reading or showing changes on purpose, rewrite the expected files from what the
// built logview shows, then look at `git diff tests/loggers/`:
//   HELLO_UPDATE_SHOWN=1 ctest -R Loggers        (or: HELLO_UPDATE_SHOWN=1 tests/loggers_test)
// A fixture without its .shown file fails until it is written that way.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logview_run.h"

namespace {

using testing_support::readFileAt;
using testing_support::runLogview;
using testing_support::RunResult;

const std::filesystem::path kFixtures = HELLO_LOGGER_FIXTURES;

// Every NAME of a NAME.jsonl in the fixtures' directory, in byte order.
std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures, error)) {
    if (entry.path().extension() == ".jsonl") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool updating() {
  const char* update = getenv("HELLO_UPDATE_SHOWN");
  return update != nullptr && std::string(update) == "1";
}

class LoggersTest : public testing::TestWithParam<std::string> {};

TEST_P(LoggersTest, ShowsTheLibrarysLinesAsExpected) {
  const std::string jsonl = (kFixtures / (GetParam() + ".jsonl")).string();
  const std::filesystem::path shown = kFixtures / (GetParam() + ".shown");
  const RunResult run = runLogview({"-color=false", "-time=full", "-utc", jsonl});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  if (updating()) {
    std::ofstream(shown, std::ios::binary) << run.out;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(shown))
      << shown << " is missing: write it with HELLO_UPDATE_SHOWN=1 (see the top of this test)";
  EXPECT_EQ(run.out, readFileAt(shown.string()))
      << "if the change is meant, rewrite the .shown files with HELLO_UPDATE_SHOWN=1";
}

// A test's name may hold only letters, digits and underscores.
std::string testName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LoggersTest, testing::ValuesIn(fixtureNames()), testName);

// -level over one file of several loggers' lines: each line's level is read on its logger's scale
// and from its logger's place for it, so that every level filter keeps the same lines a person
// would (a stack trace below its line goes with it).
TEST(LoggersLevelTest, OneFileOfEveryShape) {
  const testing_support::Files files;
  const std::string log =
      files.add("mixed.log", R"({"level":30,"levelname":"WARNING","message":"py warn"})"
                             "\n"
                             R"({"levelno":20,"message":"py info"})"
                             "\n"
                             R"({"level":30,"msg":"node info"})"
                             "\n"
                             R"({"@fields":{"level":"silly"},"@message":"winston silly"})"
                             "\n"
                             R"({"args":["consola fail"],"type":"fail","level":3})"
                             "\n"
                             R"({"categoryName":"c","data":["log4js mark"],)"
                             R"("level":{"levelStr":"MARK"},"callStack":"  at a\n  at b"})"
                             "\n"
                             R"({"record":{"level":{"name":"ERROR"},"message":"loguru"}})"
                             "\n"
                             R"({"context":{"logLevel":50},"message":"roarr error"})"
                             "\n"
                             R"({"0":"tslog debug","_meta":{"logLevelName":"DEBUG"}})"
                             "\n"
                             R"({"level":"ALL","message":"log4j all"})"
                             "\n");
  struct Case {
    std::string level;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {"warn",
            "WRN py warn\nFTL log4js mark categoryName=c\n      at a\n      at b\nERR loguru\nERR "
            "roarr error\n"},
           {"info",
            "WRN py warn\nINF py info\nINF node info\nINF consola fail\nFTL log4js mark "
            "categoryName=c\n"
            "      at a\n      at b\nERR loguru\nERR roarr error\n"},
           {"trace",
            "WRN py warn\nINF py info\nINF node info\nTRC winston silly\nINF consola fail\n"
            "FTL log4js mark categoryName=c\n      at a\n      at b\nERR loguru\nERR roarr "
            "error\nDBG tslog debug\n"
            "TRC log4j all\n"},
       }) {
    const RunResult run = runLogview({"-color=false", "-level=" + c.level, log});
    EXPECT_EQ(run.out, c.out) << c.level;
    EXPECT_EQ(run.err, "") << c.level;
    EXPECT_EQ(run.exit_status, 0) << c.level;
  }
}

// The directory is found and holds the fixtures (a wrong path would leave nothing to compare).
TEST(LoggersFixturesTest, AreThere) { EXPECT_GE(fixtureNames().size(), 20U) << kFixtures; }

}  // namespace
