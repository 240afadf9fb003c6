#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <hello/console/json_reader.h>
#include <hello/console/renderer.h>
#include <hello/text/hex.h>
#include <hello/text/json_string.h>
#include <hello/text/line_buffer.h>
#include <hello/text/quote.h>
#include <hello/text/scan.h>
#include <hello/text/thread_scratch.h>
#include <hello/text/utf8.h>

#include "internal/compact_json.h"
#include "internal/parts.h"
#include "internal/time.h"

namespace hello::console {
namespace {

using internal::DecodedMember;
using internal::JsonTextWriter;
using internal::Sgr;
using text::internal::LineBuffer;

constexpr int kNotAnObject = 100;  // Beside the reader's own error codes.
constexpr int kNotAlone = 101;

// Errors of the renderer: decoding errors carry the reader's reason in their message.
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

// Per-thread scratch, so that rendering allocates nothing once it has grown. It lasts until the
// process ends, so that lines logged by static destructors still render.
struct Scratch {
  JsonDocument doc;
  std::vector<DecodedMember> fields;
  std::vector<std::string_view> stacks;  // Stack traces shown below the line.
  LineBuffer line;
  std::string text;
};

void appendUnicodeEscape(LineBuffer& out, char32_t code) {
  out += "\\u";
  text::appendHex(out, code, 4);
}

// A JSON string inside a nested value of a line from outside: what appendShownText escapes,
// written as \uXXXX (a surrogate pair above U+FFFF); the JSON escapes for the quotation mark, the
// backslash and the C0 controls; a byte that is not UTF-8 (kept by the reader) as \xNN.
void appendEscapedJsonText(LineBuffer& out, std::string_view text) {
  out.push_back('"');
  if (!text::internal::hasSpecialByte(text)) {
    out += text;
    out.push_back('"');
    return;
  }
  while (!text.empty()) {
    const text::Utf8Char c = text::decodeUtf8(text);
    if (c.length == 0) {
      out += "\\x";
      text::appendHex(out, static_cast<unsigned char>(text.front()), 2);
      text.remove_prefix(1);
      continue;
    }
    const char32_t code = c.code;
    if (code == '"' || code == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(code));
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == ' ' || (code >= 0x20 && text::isPrintable(code))) {
      out += text.substr(0, c.length);
    } else if (code > 0xFFFF) {
      appendUnicodeEscape(out, 0xD800 + ((code - 0x10000) >> 10));
      appendUnicodeEscape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      appendUnicodeEscape(out, code);
    }
    text.remove_prefix(c.length);
  }
  out.push_back('"');
}

// The members shown as parts rather than fields; after kOwnParts, the other loggers' names for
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

// A level's name exactly as the logger writes it.
Level ownLevelName(std::string_view text) {
  switch (text.size()) {
    case 4:
      if (sameAs(text, "info")) return Level::kInfo;
      return sameAs(text, "warn") ? Level::kWarn : Level::kNone;
    case 5:
      if (sameAs(text, "debug")) return Level::kDebug;
      if (sameAs(text, "error")) return Level::kError;
      if (sameAs(text, "fatal")) return Level::kFatal;
      return sameAs(text, "panic") ? Level::kPanic : Level::kNone;
    default: return Level::kNone;
  }
}

// The level of a line: the names as the logger writes them and, for other loggers, every
// logger's names in any case (levelNamed) and the numbers of other JSON loggers (10 trace to 60
// fatal).
Level levelOf(const JsonDocument& doc, const JsonNode* node, bool other_loggers) {
  if (node == nullptr) return Level::kNone;
  const std::string_view text = doc.text(*node);
  if (node->kind == JsonKind::kString) {
    const Level own = ownLevelName(text);  // The usual case, before the folding of letters.
    return own != Level::kNone || !other_loggers ? own : levelNamed(text);
  }
  if (node->kind == JsonKind::kNumber && other_loggers && text.size() == 2 && text[1] == '0' &&
      text[0] >= '1' && text[0] <= '6') {
    return static_cast<Level>(text[0] - '1');
  }
  return Level::kNone;
}

// The level of the system journal's PRIORITY, a syslog severity 0-7, as a number or a text.
Level syslogLevel(const JsonDocument& doc, const JsonNode* node) {
  if (node->kind != JsonKind::kNumber && node->kind != JsonKind::kString) return Level::kNone;
  const std::string_view text = doc.text(*node);
  if (text.size() != 1 || text[0] < '0' || text[0] > '7') return Level::kNone;
  static constexpr Level kSeverities[] = {Level::kFatal, Level::kFatal, Level::kFatal,
                                          Level::kError, Level::kWarn,  Level::kInfo,
                                          Level::kInfo,  Level::kDebug};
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

bool listed(std::span<const std::string> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// A line's time: the member shown as it, or the wrapper's time text, and what it was read as.
// Flags rather than optionals: the reading is made in place and moved to the shown zone in place,
// never copied whole (see parseTimeText).
struct LineTime {
  const JsonNode* node = nullptr;  // A member of the line: shown even when it is null (<nil>).
  std::string_view text;           // The wrapper's text, when no member is shown.
  bool from_wrapper = false;
  bool has_reading = false;  // `reading` holds its fields as written, for a time text.
  bool has_instant = false;  // `instant` holds when it was, when it was read as a time.
  internal::TimeReading reading;
  internal::Instant instant;
};

// A time written as a number since the epoch (or a text of its digits): out of line, so that
// the path of a time text stays short.
[[gnu::noinline]] void readEpochNumber(LineTime& time, std::string_view text) {
  if (const std::optional<internal::Instant> instant = internal::parseEpochNumber(text)) {
    time.instant = *instant;
    time.has_instant = true;
  }
}

// The times of the other forms, out of line, so that the commonest form's path stays short and
// keeps its values in registers: every other time text, numbers, and texts of digits.
[[gnu::noinline]] void readOtherTime(LineTime& time, std::string_view text, bool is_text,
                                     const RenderPolicy& policy, bool instant_wanted) {
  if (is_text) {
    time.has_reading =
        internal::parseTimeText(text,
                                policy.other_loggers    ? internal::TimeSyntax::kAnyLogger
                                : policy.read_fractions ? internal::TimeSyntax::kOwnWithFraction
                                                        : internal::TimeSyntax::kOwn,
                                time.reading);
  }
  if (time.has_reading) {
    if (instant_wanted) {
      time.instant = internal::instantOf(time.reading);
      time.has_instant = true;
    }
  } else if (policy.other_loggers) {
    readEpochNumber(time, text);
  }
}

// Reads a time text or number as `policy` reads times: the logger's own form (with a fraction
// when read_fractions), or for other loggers every logger's texts, numbers and texts of digits
// since the epoch. The instant of a text is worked out only when it is wanted, or needed to show
// the time: a program's own time, shown as written, needs none.
void readTime(LineTime& time, std::string_view text, bool is_text, const RenderPolicy& policy,
              bool want_instant) {
  const bool instant_wanted =
      want_instant || policy.other_loggers || policy.utc || policy.local_zone;
  // The commonest form first, by its fixed places, with its instant.
  if (is_text &&
      internal::parseCommonTime(text, policy.other_loggers || policy.read_fractions, time.reading,
                                instant_wanted ? &time.instant : nullptr)) {
    time.has_reading = true;
    time.has_instant = instant_wanted;
    return;
  }
  readOtherTime(time, text, is_text, policy, instant_wanted);
}

// The time of a line whose time member (after the aliases) is `node`, with `wrapper` around it.
// For other loggers a null member counts as none, and the wrapper's time stands in for none.
void lineTime(LineTime& time, const JsonDocument& doc, const JsonNode* node, const Wrapper* wrapper,
              const RenderPolicy& policy, bool want_instant) {
  if (node != nullptr && (node->kind != JsonKind::kNull || !policy.other_loggers)) {
    time.node = node;
    if (node->kind == JsonKind::kString || node->kind == JsonKind::kNumber) {
      readTime(time, doc.text(*node), node->kind == JsonKind::kString, policy, want_instant);
    }
  } else if (wrapper != nullptr && !wrapper->time.empty()) {
    time.text = wrapper->time;
    time.from_wrapper = true;
    readTime(time, time.text, true, policy, want_instant);
  }
}

// The fields of a time read as a number, shown in UTC or in the local zone, or else at UTC (a
// number has no offset written), filled into `fields`; nullptr when it is shown as its text. (A
// time text read is shown by LineBuilder::movedReading.)
const internal::TimeReading* instantFields(const LineTime& time, const RenderPolicy& policy,
                                           internal::TimeReading& fields) {
  if (!time.has_instant) return nullptr;
  const int offset =
      !policy.utc && policy.local_zone ? internal::localOffset(time.instant.seconds) : 0;
  return internal::atOffset(time.instant, offset, fields) ? &fields : nullptr;
}

// Builds one console line in the scratch line.
class LineBuilder {
 public:
  // Starts the line empty, with room for `room` bytes (see lineRoom): the parts are then written
  // without a check each, except on the paths that may write more than their share of it.
  LineBuilder(Scratch& scratch, const JsonDocument& doc, const RenderPolicy& policy,
              std::size_t room)
      : doc_(doc),
        out_(scratch.line),
        text_(scratch.text),
        stacks_(scratch.stacks),
        policy_(policy),
        room_(room),
        escaped_(policy.text == ShownText::kEscaped) {
    style_.write_text = escaped_ ? &appendEscapedJsonText : &text::internal::appendJsonString;
    stacks_.clear();
    if (policy.stack_traces == StackTraces::kBelow) style_.stacks = &stacks_;
    out_.clear();
    out_.ensure(room_);
  }

  void open(Sgr code) {
    if (policy_.color) internal::openColor(out_, code);
  }
  void close() {
    if (policy_.color) internal::closeColor(out_);
  }

  // Text shown without quotes; `plain` is the reader's word that it is printable ASCII.
  void shown(std::string_view text, bool plain) {
    if (!escaped_ || plain) [[likely]] {
      out_.put(text);
      return;
    }
    shownEscaped(text);
  }
  // The escaped form, out of line: most texts are plain.
  [[gnu::noinline]] void shownEscaped(std::string_view text) {
    std::string& escaped = text_;
    escaped.clear();
    appendShownText(escaped, text);
    putGrown(escaped);
  }
  // Compact JSON checks its own room (its escaped texts may outgrow their share), then the room
  // for the rest of the line is made again.
  void compact(const JsonNode& n) {
    internal::appendCompactJson(out_, doc_, n, style_);
    out_.ensure(room_);
  }
  // Writes an escaped form, which may be longer than its share of the room, and keeps the room
  // for the rest of the line: one check, on the path of escaped text only.
  void putGrown(std::string_view escaped) {
    out_.ensure(escaped.size() + room_);
    out_.put(escaped);
  }

  // The time part and the space after it. Other loggers' lines without a time have no time part;
  // the logger's own show "<nil>".
  void timePart(LineTime& time) {
    if (time.node == nullptr && !time.from_wrapper && policy_.other_loggers) return;
    const std::size_t start = out_.size();
    open(Sgr::kDarkGray);
    if (time.has_reading && movedReading(time)) [[likely]] {
      // A time text read, in the zone it is shown in: written straight into the line.
      char* at = out_.cursor();
      out_.commit(at + internal::showTime(time.reading, policy_.time, at));
    } else {
      timeOther(time);
    }
    close();
    if (out_.size() != start) out_.putChar(' ');
  }

  // Whether the time text read is shown by its fields, moved in place to the zone it is shown in:
  // UTC, the local zone, or as written (a time read without an offset, local time, in the local
  // zone); false when it is shown as its text.
  bool movedReading(LineTime& time) const {
    internal::TimeReading& reading = time.reading;
    if (!policy_.utc && !policy_.local_zone && reading.has_offset) return true;
    if (!time.has_instant) return false;
    const int offset = policy_.utc ? 0 : internal::localOffset(time.instant.seconds);
    return internal::moveToOffset(reading, time.instant, offset);
  }

  // Every other time part: <nil>, a time from a number, a time shown as its text, compact JSON.
  [[gnu::noinline]] void timeOther(LineTime& time) {
    if (!time.from_wrapper && (time.node == nullptr || time.node->kind == JsonKind::kNull)) {
      out_.putFixed("<nil>", 5);
    } else if (time.from_wrapper || time.node->kind == JsonKind::kString ||
               time.node->kind == JsonKind::kNumber) {
      // A text read as a time comes here only when it is shown as its text (see movedReading).
      internal::TimeReading from_instant;
      if (const internal::TimeReading* fields =
              time.has_reading ? nullptr : instantFields(time, policy_, from_instant)) {
        // Written straight into the line, not copied there from a buffer of its own.
        char* at = out_.cursor();
        out_.commit(at + internal::showTime(*fields, policy_.time, at));
      } else if (time.from_wrapper) {
        shown(time.text, false);
      } else {
        shown(doc_.text(*time.node), time.node->text_plain);
      }
    } else {
      compact(*time.node);
    }
  }

  void levelPart(Level level) { internal::writeLevelPart(out_, level, policy_.color); }

  void callerPart(const JsonNode* caller) {
    if (caller == nullptr || caller->kind != JsonKind::kString) return;
    if (doc_.text(*caller).empty()) return;
    // Read for every line that shows a caller: the program may have changed directory.
    char cwd[PATH_MAX];
    const std::string_view working_directory = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    open(Sgr::kBold);
    // Escaped as shown: after the working directory is cut away.
    shown(internal::trimCaller(doc_.text(*caller), working_directory), caller->text_plain);
    close();
    open(Sgr::kCyan);
    out_.putFixed(" >", 2);
    close();
  }

  void messagePart(const JsonNode* message) {
    if (message == nullptr || message->kind == JsonKind::kNull) return;
    if (message->kind == JsonKind::kString || message->kind == JsonKind::kNumber) {
      shown(doc_.text(*message), message->text_plain);
    } else {
      compact(*message);
    }
  }

  // True when the member is a stack trace shown below the line (kept for stackLines) rather
  // than as a field.
  bool takenBelow(std::string_view name, const JsonNode& value) {
    if (style_.stacks == nullptr || !internal::isStackTrace(doc_, name, value)) return false;
    stacks_.push_back(doc_.text(value));
    return true;
  }

  // A field, after a space.
  void field(std::string_view name, const JsonNode& value) {
    out_.putChar(' ');
    const bool is_error = name.size() == 5 && sameAs(name, "error");
    open(is_error ? Sgr::kRed : Sgr::kCyan);
    if (escaped_ && value.name_needs_quotes) {
      std::string& quoted = text_;  // A name that could pass for more than one field.
      quoted.clear();
      text::appendQuoted(quoted, name);
      putGrown(quoted);
    } else {
      shown(name, value.name_plain);
    }
    out_.putChar('=');
    close();
    if (is_error) open(Sgr::kRed);
    fieldValue(value);
    if (is_error) close();
  }

  // A field's value as the console form shows it after its "=": a text in the quoted form when
  // it needs quoting and as it is otherwise, any other value as compact JSON.
  void fieldValue(const JsonNode& value) {
    switch (value.kind) {
      case JsonKind::kString: {
        const std::string_view text = doc_.text(value);
        if (!internal::needsQuoting(text)) {
          out_.put(text);
          return;
        }
        text_.clear();
        text::appendQuoted(text_, text);
        putGrown(text_);
        return;
      }
      case JsonKind::kNumber: out_.put(doc_.text(value)); return;
      case JsonKind::kTrue: out_.putFixed("true", 4); return;
      case JsonKind::kFalse: out_.putFixed("false", 5); return;
      case JsonKind::kNull: out_.putFixed("null", 4); return;
      case JsonKind::kArray:
      case JsonKind::kObject: compact(value); return;
    }
  }

  // The stack traces taken from the fields, below the line: each of their lines (a carriage
  // return before its line feed dropped, a last line feed ending the last line) on a line of its
  // own after kStackIndent, escaped as shown text.
  void stackLines() {
    for (std::string_view stack : stacks_) {
      while (!stack.empty()) {
        const std::size_t end = stack.find('\n');
        std::string_view line = stack.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Stack lines are not in the line's room (each adds its indent): room for each is made.
        out_.ensure(kStackIndent.size() + line.size() + 1 + room_);
        out_.put(kStackIndent);
        shown(line, false);
        out_.putChar('\n');
        if (end == std::string_view::npos) break;
        stack.remove_prefix(end + 1);
      }
    }
  }

  void setHidden(std::uint32_t node) { style_.hidden = node; }

  // Appends one space after a part that appended anything.
  void spaceAfterPart(std::size_t part_start) {
    if (out_.size() != part_start) out_.putChar(' ');
  }
  void putChar(char c) { out_.putChar(c); }
  [[nodiscard]] std::size_t size() const { return out_.size(); }

 private:
  // No console line begins with a space, so an indented line cannot pass for one.
  static constexpr std::string_view kStackIndent = "    ";

  const JsonDocument& doc_;
  LineBuffer& out_;
  std::string& text_;
  std::vector<std::string_view>& stacks_;
  const RenderPolicy& policy_;
  std::size_t room_;
  bool escaped_;
  internal::CompactStyle style_;
};

// Room for all that a console line of `line` can take, outside the escaped forms (which check
// their own): a text or name the reader decoded is no longer than its JSON, or three times it
// where bytes that are not UTF-8 become U+FFFD; a field adds at most 20 bytes to its member's
// (a space, "=" and two colours against quotes, a colon and a comma); the time, level and caller
// parts, their colours, the line feed and the slack of the fixed-size copies are within kLineRoom;
// and the wrapper's time is not in the line.
constexpr std::size_t kLineRoom = 256;
constexpr std::size_t kFieldRoom = 32;
std::size_t lineRoom(std::string_view line, const RenderPolicy& policy, std::size_t fields,
                     const Wrapper* wrapper) {
  return line.size() * (policy.keep_bad_bytes ? 1 : 3) + (fields + 1) * kFieldRoom + kLineRoom +
         (wrapper != nullptr ? wrapper->time.size() : 0);
}

bool onlyWhiteSpace(std::string_view rest) {
  return std::ranges::all_of(
      rest, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

void noteTime(LineFacts* facts, const LineTime& time, std::optional<std::int64_t>& instant) {
  if (time.has_instant) instant = internal::nanosecondsSinceEpoch(time.instant);
  if (facts != nullptr) facts->time = instant;
}

// A wrapped line that is not a log line, as the message of a console line with the wrapper's time
// and no level. Under a level or a filter it goes with the line before it.
LineKind renderWrappedText(std::string_view line, const RenderPolicy& policy, Scratch& scratch,
                           LineFacts* facts, const Wrapper& wrapper) {
  LineTime time;
  lineTime(time, scratch.doc, nullptr, &wrapper, policy, true);
  std::optional<std::int64_t> instant;
  if (facts != nullptr) facts->level = Level::kNone;
  noteTime(facts, time, instant);
  const LineKind kind = policy.min_level != Level::kNone || policy.filter != nullptr
                            ? LineKind::kFollows
                            : LineKind::kShown;
  if (policy.decide_only) return kind;
  LineBuilder b(scratch, scratch.doc, policy, lineRoom(line, policy, 0, &wrapper));
  b.timePart(time);
  b.levelPart(Level::kNone);
  b.putChar(' ');
  b.shown(line, false);
  b.putChar('\n');
  return kind;
}

// Renders `line` into the scratch line; `error` (a code of consoleCategory) says why a line is not
// a log line. The code stays a number until a caller needs it, so a line that renders makes no
// error_code.
LineKind renderInto(std::string_view line, const RenderPolicy& policy, Scratch& scratch, int& error,
                    LineFacts* facts, const Wrapper* wrapper) {
  JsonDocument& doc = scratch.doc;
  if (const std::error_code e = doc.parse(line, {.keep_bad_bytes = policy.keep_bad_bytes})) {
    error = e.value();
  } else if (const JsonNode& root = doc.node(0);
             root.kind != JsonKind::kObject &&
             (policy.whole_line || root.kind != JsonKind::kNull)) {
    error = kNotAnObject;
  } else if (policy.whole_line && !onlyWhiteSpace(line.substr(doc.end()))) {
    error = kNotAlone;
  }
  if (error != 0) {
    if (wrapper != nullptr && wrapper->text_is_message) {
      return renderWrappedText(line, policy, scratch, facts, *wrapper);
    }
    return LineKind::kNotLog;
  }
  const JsonNode& root = doc.node(0);
  // Members that may fill a part are picked out as they come (the last of a name wins); the
  // others are the fields.
  // The other loggers' names are cleared only for a line that has one.
  const JsonNode* parts[kPartCount];
  std::fill(parts, parts + kOwnParts, nullptr);
  std::vector<DecodedMember>& fields = scratch.fields;
  fields.clear();
  bool aliases = false;
  for (std::uint32_t i = root.first_child; i != kNoNode; i = doc.node(i).next) {
    const JsonNode& member = doc.node(i);
    const std::string_view name = doc.name(member);
    if (const int part = partOf(name, policy.other_loggers); part >= 0) {
      if (part >= kOwnParts && !aliases) {
        aliases = true;
        std::fill(parts + kOwnParts, parts + kPartCount, nullptr);
      }
      parts[part] = &member;
    } else {
      fields.emplace_back(name, i);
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
      // Nodes are numbered in the document's one array of them.
      fields.emplace_back(doc.name(*parts[part]), static_cast<std::uint32_t>(parts[part] - &root));
    }
  }
  const JsonNode* level_node = level_part == kLog ? &doc.node(log_level) : parts[level_part];
  const Level level = level_part == kPriority ? syslogLevel(doc, level_node)
                                              : levelOf(doc, level_node, policy.other_loggers);
  if (facts != nullptr) facts->level = level;
  if (policy.min_level != Level::kNone && (level == Level::kNone || level < policy.min_level)) {
    return LineKind::kFiltered;
  }
  LineTime time;
  lineTime(time, doc, parts[time_part], wrapper, policy,
           facts != nullptr || policy.filter != nullptr);
  std::optional<std::int64_t> instant;
  noteTime(facts, time, instant);
  LineKind kind = LineKind::kShown;
  if (policy.filter != nullptr) {
    const JsonNode* line_parts[4] = {time.node, level_node, parts[kCaller], parts[message_part]};
    switch (policy.filter->judge(LogLine(doc, line_parts, level, instant))) {
      case LineFilter::Verdict::kKeep: break;
      case LineFilter::Verdict::kDrop: return LineKind::kFiltered;
      case LineFilter::Verdict::kAsBefore: kind = LineKind::kFollows; break;
    }
  }
  if (policy.decide_only) return kind;
  bool show_error = parts[kError] != nullptr;
  if (!policy.fields.empty() || !policy.omit.empty()) {
    std::erase_if(fields, [&](const DecodedMember& m) {
      return (!policy.fields.empty() && !listed(policy.fields, m.name)) ||
             listed(policy.omit, m.name);
    });
    show_error = show_error && (policy.fields.empty() || listed(policy.fields, "error")) &&
                 !listed(policy.omit, "error");
  }
  internal::sortMembersKeepLast(fields);

  LineBuilder b(scratch, doc, policy, lineRoom(line, policy, fields.size(), wrapper));
  if (level_part == kLog) b.setHidden(log_level);
  b.timePart(time);
  b.levelPart(level);
  b.putChar(' ');
  const std::size_t start = b.size();
  b.callerPart(parts[kCaller]);
  b.spaceAfterPart(start);
  b.messagePart(parts[message_part]);
  // Fields: "error" first, then the others in byte order. The space before the first one parts
  // it from the message; the others part the fields.
  if (show_error) b.field("error", *parts[kError]);
  for (const DecodedMember& m : fields) {
    const JsonNode& value = doc.node(m.node);
    if (!b.takenBelow(m.name, value)) b.field(m.name, value);
  }
  b.putChar('\n');
  b.stackLines();
  return kind;
}

}  // namespace

void appendShownText(std::string& out, std::string_view text) {
  while (!text.empty()) {
    // Runs of printable ASCII go in one piece, the quote, the backslash and the tab with them.
    std::size_t plain = 0;
    while (true) {
      plain += text::internal::findSpecialByte(text.substr(plain));
      if (plain == text.size() ||
          (text[plain] != '"' && text[plain] != '\\' && text[plain] != '\t')) {
        break;
      }
      ++plain;
    }
    out.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) return;
    const text::QuotedCharacter c = text::inspectCharacter(text);
    if (c.escaped) {
      text.remove_prefix(text::appendQuotedCharacter(out, text));
    } else {
      out.append(text.substr(0, c.length));
      text.remove_prefix(c.length);
    }
  }
}

void appendPassThrough(std::string& out, std::string_view line) {
  appendShownText(out, line);
  out.push_back('\n');
}

Level levelNamed(std::string_view name) {
  char lower[11];  // As long as the longest name, "information".
  if (name.size() > sizeof lower) return Level::kNone;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"trace", Level::kTrace},      {"debug", Level::kDebug},    {"info", Level::kInfo},
      {"information", Level::kInfo}, {"notice", Level::kInfo},    {"warn", Level::kWarn},
      {"warning", Level::kWarn},     {"error", Level::kError},    {"err", Level::kError},
      {"fatal", Level::kFatal},      {"critical", Level::kFatal}, {"crit", Level::kFatal},
      {"alert", Level::kFatal},      {"emerg", Level::kFatal},    {"emergency", Level::kFatal},
      {"panic", Level::kPanic},
  };
  const std::string_view folded(lower, name.size());
  for (const auto& [known, level] : kNames) {
    if (folded == known) return level;
  }
  return Level::kNone;
}

std::optional<std::int64_t> readTimeText(std::string_view text) {
  LineTime time;
  readTime(time, text, true, RenderPolicy{.other_loggers = true}, true);
  if (!time.has_instant) return std::nullopt;
  return internal::nanosecondsSinceEpoch(time.instant);
}

const JsonNode* LogLine::find(std::span<const std::string_view> path) const {
  const JsonNode* at = &root();
  for (const std::string_view name : path) {
    if (at->kind != JsonKind::kObject) return nullptr;
    const JsonNode* found = nullptr;
    for (std::uint32_t i = at->first_child; i != kNoNode; i = doc_.node(i).next) {
      const JsonNode& member = doc_.node(i);
      if (member.name_length != name.size()) continue;
      // Most members of the same length differ in the first byte: no call to compare the rest.
      const std::string_view member_name = doc_.name(member);
      if (!name.empty() && member_name[0] != name[0]) continue;
      if (member_name == name) found = &member;  // The last of the name.
    }
    if (found == nullptr) return nullptr;
    at = found;
  }
  return at;
}

LineKind renderLine(std::string_view line, const RenderPolicy& policy, std::string& out,
                    LineFacts* facts, const Wrapper* wrapper) {
  Scratch& scratch = text::internal::ThreadScratch<Scratch>::get();
  int error = 0;
  const LineKind kind = renderInto(line, policy, scratch, error, facts, wrapper);
  if ((kind == LineKind::kShown || kind == LineKind::kFollows) && !policy.decide_only) {
    out.append(scratch.line.view());
  }
  return kind;
}

logging::WriteResult ConsoleRenderer::writeLine(logging::LogLevel /*level*/,
                                                std::string_view line) {
  Scratch& scratch = text::internal::ThreadScratch<Scratch>::get();
  int error = 0;
  switch (renderInto(line, policy_, scratch, error, nullptr, nullptr)) {
    case LineKind::kNotLog: return {0, {error, consoleCategory()}};
    case LineKind::kFiltered: return {line.size(), {}};
    case LineKind::kShown:
    case LineKind::kFollows: break;
  }
  if (destination_ == nullptr) return {line.size(), {}};  // Nowhere to go: discarded.
  const logging::WriteResult result = destination_->write(scratch.line.view());
  return {line.size(), result.error};
}

logging::WriteResult ConsoleRenderer::flush() {
  return destination_ != nullptr ? destination_->flush() : logging::WriteResult{};
}

}  // namespace hello::console
