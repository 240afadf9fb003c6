// logview/names.h: the member names that -where and -fields look for, watched for in the lines as
// they are read, so that a name no line had (a slip: `leve` for `level`, `http.staus`) is told at
// the end of a run that read every input to its end.
//
// Every line read as a log line is noted in the record of the thread that reads it (NotingNames):
// the run's, or, on the parallel path, the batch's, which is added to the run's as the batch is
// merged. Without a record (no name to watch for) a line costs one test; with one, once each name
// has been had, a call and a test.
#ifndef HELLO_LOGVIEW_NAMES_H_
#define HELLO_LOGVIEW_NAMES_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hello/console/read.h>

namespace logview {

struct Settings;

// A name looked for: a member by its path (a -where name, split at its dots; a -fields name, a
// path of one), or one of a line's parts, under any of its names (the bare level, message and
// caller of -where); and the name as it was given, for the report.
struct WatchedName {
  std::string given;
  std::optional<hello::console::PartName> part;
  std::vector<std::string> path;
};

// The names looked for, each once (the first of those that look for the same thing), in their
// order. The bare time of -where is not among them: a container's wrapper may give a line its
// time, so no line having one is no slip.
class NameWatch {
 public:
  NameWatch() = default;
  explicit NameWatch(std::vector<WatchedName> names);

  [[nodiscard]] std::size_t size() const { return names_.size(); }
  [[nodiscard]] const WatchedName& operator[](std::size_t i) const { return names_[i]; }
  // Whether `line` has the name `i`.
  [[nodiscard]] bool has(std::size_t i, const hello::console::LogLine& line) const;

 private:
  std::vector<WatchedName> names_;
  std::vector<std::vector<std::string_view>> paths_;  // Views of names_' paths.
};

// The names of -where (each expression's in the order it writes them, the expressions in the
// order given), then those of -fields, of `settings`; the views are the settings'.
[[nodiscard]] NameWatch watchedNames(const Settings& settings);

// Which of a watch's names the lines noted so far had.
class SeenNames {
 public:
  SeenNames() = default;  // Watches for nothing.
  explicit SeenNames(const NameWatch& watch) { restart(&watch); }

  // Watches for the names of `watch` (null: for nothing) afresh, none of them had yet.
  void restart(const NameWatch* watch);
  // The watch, or null.
  [[nodiscard]] const NameWatch* watch() const { return watch_; }
  // Notes the names `line` has.
  void note(const hello::console::LogLine& line) {
    if (unseen_ != 0) [[unlikely]]
      noteEach(line);
  }
  // Takes in what `other`, a record of the same watch, saw.
  void add(const SeenNames& other);
  // One line on standard error's form for each name not had, in the watch's order:
  // "logview: no line has a member named 'leve'\n" (the name escaped as shown text).
  [[nodiscard]] std::string report() const;

 private:
  void noteEach(const hello::console::LogLine& line);

  const NameWatch* watch_ = nullptr;
  std::vector<bool> had_;
  std::size_t unseen_ = 0;
};

// While it lives, the lines this thread reads are noted in `seen` (null: nowhere); then in the
// record before it again.
class NotingNames {
 public:
  explicit NotingNames(SeenNames* seen) : before_(current) { current = seen; }
  ~NotingNames() { current = before_; }
  NotingNames(const NotingNames&) = delete;
  NotingNames& operator=(const NotingNames&) = delete;

  // The thread's record, or null.
  [[nodiscard]] static SeenNames* record() { return current; }
  // Notes the names of `line`, a log line read on this thread, in the thread's record. Inline,
  // for every line read: without a record it costs one test.
  static void note(const hello::console::LogLine& line) {
    if (current != nullptr) [[unlikely]] {
      noteIn(*current, line);
    }
  }
  // Takes what another record (a batch's) saw into the thread's.
  static void add(const SeenNames& seen) {
    if (current != nullptr) current->add(seen);
  }

 private:
  [[gnu::noinline]] static void noteIn(SeenNames& seen, const hello::console::LogLine& line);

  SeenNames* before_;
  static inline thread_local constinit SeenNames* current = nullptr;
};

}  // namespace logview

#endif  // HELLO_LOGVIEW_NAMES_H_
