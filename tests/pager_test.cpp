// logview at a terminal pages its output through PAGER: a fake pager here records how it was
// started and copies what it reads to a file, with logview's standard output on a pseudo-terminal.
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "logview_run.h"
#include "process.h"
#include "scratch.h"

namespace {

using testing_support::kColoured;
using testing_support::kJson;
using testing_support::kPlain;
using testing_support::readFileAt;
using testing_support::runLogview;
using testing_support::runProgram;
using testing_support::RunResult;
using testing_support::Stream;

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A directory with the fake pager in it, and what that pager left there.
class FakePager {
 public:
  FakePager() {
    // `started` is written before the input is read, `paged` (all of it) after.
    write("pager",
          "#!/bin/sh\n"
          "dir=$(dirname \"$0\")\n"
          "[ -t 1 ] && terminal='standard output is a terminal'\n"
          "{\n"
          "  echo \"args=$*\"\n"
          "  echo \"LESS=${LESS-(unset)}\"\n"
          "  echo \"${terminal-}\"\n"
          "  grep '^SigIgn:' /proc/$$/status\n"
          "} > \"$dir/started\"\n"
          "cat > \"$dir/paged.part\"\n"
          "mv \"$dir/paged.part\" \"$dir/paged\"\n",
          0755);
  }

  [[nodiscard]] std::string path(const std::string& name) const { return files_.path(name); }
  // Writes a file `name` in the directory.
  void write(const std::string& name, const std::string& text, mode_t mode = 0644) const {
    chmod(files_.add(name, text).c_str(), mode);
  }
  [[nodiscard]] bool ran() const { return !readFileAt(path("started")).empty(); }
  [[nodiscard]] std::string started() const { return readFileAt(path("started")); }
  [[nodiscard]] std::string paged() const { return readFileAt(path("paged")); }

 private:
  testing_support::Files files_;
};

// logview with `args` and `input` on standard input, its output on a terminal (or `out`).
RunResult view(const std::vector<std::string>& args, const std::string& input, Environment env,
               Stream out = Stream::kTerminal) {
  env.emplace_back("NO_COLOR", std::nullopt);
  return runLogview(args, {.out = out, .input = input, .env = std::move(env)});
}

// The signals ignored by the process that wrote `started`, from its SigIgn line.
unsigned long long ignoredSignals(const std::string& started) {
  const std::size_t at = started.find("SigIgn:");
  if (at == std::string::npos) return ~0ULL;
  return std::strtoull(started.c_str() + at + 7, nullptr, 16);
}

// LESS: FRX when unset; with colour on, -R before the user's own, whose flags come after it and
// so still win; as it is when colour is off.
TEST(PagerTest, AtATerminalTheOutputGoesThroughThePager) {
  struct Case {
    std::optional<std::string> less;
    bool color;
    std::string shown;
  };
  for (const auto& [less, color, shown] : std::vector<Case>{{std::nullopt, true, "FRX"},
                                                            {"-S", true, "-R -S"},
                                                            {"", true, "-R"},
                                                            {std::nullopt, false, "FRX"},
                                                            {"-S", false, "-S"}}) {
    const FakePager pager;
    // PAGER may hold arguments: it is run by the shell.
    const auto r = view({color ? "-color" : "-color=false"}, kJson + "\n",
                        {{"PAGER", pager.path("pager") + " --first 'two words'"}, {"LESS", less}});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");  // Nothing directly: all of it through the pager.
    EXPECT_EQ(pager.paged(), color ? kColoured : kPlain);
    const std::string started = pager.started();
    EXPECT_EQ(started.substr(0, started.find("SigIgn:")),
              "args=--first two words\nLESS=" + shown + "\nstandard output is a terminal\n");
    // The pager gets SIGINT and SIGPIPE as signals, although logview ignores them itself.
    EXPECT_EQ(ignoredSignals(started) & ((1ULL << (SIGINT - 1)) | (1ULL << (SIGPIPE - 1))), 0U)
        << started;
  }
}

TEST(PagerTest, WrittenDirectlyWhenNoPagerIsWanted) {
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::optional<std::string> pager;  // PAGER; empty for the fake pager.
    Stream out;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"-pager=never", {"-pager=never"}, "", Stream::kTerminal, kColoured},
      {"empty PAGER", {}, std::string("-"), Stream::kTerminal, kColoured},
      {"PAGER=cat", {}, std::string("cat"), Stream::kTerminal, kColoured},
      {"not a terminal", {}, "", Stream::kPipe, kPlain},
  };
  for (const Case& c : cases) {
    const FakePager pager;
    const std::string command = c.pager->empty()  ? pager.path("pager")
                                : *c.pager == "-" ? ""
                                                  : *c.pager;
    const auto r = view(c.args, kJson + "\n", {{"PAGER", command}}, c.out);
    EXPECT_FALSE(pager.ran()) << c.label;
    EXPECT_EQ(r.out, c.shown) << c.label;
    EXPECT_EQ(r.exit_status, 0) << c.label;
    EXPECT_EQ(r.err, "") << c.label;
  }
  // Following: never paged, even when asked. (Standard input is read to its end, not followed,
  // and the missing file leaves nothing to follow, which ends the test.)
  const FakePager pager;
  const auto r = view({"-f", "-names=false", "-pager=always", "-", "/nonexistent/x.log"},
                      kJson + "\n", {{"PAGER", pager.path("pager")}});
  EXPECT_FALSE(pager.ran());
  EXPECT_EQ(r.out, kColoured);
  EXPECT_EQ(r.err,
            "logview: -f: cannot follow standard input\n"
            "logview: /nonexistent/x.log: No such file or directory\n");
}

