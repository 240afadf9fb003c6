// logview/pager.h: the pager that logview's output goes through at a terminal: the user's PAGER
// (less by default) reading a pipe that standard output is put on, waited for before logview ends.
#ifndef HELLO_LOGVIEW_PAGER_H_
#define HELLO_LOGVIEW_PAGER_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include <hello/cmdline/options.h>

#include "logview/choice.h"

namespace logview {

enum class Paging {
  kAuto,    // When standard output is a terminal.
  kNever,   // Write directly.
  kAlways,  // Whatever standard output is.
};

// -pager: auto, never or always.
inline constexpr ChoiceOption<Paging, 3>::Names kPagingNames{{
    {"auto", Paging::kAuto},
    {"never", Paging::kNever},
    {"always", Paging::kAlways},
}};
class PagingOption final : public ChoiceOption<Paging, 3> {
 public:
  PagingOption() : ChoiceOption(kPagingNames, "pager choice") {}
};

// The command the output goes through: the PAGER variable, less when it is unset; empty for
// none. None when `paging` says so, when PAGER is empty or "cat", while following a file (the
// pager would wait for an end that never comes) and, unless `paging` is kAlways, when standard
// output is not a terminal or standard input is read from one (the pager reads the keys there).
[[nodiscard]] std::string pagerCommand(Paging paging, bool following, bool reads_terminal);

// The running pager. While it runs, SIGINT is ignored, so that a ^C meant for the pager leaves
// logview waiting for it rather than ending under it and giving the terminal back too early.
class Pager {
 public:
  Pager() = default;
  ~Pager() { finish(); }
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  // Starts `command` through /bin/sh -c, reading a pipe that standard output is moved onto, with
  // LESS=FRX in its environment when LESS is unset, and -R put before the user's own LESS when
  // the output is coloured (`color`), so that less shows the colours rather than their codes.
  // False (writing directly, quietly) for an empty command, or when no pipe or process can be
  // made.
  bool start(const std::string& command, bool color);
  [[nodiscard]] bool running() const { return pid_ > 0; }

  // Notes the bytes the pipe took. Until the pager has read anything (the pipe took more than it
  // holds) they are kept: a pager that could not be started gets them written directly instead.
  // When the pager is less, it also looks for a key that waits at the terminal while less reads
  // on without looking at it (G, a search): see watchKeys.
  void took(std::string_view bytes);
  // The pipe is closed: waits for the pager. When it never started (its shell could not run the
  // command: status 126 or 127) and read nothing, standard output is the original one again and
  // what the pipe took is written there: true, and the caller writes on directly.
  bool takeBack();
  // Closes the pipe and waits for the pager; a pager that never started is handled as by
  // takeBack().
  void finish();

  // How much less reads while a key waits unread before it is interrupted: less reads its keys
  // between commands, and one command that reads this much is reading to an end (G, a search).
  static constexpr std::size_t kReadPastKey = std::size_t{1} << 20;

 private:
  void wait();
  // less reads its whole input before it looks at the keyboard again when told to go to the end
  // (G) or to search, so a q typed then would wait for all of logview's output to go through the
  // pipe. A key that stays unread while less reads kReadPastKey more gets less interrupted, as ^C
  // would (SIGINT: it stops where it is and reads its keys); nothing is lost, as less reads on at
  // the next command that needs it.
  void watchKeys(std::size_t written);

  pid_t pid_ = -1;
  int status_ = 0;
  int saved_output_ = -1;  // The original standard output.
  std::size_t capacity_ = 0;
  bool read_some_ = false;    // The pipe took more than it holds: the pager reads.
  std::string taken_;         // What the pipe took, while the pager may not have read any of it.
  bool watch_keys_ = false;   // The pager is less, run as the shell's own process.
  bool key_waiting_ = false;  // A key was unread at the terminal at the last write.
  std::size_t read_past_key_ = 0;  // What the pipe took since.
  bool interrupted_ = false;       // Until the keys are read: one interrupt for them.
};

}  // namespace logview

#endif  // HELLO_LOGVIEW_PAGER_H_
