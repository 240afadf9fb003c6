// tests/process.h: runs a built program as a child process with each of its standard streams on a
// pipe, a file, a pseudo-terminal, /dev/null, /dev/full, a pipe nobody reads, or closed, and
// collects what it wrote and how it ended.
#ifndef HELLO_TESTS_PROCESS_H_
#define HELLO_TESTS_PROCESS_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

enum class Stream {
  kPipe,      // Read by the test until the child closes it.
  kFile,      // A temporary file, read after the child ends.
  kTerminal,  // The slave side of a new pseudo-terminal in raw mode, read from its master.
  kDevNull,
  kDevFull,     // Every write fails with "No space left on device".
  kBrokenPipe,  // A pipe whose reading end is closed before the child starts.
  kClosed,
};

struct RunOptions {
  Stream out = Stream::kPipe;
  Stream err = Stream::kPipe;
  bool ignore_sigpipe = false;   // The child starts with the broken-pipe signal ignored.
  bool nonblocking_out = false;  // Standard output's open file starts in non-blocking mode.
  std::string input;             // Standard input: a pipe carrying these bytes, then closed.
  std::string typed;  // With out = kTerminal: keys typed at that terminal before the child starts.
  unsigned short columns = 0;  // The width of a terminal stream; 0 leaves it unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;  // Set, or unset (nullopt).
};

struct RunResult {
  int exit_status = -1;  // When the child exited.
  int signal = 0;        // When a signal ended it.
  std::string out;
  std::string err;
  bool out_nonblocking_after = false;  // Standard output's flag, seen by the parent afterwards.
  long max_rss_kib = 0;                // The child's peak resident memory (getrusage's ru_maxrss).
};

// The lines of `text`, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);

// Everything in the file open on `fd`, read from its start.
std::string readWholeFile(int fd);

// Runs `program` with `args` (argv[0] included; an empty list gives an empty argument vector).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// A child whose standard input and output are pipes held by the test, for talking to it a line
// at a time; standard error is inherited.
struct Conversation {
  int pid = -1;
  int to_child = -1;
  int from_child = -1;
};
Conversation startConversation(const std::string& program, const std::vector<std::string>& args);

// Reads what the child has written within `timeout_ms`, waiting until at least `bytes` arrived.
std::string readAtLeast(int fd, std::size_t bytes, int timeout_ms);

// Ends a conversation with SIGTERM: what the child wrote after it, and its wait status.
struct ConversationEnd {
  std::string rest;
  int status = 0;
};
ConversationEnd endConversation(Conversation& child);

}  // namespace testing_support

#endif  // HELLO_TESTS_PROCESS_H_
