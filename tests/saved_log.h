// tests/saved_log.h: how a viewer reads and shows the lines of a saved log, which anyone may have
// written, for the console library's tests: the policies logview's filePolicy sets (line_test
// checks that the two agree), so that those tests need no viewer code. Their times show in the
// short clock unless a test asks for another display; logview's own default is milliseconds.
#ifndef HELLO_TESTS_SAVED_LOG_H_
#define HELLO_TESTS_SAVED_LOG_H_

#include <span>
#include <string>
#include <string_view>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/console/show.h>

namespace testing_support {

// The viewer's choices that change how a line is read or shown.
struct SavedLogChoices {
  bool color = false;
  std::span<const std::string> fields;  // Only these top-level fields, when not empty.
  std::span<const std::string> omit;    // Never these.
  hello::console::TimeStyle time = hello::console::TimeStyle::kClock;
  bool utc = false;
  bool inline_stacks = false;   // Stack traces stay in their field.
  bool journal_fields = false;  // The system journal's own fields are shown too.
};

struct SavedLogPolicy {
  hello::console::ReadPolicy read;
  hello::console::ShowPolicy show;
};

// A line from outside may hold anything: only exactly one JSON object is a log line; other
// loggers' names, levels and times are read, fractions too, with their instants; bytes that are
// not UTF-8 are kept, to show as \xNN; stack traces are looked for and shown below their line
// (unless inline); the system journal's own fields are hidden (unless asked for). Everything
// shown without quotes is escaped, and times are shown in the local zone (TZ). Each line is read
// whole, as a viewer that filters nothing reads it.
constexpr SavedLogPolicy savedLogPolicy(const SavedLogChoices& choices = {}) {
  return {
      .read = {.whole_line = true,
               .other_loggers = true,
               .read_fractions = true,
               .keep_bad_bytes = true,
               .instants = true,
               .stack_traces = !choices.inline_stacks,
               .need = hello::console::Need::kAll},
      .show = {.color = choices.color,
               .text = hello::console::ShownText::kEscaped,
               .time = choices.time,
               .utc = choices.utc,
               .local_zone = true,
               .stack_traces = choices.inline_stacks ? hello::console::StackTraces::kInline
                                                     : hello::console::StackTraces::kBelow,
               .fields = choices.fields,
               .omit = choices.omit,
               .journal_fields = choices.journal_fields},
  };
}

// What a viewer shows for one line on its own (without its line feed): its console line, or the
// line passed through when it is not a log line.
inline std::string shownSavedLine(std::string_view line, const SavedLogPolicy& policy) {
  hello::console::JsonDocument doc;
  std::string out;
  const hello::console::ReadResult read = hello::console::readLine(line, policy.read, doc);
  if (read) {
    hello::console::showLine(*read, policy.show, out);
  } else {
    hello::console::appendPassThrough(out, line);
  }
  return out;
}

}  // namespace testing_support

#endif  // HELLO_TESTS_SAVED_LOG_H_
