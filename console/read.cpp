#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/logging/level.h>

#include "internal/compact_json.h"
#include "internal/time.h"

namespace hello::console {
namespace {

using detail::kPartMark;
using detail::kStackMark;

constexpr int kNotAnObject = 100;  // Beside the reader's own error codes.
constexpr int kNotAlone = 101;

// Why a line is not a log line: decoding errors carry the reader's reason in their message.
class ConsoleErrorCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "console"; }
  [[nodiscard]] std::string message(int code) const override {
    if (code == kNotAnObject) return "cannot decode event: JSON value is not an object";
    if (code == kNotAlone) return "cannot decode event: more than one JSON value on the line";
    return "cannot decode event: " + jsonCategory().message(code);
  }
};

const std::error_category& consoleCategory() {
  // Never destroyed: lines rendered from static destructors still get their error's text.
  static const ConsoleErrorCategory& category = *new ConsoleErrorCategory();
  return category;
}

// The members read as parts rather than fields; after kOwnParts, the other loggers' names for
// the message, the time and the level.
enum Part {
  kTime,
  kLevel,
  kCaller,
  kMessage,
  kError,
  kOwnParts,
  kMsg = kOwnParts,
  kEvent,
  kAtMessage,
  kCapitalMessage,
  kTs,
  kTimestamp,
  kAtTimestamp,
  kAsctime,
  kRealtime,
  kLevelname,
  kSeverity,
  kLvl,
  kDottedLevel,
  kLog,
  kPriority,
  kPartCount
};

// The names of each part, in the order they are looked for: the first the line has stands for it.
constexpr int kMessageNames[] = {kMessage, kMsg, kEvent, kAtMessage, kCapitalMessage};
constexpr int kTimeNames[] = {kTime, kTs, kTimestamp, kAtTimestamp, kAsctime, kRealtime};
constexpr int kLevelNames[] = {kLevel, kLevelname, kSeverity, kLvl, kDottedLevel, kLog, kPriority};

// Whether `text`, whose length is already known to be that of `literal`, is `literal`: a compare
// of a constant length, which the compiler does inline.
template <std::size_t N>
bool sameAs(std::string_view text, const char (&literal)[N]) {
  return std::memcmp(text.data(), literal, N - 1) == 0;
}

int partOf(std::string_view name, bool other_loggers) {
  switch (name.size()) {
    case 4: return sameAs(name, "time") ? kTime : -1;
    case 5:
      if (sameAs(name, "level")) return kLevel;
      if (sameAs(name, "error")) return kError;
      return other_loggers && sameAs(name, "event") ? kEvent : -1;
    case 6: return sameAs(name, "caller") ? kCaller : -1;
    case 7:
      if (sameAs(name, "message")) return kMessage;
      if (!other_loggers) return -1;
      if (sameAs(name, "MESSAGE")) return kCapitalMessage;
      return sameAs(name, "asctime") ? kAsctime : -1;
    default: break;
  }
  if (!other_loggers) return -1;
  switch (name.size()) {
    case 2: return sameAs(name, "ts") ? kTs : -1;
    case 3:
      if (sameAs(name, "msg")) return kMsg;
      if (sameAs(name, "lvl")) return kLvl;
      return sameAs(name, "log") ? kLog : -1;
    case 8:
      if (sameAs(name, "@message")) return kAtMessage;
      if (sameAs(name, "severity")) return kSeverity;
      return sameAs(name, "PRIORITY") ? kPriority : -1;
    case 9:
      if (sameAs(name, "timestamp")) return kTimestamp;
      if (sameAs(name, "levelname")) return kLevelname;
      return sameAs(name, "log.level") ? kDottedLevel : -1;
    case 10: return sameAs(name, "@timestamp") ? kAtTimestamp : -1;
    case 20: return sameAs(name, "__REALTIME_TIMESTAMP") ? kRealtime : -1;
    default: return -1;
  }
}

// The level of a line: the names as the logger writes them and, for other loggers, every
// logger's names in any case (the table of logging::kLevelNames) and the numbers of other JSON
// loggers (10 trace to 60 fatal).
Severity levelOf(const JsonDocument& doc, const JsonNode* node, bool other_loggers) {
  if (node == nullptr) return Severity::kNone;
  const std::string_view text = doc.text(*node);
  if (node->kind == JsonKind::kString) {
    // The usual case first, before the folding of letters.
    const Severity own = logging::readLevelName(text, logging::LevelNames::kOwn);
    return own != Severity::kNone || !other_loggers
               ? own
               : logging::readLevelName(text, logging::LevelNames::kAnyLogger);
  }
  if (node->kind == JsonKind::kNumber && other_loggers && text.size() == 2 && text[1] == '0' &&
      text[0] >= '1' && text[0] <= '6') {
    return static_cast<Severity>(text[0] - '1');
  }
  return Severity::kNone;
}

