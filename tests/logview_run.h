// tests/logview_run.h: the built logview run by its tests: the program with its argv[0], the
// viewer's time zone, the standard log line and how it shows, files of a test's own, and logview
// following files a step at a time. For the test programs whose target defines HELLO_LOGVIEW (the
// program's path); used from the test's own thread.
#ifndef HELLO_TESTS_LOGVIEW_RUN_H_
#define HELLO_TESTS_LOGVIEW_RUN_H_

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "scratch.h"
#include "zone.h"

namespace testing_support {

inline const std::string kLogview = HELLO_LOGVIEW;

// logview shows times in the viewer's zone, TZ, which every logview run by a test program that
// includes this header inherits: Central Europe's, where October times written with +02:00, such
// as the standard line's below, show as they are written. A run that wants another zone sets TZ
// in its options.
inline const std::string kViewersZoneRule = "CET-1CEST,M3.5.0,M10.5.0/3";
inline const ScopedTimeZone kViewersZone(kViewersZoneRule);

// The standard log line, and how logview shows it by default in the viewer's zone: plain, and in
// colour. Every expectation of its shown form is made of these, so a change in how logview shows
// times by default is made here, in kShownTime, alone.
inline const std::string kJson =
    R"({"level":"info","time":"2019-10-21T14:03:07+02:00","message":"hi","n":1.50})";
inline const std::string kShownTime = "14:03:07.000";
inline const std::string kPlain = kShownTime + " INF hi n=1.50\n";
inline const std::string kColoured =
    "\x1b[90m" + kShownTime + "\x1b[0m \x1b[32mINF\x1b[0m hi \x1b[36mn=\x1b[0m1.50\n";

// Runs logview with `args` after its argv[0], "logview".
inline RunResult runLogview(const std::vector<std::string>& args, const RunOptions& options = {}) {
  std::vector<std::string> argv = {"logview"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(kLogview, argv, options);
}

// logview with `args` after its argv[0], talked to a line at a time (see startConversation).
inline Conversation startLogview(const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"logview"};
  argv.insert(argv.end(), args.begin(), args.end());
  return startConversation(kLogview, argv);
}

// Ends a conversation by closing the child's standard input: waits for the child to end, closes
// its output and returns its wait status.
inline int closeAndWait(const Conversation& child) {
  close(child.to_child);
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.from_child);
  return status;
}

// A log line with its line feed; without a time member when `time` is empty.
inline std::string logLine(const std::string& level, const std::string& time,
                           const std::string& message) {
  std::string line = R"({"level":")" + level + '"';
  if (!time.empty()) line += R"(,"time":")" + time + '"';
  return line + R"(,"message":")" + message + "\"}\n";
}

inline void appendTo(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Files of a test's own, by name, in a directory removed with the object and what it holds.
class Files {
 public:
  Files() = default;
  // Each (name, text) of `files` written.
  explicit Files(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, text] : files) std::ofstream(path(name), std::ios::binary) << text;
  }

  // Writes `text` as the whole of the file `name`, made if need be; returns its path.
  [[nodiscard]] std::string add(const std::string& name, const std::string& text) const {
    std::string file = path(name);
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  // Where the file `name` is, or would be.
  [[nodiscard]] std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

 private:
  ScratchDirectory dir_;
};

// `logview -f` on files in a directory of their own, which the test writes, rotates and
// truncates; each step waits for what logview shows before the next, so none depends on timing.
class FollowedLogs {
 public:
  // logview with `options`, then the paths of `files` in their order.
  FollowedLogs(const std::vector<std::pair<std::string, std::string>>& files,
               std::vector<std::string> options)
      : files_(files) {
    for (const auto& file : files) options.push_back(files_.path(file.first));
    child_ = startLogview(options);
  }
  ~FollowedLogs() {
    if (child_.pid > 0) stop();
  }
  FollowedLogs(const FollowedLogs&) = delete;
  FollowedLogs& operator=(const FollowedLogs&) = delete;

  [[nodiscard]] std::string path(const std::string& name) const { return files_.path(name); }
  // Waits for logview to show `text`, and nothing else before it.
  void expect(const std::string& text) const {
    EXPECT_EQ(readAtLeast(child_.from_child, text.size(), 10000), text);
  }
  // Ends logview with SIGTERM: it exits with status 0, having shown nothing more.
  void stop() {
    const ConversationEnd end = endConversation(child_);
    EXPECT_EQ(end.rest, "");
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
  }

 private:
  Files files_;  // Removed, with the logs and their rotations, after stop().
  Conversation child_;
};

}  // namespace testing_support

#endif  // HELLO_TESTS_LOGVIEW_RUN_H_
