// logview as its users meet it: files, pipes, a terminal, missing files and a reader that leaves.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

namespace {

using testing_support::runProgram;
using testing_support::Stream;

const std::string kLogview = HELLO_LOGVIEW;

const std::string kJson =
    R"({"level":"info","time":"2019-10-21T14:03:07+02:00","message":"hi","n":1.50})";
const std::string kPlain = "2:03PM INF hi n=1.50\n";
const std::string kColoured = "\x1b[90m2:03PM\x1b[0m \x1b[32mINF\x1b[0m hi \x1b[36mn=\x1b[0m1.50\n";

// A temporary file holding `text`, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/logview_test_XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(LogviewTest, RendersStandardInputWithoutColourOnAPipe) {
  const auto r = runProgram(kLogview, {"logview"}, {.input = kJson + "\nnot json\n\n" + kJson});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kPlain + "not json\n\n" + kPlain);  // The last line had no line feed.
  EXPECT_EQ(r.err, "");
}

TEST(LogviewTest, FilesInTurnAndDashForStandardInput) {
  const TempFile a(kJson + "\n");
  const TempFile b("second\n");
  const auto r = runProgram(kLogview, {"logview", a.path(), "-", b.path()}, {.input = "stdin\n"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kPlain + "stdin\nsecond\n");
}

TEST(LogviewTest, UnreadableFileIsReportedAndTheOthersShown) {
  const TempFile a("first\n");
  const auto r = runProgram(kLogview, {"logview", "/nonexistent/x.log", a.path(), "/"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "first\n");
  EXPECT_EQ(r.err,
            "logview: /nonexistent/x.log: No such file or directory\nlogview: /: Is a directory\n");
}

TEST(LogviewTest, ColourOptionAndDefault) {
  const auto forced = runProgram(kLogview, {"logview", "-color"}, {.input = kJson});
  EXPECT_EQ(forced.out, kColoured);
  for (const auto& [no_color, expected] :
       std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, kColoured}, {"", kColoured}, {"1", kPlain}}) {
    const auto r =
        runProgram(kLogview, {"logview"},
                   {.out = Stream::kTerminal, .input = kJson, .env = {{"NO_COLOR", no_color}}});
    EXPECT_EQ(r.out, expected) << no_color.value_or("(unset)");
  }
  const auto off =
      runProgram(kLogview, {"logview", "--color=false"},
                 {.out = Stream::kTerminal, .input = kJson, .env = {{"NO_COLOR", std::nullopt}}});
  EXPECT_EQ(off.out, kPlain);
}

TEST(LogviewTest, CommandLineRulesAreTheLibrarys) {
  const std::string usage =
      "Usage: logview [OPTION...] [FILE...]\nShows saved JSON log lines in the console form; "
      "standard input for no FILE, or for -.\n  -color\n    \tcolour the console lines; on by "
      "default when standard output "
      "is a terminal\n    \tand NO_COLOR is unset or empty\n";
  const auto help = runProgram(kLogview, {"lv", "-h"});
  EXPECT_EQ(help.exit_status, 2);
  EXPECT_EQ(help.err, usage);
  const auto bad = runProgram(kLogview, {"lv", "-colour"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_EQ(bad.err, "flag provided but not defined: -colour\n" + usage);
}

TEST(LogviewTest, HugeLineAndManyLinesStream) {
  std::string huge =
      R"({"level":"info","time":"x","message":")" + std::string(100 << 20, 'm') + "\"}\n";
  const auto r = runProgram(kLogview, {"logview"}, {.input = huge});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.size(), std::string("x INF \n").size() + (100U << 20));
  EXPECT_TRUE(r.out.starts_with("x INF mmm") && r.out.ends_with("mmm\n"));
}

TEST(LogviewTest, ReaderThatLeavesEndsItQuietly) {
  std::string many;
  for (int i = 0; i < 200000; ++i) many += kJson + "\n";
  const TempFile big(many);
  // Standard output is a pipe whose reader is gone from the start.
  const auto r = runProgram(kLogview, {"logview", big.path()}, {.out = Stream::kBrokenPipe});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "");
}

TEST(LogviewTest, EachLineShowsAsItArrives) {
  const testing_support::Conversation child =
      testing_support::startConversation(kLogview, {"logview"});
  for (int i = 0; i < 3; ++i) {
    const std::string line = kJson + "\n";
    ASSERT_EQ(write(child.to_child, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    EXPECT_EQ(testing_support::readAtLeast(child.from_child, kPlain.size(), 5000), kPlain);
  }
  close(child.to_child);
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.from_child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
