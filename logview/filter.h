// logview/filter.h: which log lines logview shows beyond their level: those that meet every -where
// and whose time is within -since and -until. The options' values, and the filter made of them.
#ifndef HELLO_LOGVIEW_FILTER_H_
#define HELLO_LOGVIEW_FILTER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hello/cmdline/options.h>
#include <hello/console/read.h>

#include "logview/policy.h"
#include "logview/range.h"
#include "logview/where.h"

namespace logview {

// A log line is kept when it meets every condition and its time is in the range. Under a bounded
// range a line without a time goes with the line before it (kAsBefore), as a line that is not a
// log line does, once it meets the conditions.
class ViewFilter {
 public:
  ViewFilter(std::vector<WhereExpression> conditions, TimeRange range);

  [[nodiscard]] Verdict judge(const LogLine& line) const;
  // The conditions of -where, in the order given.
  [[nodiscard]] std::span<const WhereExpression> conditions() const { return conditions_; }
  // The range of -since and -until.
  [[nodiscard]] const TimeRange& range() const { return range_; }
  // The top-level members the conditions read (the first name of each member's path; the parts
  // are read under every name anyway), each once: all of a line that judge() looks at besides
  // its parts.
  [[nodiscard]] std::span<const std::string_view> members() const { return members_; }

 private:
  std::vector<WhereExpression> conditions_;
  TimeRange range_;
  std::vector<std::string_view> members_;  // Views of the conditions' names.
};

// -where: every occurrence's text, in order.
class WhereOption final : public hello::cmdline::OptionValue {
 public:
  hello::cmdline::ValueError set(std::string_view text) override {
    texts.emplace_back(text);
    return hello::cmdline::ValueError::kNone;
  }
  // The conditions as one expression.
  [[nodiscard]] std::string show() const override;
  [[nodiscard]] std::string_view kindWord() const override { return "expression"; }
  [[nodiscard]] std::string_view valueWord() const override { return "EXPR"; }
  std::vector<std::string> texts;
};

// -since and -until: a time as readTimeBound reads it, relative times counted back from `now`.
class TimeBoundOption final : public hello::cmdline::OptionValue {
 public:
  explicit TimeBoundOption(std::int64_t now) : now_(now) {}
  hello::cmdline::ValueError set(std::string_view text) override {
    const std::optional<std::int64_t> instant = readTimeBound(text, now_);
    if (!instant) return hello::cmdline::ValueError::kParse;
    value = instant;
    text_ = text;
    return hello::cmdline::ValueError::kNone;
  }
  [[nodiscard]] std::string show() const override { return text_; }
  [[nodiscard]] std::string_view kindWord() const override { return "time"; }
  [[nodiscard]] std::string_view valueWord() const override { return "TIME"; }
  std::optional<std::int64_t> value;

 private:
  std::int64_t now_;
  std::string text_;
};

// The filter the options ask for (none when they ask for nothing), or what to say on standard
// error before exiting with the usage status: an expression that is refused, or a range with no
// time in it.
struct FilterSetup {
  std::unique_ptr<ViewFilter> filter;
  std::string diagnostic;
  std::string_view option;  // The option whose text is refused ("where"); empty for a range.
};
[[nodiscard]] FilterSetup makeViewFilter(const WhereOption& where, const TimeBoundOption& since,
                                         const TimeBoundOption& until, std::int64_t now);

}  // namespace logview

#endif  // HELLO_LOGVIEW_FILTER_H_
