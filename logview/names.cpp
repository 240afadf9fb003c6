/*
 * Gathers the member names that the filter's conditions and the field list ask for, and tells
 * which of them no noted line had. watchedNames builds the watch from the settings; a SeenNames
 * record points to it, so the watch must outlive the record. Names are matched by index
 * throughout, so records can only be merged when they share a watch.
 */
#include "logview/names.h"

#include <algorithm>
#include <utility>

#include <hello/console/show.h>

#include "logview/filter.h"
#include "logview/settings.h"
#include "logview/where.h"

namespace logview {

using hello::console::PartName;

NameWatch::NameWatch(std::vector<WatchedName> names) {
  for (WatchedName& name : names) {
    // `given` is not compared: a part and a field both given as `level` stay two entries.
    const bool again = std::ranges::any_of(names_, [&](const WatchedName& before) {
      return before.part == name.part && before.path == name.path;
    });
    if (!again) names_.push_back(std::move(name));
  }
  // Made once the names no longer move.
  for (const WatchedName& name : names_) paths_.emplace_back(name.path.begin(), name.path.end());
}

bool NameWatch::has(std::size_t i, const hello::console::LogLine& line) const {
  if (const std::optional<PartName> part = names_[i].part) return line.part(*part) != nullptr;
  return line.find(paths_[i]) != nullptr;
}

NameWatch watchedNames(const Settings& settings) {
  std::vector<WatchedName> names;
  if (settings.filter != nullptr) {
    for (const WhereExpression& condition : settings.filter->conditions()) {
      for (const WhereExpression::Name& name : condition.names()) {
        if (name.part == PartName::kTime) continue;
        names.push_back({std::string(name.text), name.part, {name.path.begin(), name.path.end()}});
      }
    }
  }
  // A dot does not split a field: `a.b` is the one-element path {"a.b"}.
  for (const std::string& field : settings.fields) names.push_back({field, {}, {field}});
  return NameWatch(std::move(names));
}

void NotingNames::noteIn(SeenNames& seen, const hello::console::LogLine& line) { seen.note(line); }

void SeenNames::restart(const NameWatch* watch) {
  watch_ = watch;
  // Equals the count of false entries in had_; at 0, note skips noteEach. With no watch had_ is
  // empty, so watch_ is never dereferenced.
  unseen_ = watch != nullptr ? watch->size() : 0;
  had_.assign(unseen_, false);
}

void SeenNames::noteEach(const hello::console::LogLine& line) {
  for (std::size_t i = 0; i < had_.size(); ++i) {
    if (!had_[i] && watch_->has(i, line)) {
      had_[i] = true;
      --unseen_;
    }
  }
}

void SeenNames::add(const SeenNames& other) {
  for (std::size_t i = 0; i < had_.size() && i < other.had_.size(); ++i) {
    // Names both records had are counted down once, or unseen_ would wrap below zero.
    if (!had_[i] && other.had_[i]) {
      had_[i] = true;
      --unseen_;
    }
  }
}

std::string SeenNames::report() const {
  std::string text;
  std::vector<std::string_view> told;  // A part and a member may be given alike: told once.
  for (std::size_t i = 0; i < had_.size(); ++i) {
    const std::string_view given = (*watch_)[i].given;
    if (had_[i] || std::ranges::find(told, given) != told.end()) continue;
    told.push_back(given);
    text += "logview: no line has a member named '";
    hello::console::appendShownText(text, given);
    text += "'\n";
  }
  return text;
}

}  // namespace logview