// The level of the system journal's PRIORITY, a syslog severity 0-7, as a number or a text.
Severity syslogLevel(const JsonDocument& doc, const JsonNode* node) {
  if (node->kind != JsonKind::kNumber && node->kind != JsonKind::kString) return Severity::kNone;
  const std::string_view text = doc.text(*node);
  if (text.size() != 1 || text[0] < '0' || text[0] > '7') return Severity::kNone;
  static constexpr Severity kSeverities[] = {Severity::kFatal, Severity::kFatal, Severity::kFatal,
                                             Severity::kError, Severity::kWarn,  Severity::kInfo,
                                             Severity::kInfo,  Severity::kDebug};
  return kSeverities[text[0] - '0'];
}

// The last member of `object` named "level", or kNoNode.
std::uint32_t levelInside(const JsonDocument& doc, const JsonNode& object) {
  if (object.kind != JsonKind::kObject) return kNoNode;
  std::uint32_t found = kNoNode;
  for (std::uint32_t i = object.first_child; i != kNoNode; i = doc.node(i).next) {
    if (doc.name(doc.node(i)) == "level") found = i;
  }
  return found;
}

// Whether `object` has a member not named "level".
bool holdsMoreThanLevel(const JsonDocument& doc, const JsonNode& object) {
  for (std::uint32_t i = object.first_child; i != kNoNode; i = doc.node(i).next) {
    if (doc.name(doc.node(i)) != "level") return true;
  }
  return false;
}

