/*
 * Decides which log lines are shown, from conditions and a time range. makeViewFilter turns the
 * option values into one ViewFilter, or stops with a diagnostic at the first text that does not
 * parse. judge() then tests a line against the conditions before its time.
 */
#include "logview/filter.h"

#include <algorithm>
#include <utility>

namespace logview {

Verdict judgeByFilter(const ViewFilter& filter, const LogLine& line) { return filter.judge(line); }

std::span<const std::string_view> filterMembers(const ViewFilter& filter) {
  return filter.members();
}

ViewFilter::ViewFilter(std::vector<WhereExpression> conditions, TimeRange range)
    : conditions_(std::move(conditions)), range_(range) {
  // Goes over the member: the parameter has been moved from.
  for (const WhereExpression& condition : conditions_) {
    for (const WhereExpression::Name& name : condition.names()) {
      if (name.part || name.path.empty()) continue;
      // Paths a.b and a.c add a once, in first-seen order.
      if (std::ranges::find(members_, name.path.front()) == members_.end()) {
        members_.push_back(name.path.front());
      }
    }
  }
}

Verdict ViewFilter::judge(const LogLine& line) const {
  for (const WhereExpression& condition : conditions_) {
    if (!condition.holds(line)) return Verdict::kDrop;
  }
  if (!range_.bounded()) return Verdict::kKeep;
  const std::optional<std::int64_t> time = line.time();
  if (!time) return Verdict::kAsBefore;
  return range_.contains(*time) ? Verdict::kKeep : Verdict::kDrop;
}

std::string WhereOption::show() const {
  // A single text shows bare; x and y show as "(x) and (y)", so each stays one unit.
  if (texts.size() == 1) return texts[0];
  std::string all;
  for (const std::string& text : texts) {
    if (!all.empty()) all += " and ";
    all += "(" + text + ")";
  }
  return all;
}

FilterSetup makeViewFilter(const WhereOption& where, const TimeBoundOption& since,
                           const TimeBoundOption& until, std::int64_t now) {
  FilterSetup setup;
  const TimeRange range{since.value, until.value};
  // Equal bounds are refused too, while a bound given alone passes.
  if (range.since && range.until && *range.until <= *range.since) {
    setup.diagnostic = "logview: -until: not after -since: no time is in the range\n";
    return setup;
  }
  std::vector<WhereExpression> conditions;
  for (const std::string& text : where.texts) {
    WhereParse parsed = parseWhere(text, now);
    if (!parsed.expression) {
      setup.diagnostic = whereDiagnostic("-where", text, parsed.error);
      setup.option = "where";
      return setup;
    }
    conditions.push_back(std::move(*parsed.expression));
  }
  // The filter is null after a refusal as well, so callers tell the two cases apart by the
  // diagnostic.
  if (!conditions.empty() || range.bounded()) {
    setup.filter = std::make_unique<ViewFilter>(std::move(conditions), range);
  }
  return setup;
}

}  // namespace logview