TEST(PagerTest, AlwaysPagesWhateverTheOutputIs) {
  const FakePager pager;
  const auto r =
      view({"-pager=always"}, kJson + "\n", {{"PAGER", pager.path("pager")}}, Stream::kPipe);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(pager.paged(), kPlain);  // Colour is decided by the output, not the pager.
  EXPECT_EQ(pager.started().substr(0, pager.started().find("SigIgn:")), "args=\nLESS=FRX\n\n");
}

// A pager that cannot be started (the shell finds no such command, or cannot run it) leaves the
// output to be written directly, after the shell's own note; small output and output larger than
// the pipe holds alike.
TEST(PagerTest, PagerThatCannotStartMeansWritingDirectly) {
  const FakePager pager;
  pager.write("not-executable", "#!/bin/sh\ncat\n", 0644);
  std::string many;
  std::string many_shown;
  for (int i = 0; i < 20000; ++i) {
    many += kJson + "\n";
    many_shown += kColoured;
  }
  for (const std::string& command : {pager.path("missing"), pager.path("not-executable")}) {
    // The shell's note, as it words it.
    const std::string note = runProgram("/bin/sh", {"sh", "-c", command}).err;
    ASSERT_NE(note, "");
    for (const auto& [input, shown] : std::vector<std::pair<std::string, std::string>>{
             {kJson + "\n", kColoured}, {many, many_shown}}) {
      const auto r = view({}, input, {{"PAGER", command}});
      EXPECT_EQ(r.exit_status, 0) << command;
      EXPECT_EQ(r.err, note) << command;
      EXPECT_TRUE(r.out == shown) << command << ": " << r.out.size() << " bytes";
    }
  }
}

// A pager that ends before reading (the user pressed q) ends logview quietly, status 0, whether
// logview is still writing (a broken pipe) or done.
TEST(PagerTest, PagerThatQuitsEndsLogviewQuietly) {
  std::string many;
  for (int i = 0; i < 50000; ++i) many += kJson + "\n";
  for (const std::string& input : {kJson + "\n", many}) {
    const auto r = view({}, input, {{"PAGER", "exit 0"}});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
  }
}

// A ^C at the terminal reaches logview and the pager alike: logview ignores it and waits for the
// pager, which here takes its time after reading everything, so the shell's prompt comes back only
// after the pager has gone.
TEST(PagerTest, InterruptWhilePagingLeavesLogviewWaitingForThePager) {
  const FakePager pager;
  pager.write("interrupting",
              "#!/bin/sh\n"
              "exec >/dev/null 2>&1\n"  // The test sees the end of logview's output at its exit.
              "kill -INT $PPID\n"
              "cat > \"$(dirname \"$0\")/paged.part\"\n"
              "sleep 0.3\n"
              "mv \"$(dirname \"$0\")/paged.part\" \"$(dirname \"$0\")/paged\"\n",
              0755);
  std::string many;
  std::string many_shown;
  for (int i = 0; i < 20000; ++i) {
    many += kJson + "\n";
    many_shown += kColoured;
  }
  // exec: the script itself is logview's child, and $PPID is logview.
  const auto r = view({}, many, {{"PAGER", "exec " + pager.path("interrupting")}});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(pager.paged() == many_shown) << pager.paged().size() << " bytes";
}

// less does not look at its keys while it reads to the end of its input (G, a search), so a q
// typed then would wait for all of logview's output. A key that waits unread while a pager named
// less reads on (here one that never reads the keyboard, over the endless output of /dev/zero)
// gets it interrupted, as ^C would; a key that waits while it has read little is left to it, and
// so is every key when less would quit on an interrupt (-K).
TEST(PagerTest, AKeyThatLessLeavesUnreadWhileReadingOnInterruptsIt) {
  const FakePager pager;
  // In a directory whose name has a K, which is no flag of less's.
  ASSERT_EQ(mkdir(pager.path("Keys").c_str(), 0755), 0);
  // Reads 64 KiB at a time until its input ends, or 16 MiB, unless interrupted first.
  pager.write(
      "Keys/less",
      "#!/bin/sh\n"
      "dir=$(dirname \"$0\")\n"
      "trap 'echo interrupted > \"$dir/ended\"; exit 0' INT\n"
      "n=0\n"
      "while [ $n -lt 256 ] && [ \"$(dd bs=65536 count=1 2>/dev/null | wc -c)\" -gt 0 ]; do\n"
      "  n=$((n + 1))\n"
      "done\n"
      "echo \"read to the end\" > \"$dir/ended\"\n",
      0755);
  const testing_support::TempFile small(kJson + "\n");
  struct Case {
    std::string file;
    std::optional<std::string> less;
    std::string ended;
  };
  for (const auto& [file, less, ended] : std::vector<Case>{
           {"/dev/zero", std::nullopt, "interrupted\n"},
           {"/dev/zero", "-S", "interrupted\n"},
           {small.path(), std::nullopt, "read to the end\n"},
           {"/dev/zero", "-K", "read to the end\n"},
       }) {
    const auto r =
        runLogview({file}, {.out = Stream::kTerminal,
                            .typed = "q",
                            .env = {{"PAGER", pager.path("Keys/less")}, {"LESS", less}}});
    const std::string label = file + " LESS=" + less.value_or("(unset)");
    EXPECT_EQ(r.signal, 0) << label;
    EXPECT_EQ(r.exit_status, 0) << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(readFileAt(pager.path("Keys/ended")), ended) << label;
  }
}

}  // namespace
