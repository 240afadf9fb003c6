// logview/policy.h: how logview shows one line of a saved log: the console renderer with the
// policy for lines from outside. Such a line may hold anything, so everything shown without quotes
// is escaped (bytes that are not UTF-8 as \xNN), and the keys, levels and times of other loggers
// are read too. Times are shown in the viewer's zone, and stack traces below their line.
#ifndef HELLO_LOGVIEW_POLICY_H_
#define HELLO_LOGVIEW_POLICY_H_

#include <span>
#include <string>

#include <hello/console/renderer.h>

namespace logview {

using hello::console::Level;
using hello::console::LineKind;
using hello::console::RenderPolicy;

// The viewer's choices, from its options.
struct ViewChoices {
  bool color = false;
  Level min_level = Level::kNone;       // -level: only lines at it or above are shown.
  std::span<const std::string> fields;  // -fields: only these top-level fields (when not empty).
  std::span<const std::string> omit;    // -omit: never these.
  hello::console::TimeStyle time = hello::console::TimeStyle::kClock;
  bool utc = false;
  bool raw = false;  // -raw: the lines that pass are written as read, so none is rendered.
  bool inline_stacks = false;  // -inline-stacks: stack traces stay in their field.
};

// The renderer's policy for lines read from a file, with `choices`.
[[nodiscard]] constexpr RenderPolicy filePolicy(const ViewChoices& choices) {
  return {
      .color = choices.color,
      .text = hello::console::ShownText::kEscaped,
      .whole_line = true,
      .other_loggers = true,
      .read_fractions = true,
      .time = choices.time,
      .utc = choices.utc,
      .local_zone = true,
      .keep_bad_bytes = true,
      .stack_traces = choices.inline_stacks ? hello::console::StackTraces::kInline
                                            : hello::console::StackTraces::kBelow,
      .decide_only = choices.raw,
      .min_level = choices.min_level,
      .fields = choices.fields,
      .omit = choices.omit,
  };
}

}  // namespace logview

#endif  // HELLO_LOGVIEW_POLICY_H_
