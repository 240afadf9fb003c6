// logview/policy.h: how logview reads, keeps and shows one line of a saved log. Such a line may
// hold anything, so everything shown without quotes is escaped (bytes that are not UTF-8 as
// \xNN), and the keys, levels and times of other loggers are read too. Times are shown in the
// viewer's zone, and stack traces below their line. Which lines are kept (-level, -where, -since,
// -until) is the viewer's own decision, made on the line as read, before it is shown.
#ifndef HELLO_LOGVIEW_POLICY_H_
#define HELLO_LOGVIEW_POLICY_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <hello/console/read.h>
#include <hello/console/show.h>

namespace logview {

using hello::console::LogLine;
using hello::logging::Severity;

class ViewFilter;

// The viewer's choices, from its options.
struct ViewChoices {
  bool color = false;
  Severity min_level = Severity::kNone;  // -level: only lines at it or above are shown.
  std::span<const std::string> fields;   // -fields: only these top-level fields (when not empty).
  std::span<const std::string> omit;     // -omit: never these.
  hello::console::TimeStyle time = hello::console::TimeStyle::kMillis;
  bool utc = false;
  bool raw = false;            // -raw: the lines that pass are written as read, so none is shown.
  bool inline_stacks = false;  // -inline-stacks: stack traces stay in their field.
  // -journal-fields: the system journal's own fields (_PID, __CURSOR, ...) are shown too.
  bool journal_fields = false;
  // The top-level members that -where and -fields name (not copied): a line that may be left out
  // is read only as far as its parts and these before it is judged. When empty, the filter's own
  // (ViewFilter::members).
  std::span<const std::string_view> members;
  // hello::console::memberShapes(members), when given (not copied).
  const std::array<std::uint64_t, 256>* member_shapes = nullptr;
};

// Whether a line that a filter may leave out, to be shown in the console form, is read for judging
// only as far as the filter needs (ViewPolicy::read) and again whole when it is kept, or whole at
// once (ViewPolicy::read_whole), as suits the lines: the first saves on every line left out and
// costs a second reading of every line kept, so it pays only while few are kept. Each reading
// thread counts the lines it judges and those it keeps, `window` lines at a time, and reads the
// next `window` lines for judging when fewer than `kept_below` of the last ones were kept, whole
// otherwise (and whole at first). Either way the same is shown: only the cost differs.
struct ReadChoice {
  std::uint32_t window = 1024;
  // About 3 %: where the two cost the same on bench/sample.py's lines under -level=error.
  std::uint32_t kept_below = 32;
};

// How the viewer reads, keeps and shows lines.
struct ViewPolicy {
  // How a line is read to be judged (and, when nothing may leave it out, shown): under a filter
  // or -raw, only its parts and the members the filters and -fields name.
  hello::console::ReadPolicy read;
  // `read` with every member: how a line to be judged and shown is read when most lines are kept.
  hello::console::ReadPolicy read_whole;
  // How a line judged by `read` and kept is read again to be shown: whole.
  hello::console::ReadPolicy read_shown;
  ReadChoice choice;
  hello::console::ShowPolicy show;
  Severity min_level = Severity::kNone;
  const ViewFilter* filter = nullptr;  // -where, -since and -until; nullptr when none is given.

  // Whether any line may be left out: then lines that are not log lines go with the one before.
  [[nodiscard]] bool filters() const { return min_level != Severity::kNone || filter != nullptr; }
};

// The top-level members `filter` reads (filter.h).
[[nodiscard]] std::span<const std::string_view> filterMembers(const ViewFilter& filter);

// The policy for lines read from a file, with `choices` and `filter` (not owned).
[[nodiscard]] inline ViewPolicy filePolicy(const ViewChoices& choices,
                                           const ViewFilter* filter = nullptr) {
  const bool filters = choices.min_level != Severity::kNone || filter != nullptr;
  const hello::console::ReadPolicy whole = {.whole_line = true,
                                            .other_loggers = true,
                                            .read_fractions = true,
                                            .keep_bad_bytes = true,
                                            .instants = true,
                                            .stack_traces = !choices.inline_stacks && !choices.raw,
                                            .need = hello::console::Need::kAll};
  hello::console::ReadPolicy judged = whole;
  if (choices.raw || filters) {
    // A line that is shown is read whole; one that a filter may leave out, or that is never
    // shown, only as far as the filters and the noting of names ask, and again whole when kept.
    judged.need = hello::console::Need::kLevel | hello::console::Need::kMembers;
    const bool chosen = !choices.members.empty() || filter == nullptr;
    judged.members = chosen ? choices.members : filterMembers(*filter);
    judged.member_shapes = chosen ? choices.member_shapes : nullptr;
  }
  hello::console::ReadPolicy judged_whole = judged;
  judged_whole.need = judged.need | hello::console::Need::kEveryMember;
  return {
      .read = judged,
      .read_whole = judged_whole,
      .read_shown = whole,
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
      .min_level = choices.min_level,
      .filter = filter,
  };
}

// What the viewer makes of a log line, before it is shown.
enum class Verdict : std::uint8_t {
  kKeep,
  kDrop,
  kAsBefore,  // Shown when the line before it is (a line without a time under a time range).
};

// What `filter` makes of `line` (filter.h).
[[nodiscard]] Verdict judgeByFilter(const ViewFilter& filter, const LogLine& line);

// Judges `line` by the level and the filter of `policy`: a line below the level, or of no known
// level, under -level is dropped; then the filter decides. Inline: asked of every log line.
[[nodiscard]] inline Verdict judge(const LogLine& line, const ViewPolicy& policy) {
  if (policy.min_level != Severity::kNone &&
      (line.level() == Severity::kNone || line.level() < policy.min_level)) {
    return Verdict::kDrop;
  }
  return policy.filter != nullptr ? judgeByFilter(*policy.filter, line) : Verdict::kKeep;
}

}  // namespace logview

#endif  // HELLO_LOGVIEW_POLICY_H_