bool onlyWhiteSpace(std::string_view rest) {
  return std::ranges::all_of(
      rest, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Marks the stack traces inside the nested value `value` (the members of objects at any depth;
// not inside a trace that is a list of frames) and counts them.
std::uint32_t markNestedStacks(JsonDocument& doc, const JsonNode& value) {
  std::uint32_t found = 0;
  const bool object = value.kind == JsonKind::kObject;
  for (std::uint32_t i = value.first_child; i != kNoNode; i = doc.node(i).next) {
    const JsonNode& member = doc.node(i);
    if (object && internal::isStackTrace(doc, doc.name(member), member)) {
      doc.setMark(i, kStackMark);
      ++found;
    } else if (member.kind == JsonKind::kObject || member.kind == JsonKind::kArray) {
      found += markNestedStacks(doc, member);
    }
  }
  return found;
}

// Which time texts the reading of `other_loggers` and `read_fractions` takes.
internal::TimeSyntax syntaxOf(bool other_loggers, bool read_fractions) {
  return other_loggers    ? internal::TimeSyntax::kAnyLogger
         : read_fractions ? internal::TimeSyntax::kOwnWithFraction
                          : internal::TimeSyntax::kOwn;
}

// A time written as a number since the epoch (or a text of its digits): out of line, so that
// the path of a time text stays short.
[[gnu::noinline]] void readEpochNumber(detail::LineTime& time, std::string_view text) {
  if (const std::optional<internal::Instant> instant = internal::parseEpochNumber(text)) {
    time.instant = *instant;
    time.has_instant = true;
  }
}

// The times of the other forms, out of line, so that the commonest form's path stays short and
// keeps its values in registers: every other time text, numbers, and texts of digits.
[[gnu::noinline]] void readOtherTime(detail::LineTime& time, std::string_view text, bool is_text,
                                     bool other_loggers, bool read_fractions, bool instant_wanted) {
  if (is_text) {
    time.has_reading =
        internal::parseTimeText(text, syntaxOf(other_loggers, read_fractions), time.reading);
  }
  if (time.has_reading) {
    if (instant_wanted) {
      time.instant = internal::instantOf(time.reading);
      time.has_instant = true;
    }
  } else if (other_loggers) {
    readEpochNumber(time, text);
  }
}

// Reads a time text or number: the logger's own form (with a fraction when read_fractions), or
// for other loggers every logger's texts, numbers and texts of digits since the epoch. The
// instant of a text is worked out only when it is wanted: a program's own time, shown as
// written, needs none.
void readTimeValue(detail::LineTime& time, std::string_view text, bool is_text, bool other_loggers,
                   bool read_fractions, bool instant_wanted) {
  // The commonest form first, by its fixed places, with its instant.
  if (is_text && internal::parseCommonTime(text, other_loggers || read_fractions, time.reading,
                                           instant_wanted ? &time.instant : nullptr)) {
    time.has_reading = true;
    time.has_instant = instant_wanted;
    return;
  }
  readOtherTime(time, text, is_text, other_loggers, read_fractions, instant_wanted);
}

}  // namespace

// Reads lines into LogLines: a friend of both, so that LogLine's state stays its own.
class LineReader {
 public:
  static ReadResult read(std::string_view line, const ReadPolicy& policy, JsonDocument& doc);
  // Reads the time of `line`, inline on the reading's path.
  [[gnu::always_inline]] static void readTime(const LogLine& line) {
    detail::LineTime& time = line.time_;
    time.read = true;
    if (time.node != nullptr) {
      if (time.node->kind == JsonKind::kString || time.node->kind == JsonKind::kNumber) {
        readTimeValue(time, line.doc_->text(*time.node), time.node->kind == JsonKind::kString,
                      line.other_loggers_, line.read_fractions_, line.instants_);
      }
    } else if (time.from_text) {
      readTimeValue(time, time.text, true, line.other_loggers_, line.read_fractions_,
                    line.instants_);
    }
  }
};

ReadResult LineReader::read(std::string_view line, const ReadPolicy& policy, JsonDocument& doc) {
  if (const std::error_code e = doc.parse(line, {.keep_bad_bytes = policy.keep_bad_bytes})) {
    return ReadResult(e.value());
  }
  const JsonNode& root = doc.node(0);
  if (root.kind != JsonKind::kObject && (policy.whole_line || root.kind != JsonKind::kNull)) {
    return ReadResult(kNotAnObject);
  }
  if (policy.whole_line && !onlyWhiteSpace({line.data() + doc.end(), line.size() - doc.end()})) {
    return ReadResult(kNotAlone);
  }
  // Members that may fill a part are picked out as they come (the last of a name wins) and marked
  // in the document; the others are the fields. The other loggers' names are cleared only for a
  // line that has one.
  const JsonNode* parts[kPartCount];
  std::fill(parts, parts + kOwnParts, nullptr);
  bool aliases = false;
  std::uint32_t stacks = 0;
  // In locals: the marks written into the document might otherwise be taken to change them.
  const bool other_loggers = policy.other_loggers;
  const bool stack_traces = policy.stack_traces;
  for (std::uint32_t i = root.first_child; i != kNoNode; i = doc.node(i).next) {
    const JsonNode& member = doc.node(i);
    const std::string_view name = doc.name(member);
    const int part = partOf(name, other_loggers);
    if (part >= 0) {
      if (part >= kOwnParts && !aliases) {
        aliases = true;
        std::fill(parts + kOwnParts, parts + kPartCount, nullptr);
      }
      parts[part] = &member;
      doc.setMark(i, kPartMark);
    }
    if (stack_traces) {
      if (part < 0 && internal::isStackTrace(doc, name, member)) {  // A text, or frames.
        doc.setMark(i, kStackMark);
        ++stacks;
      } else if (member.kind >= JsonKind::kArray) {  // An array or an object.
        stacks += markNestedStacks(doc, member);
      }
    }
  }
  // Other loggers' names stand in for absent ones, in the order of their lists ("event" when it
  // is a text, "log" when it is an object with a level); those that stand in for none are fields.
  int message_part = kMessage;
  int time_part = kTime;
  int level_part = kLevel;
  std::uint32_t log_level = kNoNode;
  if (aliases) {
    const auto stands_in = [&](int part) {
      if (parts[part] == nullptr) return false;
      if (part == kEvent) return parts[part]->kind == JsonKind::kString;
      if (part == kLog) {
        log_level = levelInside(doc, *parts[part]);
        return log_level != kNoNode;
      }
      return true;
    };
    const auto first_of = [&](std::span<const int> names) {
      for (const int part : names) {
        if (stands_in(part)) return part;
      }
      return names.front();
    };
    message_part = first_of(kMessageNames);
    time_part = first_of(kTimeNames);
    level_part = first_of(kLevelNames);
    for (int part = kOwnParts; part < kPartCount; ++part) {
      if (parts[part] == nullptr || part == message_part || part == time_part) continue;
      if (part == level_part && (part != kLog || !holdsMoreThanLevel(doc, *parts[part]))) {
        continue;  // The object the level was read from is shown without it, when it holds more.
      }
      doc.setMark(doc.indexOf(*parts[part]), 0);
    }
  }
  const JsonNode* level_node = level_part == kLog ? &doc.node(log_level) : parts[level_part];
  const Severity level = level_part == kPriority ? syslogLevel(doc, level_node)
                                                 : levelOf(doc, level_node, other_loggers);
  // For other loggers a null time is none, so that a text from outside may stand in for it.
  const JsonNode* time = parts[time_part];
  if (time != nullptr && time->kind == JsonKind::kNull && other_loggers) time = nullptr;
  // The line is made once, in the result, with what it holds (and its time, when it is needed
  // now).
  return ReadResult(std::in_place, &doc, line,
                    detail::LineParts{.time = time,
                                      .level = level_node,
                                      .caller = parts[kCaller],
                                      .message = parts[message_part],
                                      .error = parts[kError],
                                      .hidden = level_part == kLog ? log_level : kNoNode},
                    level, stacks, policy);
}

ReadResult readLine(std::string_view line, const ReadPolicy& policy, JsonDocument& doc) {
  return LineReader::read(line, policy, doc);
}

std::error_code ReadResult::error() const {
  if (error_ == 0) return {};
  return {error_, consoleCategory()};
}

LogLine::LogLine(const JsonDocument* doc, std::string_view bytes, const detail::LineParts& parts,
                 Severity level, std::uint32_t stack_traces, const ReadPolicy& policy)
    : doc_(doc),
      bytes_(bytes),
      parts_(parts),
      time_{.node = parts.time},
      stack_traces_(stack_traces),
      level_(level),
      other_loggers_(policy.other_loggers),
      read_fractions_(policy.read_fractions),
      keep_bad_bytes_(policy.keep_bad_bytes),
      instants_(policy.instants),
      stack_traces_looked_for_(policy.stack_traces) {
  if (doc != nullptr && (policy.need & Need::kTime)) LineReader::readTime(*this);
}

LogLine LogLine::ofText(std::string_view text, const ReadPolicy& policy) {
  return {nullptr, text, detail::LineParts{.message_text = text}, Severity::kNone, 0, policy};
}

void LogLine::standInTime(std::string_view text) {
  if (time_.node != nullptr || text.empty()) return;
  time_ = detail::LineTime{};
  time_.text = text;
  time_.from_text = true;
}

void LogLine::readTime() const { LineReader::readTime(*this); }

const detail::LineTime& LogLine::timeRead() const {
  if (!time_.read) readTime();
  return time_;
}

std::optional<std::int64_t> LogLine::time() const {
  const detail::LineTime& time = timeRead();
  if (!time.has_instant) {
    if (!time.has_reading) return std::nullopt;
    time_.instant = internal::instantOf(time.reading);
    time_.has_instant = true;
  }
  return internal::nanosecondsSinceEpoch(time.instant);
}

const JsonNode* LogLine::part(PartName part) const {
  switch (part) {
    case PartName::kTime: return parts_.time;
    case PartName::kLevel: return parts_.level;
    case PartName::kCaller: return parts_.caller;
    case PartName::kMessage: return parts_.message;
  }
  return nullptr;
}

const JsonNode* LogLine::find(std::span<const std::string_view> path) const {
  if (doc_ == nullptr) return nullptr;
  const JsonNode* at = &doc_->node(0);
  for (const std::string_view name : path) {
    if (at->kind != JsonKind::kObject) return nullptr;
    const JsonNode* found = nullptr;
    for (std::uint32_t i = at->first_child; i != kNoNode; i = doc_->node(i).next) {
      const JsonNode& member = doc_->node(i);
      if (member.name_length != name.size()) continue;
      // Most members of the same length differ in the first byte: no call to compare the rest.
      const std::string_view member_name = doc_->name(member);
      if (!name.empty() && member_name[0] != name[0]) continue;
      if (member_name == name) found = &member;  // The last of the name.
    }
    if (found == nullptr) return nullptr;
    at = found;
  }
  return at;
}

std::optional<std::int64_t> readTimeText(std::string_view text) {
  detail::LineTime time;
  readTimeValue(time, text, true, true, false, true);
  if (!time.has_instant) return std::nullopt;
  return internal::nanosecondsSinceEpoch(time.instant);
}

}  // namespace hello::console
