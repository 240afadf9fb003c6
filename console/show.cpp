#include "internal/show.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/console/show.h>
#include <hello/text/detail/json_string.h>
#include <hello/text/detail/line_buffer.h>
#include <hello/text/detail/scan.h>
#include <hello/text/detail/thread_scratch.h>
#include <hello/text/hex.h>
#include <hello/text/quote.h>
#include <hello/text/utf8.h>

#include "internal/compact_json.h"
#include "internal/parts.h"
#include "internal/time.h"

namespace hello::console {
namespace {

using detail::LineTime;
using internal::DecodedMember;
using internal::Sgr;
using text::detail::LineBuffer;

using Scratch = internal::ShowScratch;

void appendUnicodeEscape(LineBuffer& out, char32_t code) {
  out += "\\u";
  text::appendHex(out, code, 4);
}

// A JSON string inside a nested value of a line from outside: what appendShownText escapes,
// written as \uXXXX (a surrogate pair above U+FFFF); the JSON escapes for the quotation mark, the
// backslash and the C0 controls; a byte that is not UTF-8 (kept by the reader) as \xNN.
void appendEscapedJsonText(LineBuffer& out, std::string_view text) {
  out.push_back('"');
  if (!text::detail::hasSpecialByte(text)) {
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

bool listed(std::span<const std::string> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// The fields of a time read as a number, shown in UTC or in the local zone, or else at UTC (a
// number has no offset written), filled into `fields`; nullptr when it is shown as its text. (A
// time text read is shown by LineBuilder::movedReading.)
const internal::TimeReading* instantFields(const LineTime& time, const ShowPolicy& policy,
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
  LineBuilder(Scratch& scratch, const LogLine& line, const ShowPolicy& policy, std::size_t room)
      : doc_(line.document()),
        out_(scratch.line),
        text_(scratch.text),
        stacks_(scratch.stacks),
        frames_(scratch.frames),
        bytes_(scratch.bytes),
        policy_(policy),
        room_(room),
        escaped_(policy.text == ShownText::kEscaped),
        other_loggers_(line.otherLoggers()) {
    style_.write_text = escaped_ ? &appendEscapedJsonText : &text::detail::appendJsonString;
    stacks_.clear();
    frames_.clear();
    if (policy.stack_traces == StackTraces::kBelow && line.stackTracesFound()) {
      style_.stacks = &stacks_;
    }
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
    internal::appendCompactJson(out_, *doc_, n, style_);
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
  void timePart(const LineTime& time) {
    if (time.node == nullptr && !time.from_text && other_loggers_) return;
    const std::size_t start = out_.size();
    open(Sgr::kDarkGray);
    if (time.has_reading && time.reading.has_offset && !policy_.utc && !policy_.local_zone) {
      // A time text read, shown as written (a program's own): straight into the line.
      char* at = out_.cursor();
      out_.commit(at + internal::showTime(time.reading, policy_.time, at));
    } else if (LineTime moved = time; moved.has_reading && movedReading(moved)) [[likely]] {
      // A time text read, moved in place to the zone it is shown in.
      char* at = out_.cursor();
      out_.commit(at + internal::showTime(moved.reading, policy_.time, at));
    } else {
      timeOther(moved);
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
    if (!time.has_instant) {
      time.instant = internal::instantOf(reading);
      time.has_instant = true;
    }
    const int offset = policy_.utc ? 0 : internal::localOffset(time.instant.seconds);
    return internal::moveToOffset(reading, time.instant, offset);
  }

  // Every other time part: <nil>, a time from a number, a time shown as its text, compact JSON.
  [[gnu::noinline]] void timeOther(LineTime& time) {
    if (!time.from_text && (time.node == nullptr || time.node->kind == JsonKind::kNull)) {
      out_.putFixed("<nil>", 5);
    } else if (time.from_text || time.has_instant || time.node->kind == JsonKind::kString ||
               time.node->kind == JsonKind::kNumber) {
      // A text read as a time comes here only when it is shown as its text (see movedReading).
      internal::TimeReading from_instant;
      if (const internal::TimeReading* fields =
              time.has_reading ? nullptr : instantFields(time, policy_, from_instant)) {
        // Written straight into the line, not copied there from a buffer of its own.
        char* at = out_.cursor();
        out_.commit(at + internal::showTime(*fields, policy_.time, at));
      } else if (time.from_text) {
        shown(time.text, false);
      } else if (time.node->kind == JsonKind::kObject) {
        compact(*time.node);  // An instant in two numbers that cannot be shown as a time.
      } else {
        shown(doc_->text(*time.node), time.node->text_plain);
      }
    } else {
      compact(*time.node);
    }
  }

  void levelPart(Severity level) { internal::writeLevelPart(out_, level, policy_.color); }

  void callerPart(const JsonNode* caller) {
    if (caller == nullptr || caller->kind != JsonKind::kString) return;
    if (doc_->text(*caller).empty()) return;
    // Read for every line that shows a caller: the program may have changed directory.
    char cwd[PATH_MAX];
    const std::string_view working_directory = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    open(Sgr::kBold);
    // Escaped as shown: after the working directory is cut away.
    shown(internal::trimCaller(doc_->text(*caller), working_directory), caller->text_plain);
    close();
    open(Sgr::kCyan);
    out_.putFixed(" >", 2);
    close();
  }

  void messagePart(const JsonNode* message) {
    if (message == nullptr || message->kind == JsonKind::kNull) return;
    if (message->kind == JsonKind::kString || message->kind == JsonKind::kNumber) {
      shown(doc_->text(*message), message->text_plain);
    } else if (!journalBytes(*message)) {
      compact(*message);
    }
  }

  // The system journal's MESSAGE when it is not UTF-8: an array of its byte values, shown as the
  // text they make (escaped as any text from outside, so bytes that are not UTF-8 show as \xNN).
  // False, having written nothing, for any other value.
  [[gnu::noinline]] bool journalBytes(const JsonNode& message) {
    if (!other_loggers_ || message.kind != JsonKind::kArray || message.first_child == kNoNode ||
        doc_->name(message) != "MESSAGE") {
      return false;
    }
    std::string& bytes = bytes_;
    bytes.clear();
    for (std::uint32_t i = message.first_child; i != kNoNode; i = doc_->node(i).next) {
      const JsonNode& element = doc_->node(i);
      const std::string_view digits = doc_->text(element);
      if (element.kind != JsonKind::kNumber || digits.empty() || digits.size() > 3) return false;
      unsigned value = 0;
      for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      if (value > 255) return false;
      bytes.push_back(static_cast<char>(value));
    }
    shown(bytes, false);  // No longer than the array's JSON: within the line's room.
    return true;
  }

  // True when the member is a stack trace shown below the line (kept for stackLines) rather
  // than as a field. The line's own go before those that the fields' values hold.
  bool takenBelow(const JsonNode& value) {
    if (style_.stacks == nullptr || (value.mark & detail::kStackMark) == 0) return false;
    takeBelow(value);
    return true;
  }
  [[gnu::noinline]] void takeBelow(const JsonNode& value) {
    stacks_.insert(stacks_.begin() + static_cast<std::ptrdiff_t>(own_stacks_++), &value);
  }

  // A field other than "error", after a space.
  void field(std::string_view name, const JsonNode& value) {
    out_.putChar(' ');
    open(Sgr::kCyan);
    fieldName(name, value);
    fieldValue(value);
  }

  // The member "error", first among the fields, its name and value in red.
  [[gnu::noinline]] void errorField(const JsonNode& value) {
    out_.putChar(' ');
    open(Sgr::kRed);
    fieldName("error", value);
    open(Sgr::kRed);
    fieldValue(value);
    close();
  }

  // A field's name and its "=", closing the colour opened before it.
  void fieldName(std::string_view name, const JsonNode& value) {
    nameText(name, value);
    out_.putChar('=');
    close();
  }

  // A member's name, as a field shows it.
  void nameText(std::string_view name, const JsonNode& value) {
    if (escaped_ && value.name_needs_quotes) [[unlikely]] {
      std::string& quoted = text_;  // A name that could pass for more than one field.
      quoted.clear();
      text::appendQuoted(quoted, name);
      putGrown(quoted);
    } else {
      shown(name, value.name_plain);
    }
  }

  // A field's value as the console form shows it after its "=": a text in the quoted form when
  // it needs quoting and as it is otherwise, any other value as compact JSON. Inline: on the path
  // of every field.
  [[gnu::always_inline]] void fieldValue(const JsonNode& value) {
    switch (value.kind) {
      case JsonKind::kString: {
        const std::string_view text = doc_->text(value);
        if (!internal::needsQuoting(text)) {
          out_.put(text);
          return;
        }
        if (value.text_plain) {
          // Printable ASCII read as it stood, so without a quote or a backslash (either would have
          // ended the reader's plain run): its quoted form is itself between quotes, the length
          // of its JSON, within the line's room.
          out_.putChar('"');
          out_.put(text);
          out_.putChar('"');
          return;
        }
        text_.clear();
        text::appendQuoted(text_, text);
        putGrown(text_);
        return;
      }
      case JsonKind::kNumber: out_.put(doc_->text(value)); return;
      case JsonKind::kTrue: out_.putFixed("true", 4); return;
      case JsonKind::kFalse: out_.putFixed("false", 5); return;
      case JsonKind::kNull: out_.putFixed("null", 4); return;
      case JsonKind::kArray:
      case JsonKind::kObject: compact(value); return;
    }
  }

  // The stack traces taken from the fields, below the line, each line after kStackIndent: a
  // text's lines, or a list's frames (frameLines). Most lines have none: the rest is out of line.
  void stackLines() {
    if (!stacks_.empty()) allStackLines();
  }
  [[gnu::noinline]] void allStackLines() {
    for (const JsonNode* stack : stacks_) {
      if (stack->kind == JsonKind::kString) {
        textLines(doc_->text(*stack), kStackIndent.size());
      } else {
        frameLines(*stack, kStackIndent.size());
      }
    }
  }

  // Each line of `text` (a carriage return before its line feed dropped, a last line feed ending
  // the last line) on a line of its own after `indent` spaces, escaped as shown text.
  void textLines(std::string_view text, std::size_t indent) {
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // Stack lines are not in the line's room (each adds its indent): room for each is made.
      out_.ensure(indent + line.size() + 1 + room_);
      putSpaces(indent);
      shown(line, false);
      out_.putChar('\n');
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }

  // A trace given frame by frame (internal::isFrameList), one frame a line after `indent` spaces:
  // a text as its lines, an object by frameObject.
  void frameLines(const JsonNode& list, std::size_t indent) {
    for (std::uint32_t i = list.first_child; i != kNoNode; i = doc_->node(i).next) {
      const JsonNode& frame = doc_->node(i);
      if (frame.kind == JsonKind::kString) {
        textLines(doc_->text(frame), indent);
      } else {
        frameObject(frame, indent);
      }
    }
  }

  // Whether `value` is a list of objects (frames, or the exceptions of a group).
  [[nodiscard]] bool listOfObjects(const JsonNode& value) const {
    return internal::isFrameList(*doc_, value) &&
           doc_->node(value.first_child).kind == JsonKind::kObject;
  }

  // A frame that is an object: its members on one line as fields show them (name=value in byte
  // order of the names, without colour), except those that are lists of objects (an exception's
  // frames), whose frames follow that line, two spaces further in. A frame of no members at all
  // shows as {}.
  [[gnu::noinline]] void frameObject(const JsonNode& frame, std::size_t indent) {
    // On the end of the one list, taken off again after, as compact JSON keeps its members.
    const std::size_t base = frames_.size();
    for (std::uint32_t i = frame.first_child; i != kNoNode; i = doc_->node(i).next) {
      frames_.emplace_back(doc_->name(doc_->node(i)), i);
    }
    internal::sortMembersKeepLast(frames_, base);
    const std::size_t end = frames_.size();
    const std::size_t line_start = out_.size();
    out_.ensure(indent + room_);
    putSpaces(indent);
    bool written = false;
    bool nested = false;
    for (std::size_t k = base; k < end; ++k) {
      const DecodedMember m = frames_[k];
      const JsonNode& value = doc_->node(m.node);
      if (listOfObjects(value)) {
        nested = true;
        continue;
      }
      if (written) out_.putChar(' ');
      written = true;
      nameText(m.name, value);
      out_.putChar('=');
      fieldValue(value);
    }
    if (!written && !nested) out_.putFixed("{}", 2);
    if (written || !nested) {
      out_.putChar('\n');
    } else {
      out_.truncate(line_start);  // Only lists of frames: no line of its own.
    }
    for (std::size_t k = base; k < end; ++k) {
      const DecodedMember m = frames_[k];  // A copy: the list grows under the nested frames.
      const JsonNode& value = doc_->node(m.node);
      if (listOfObjects(value)) frameLines(value, indent + 2);
    }
    frames_.resize(base);
  }

  void putSpaces(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out_.putChar(' ');
  }

  // The plain text of a line that is one, as its message.
  void messageText(std::string_view text) { shown(text, false); }

  // Appends one space after a part that appended anything.
  void spaceAfterPart(std::size_t part_start) {
    if (out_.size() != part_start) out_.putChar(' ');
  }
  void putChar(char c) { out_.putChar(c); }
  [[nodiscard]] std::size_t size() const { return out_.size(); }
  [[nodiscard]] std::string_view view() const { return out_.view(); }

 private:
  // No console line begins with a space, so an indented line cannot pass for one.
  static constexpr std::string_view kStackIndent = "    ";

  const JsonDocument* doc_;  // Null for a line of plain text, which has no nodes.
  LineBuffer& out_;
  std::string& text_;
  std::vector<const JsonNode*>& stacks_;
  std::vector<DecodedMember>& frames_;
  std::string& bytes_;
  std::size_t own_stacks_ = 0;  // Of stacks_, the line's own, before those inside its fields.
  const ShowPolicy& policy_;
  std::size_t room_;
  bool escaped_;
  bool other_loggers_;
  internal::CompactStyle style_;
};

// Room for all that a console line of `line` can take, outside the escaped forms (which check
// their own): a text or name the reader decoded is no longer than its JSON, or three times it
// where bytes that are not UTF-8 become U+FFFD; a field adds at most 20 bytes to its member's
// (a space, "=" and two colours against quotes, a colon and a comma); the time, level and caller
// parts, their colours, the line feed and the slack of the fixed-size copies are within kLineRoom;
// and a time text from outside the line is not in it.
constexpr std::size_t kLineRoom = 256;
constexpr std::size_t kFieldRoom = 32;
std::size_t lineRoom(const LogLine& line, std::size_t fields, const LineTime& time) {
  return line.bytes().size() * (line.keptBadBytes() ? 1 : 3) + (fields + 1) * kFieldRoom +
         kLineRoom + (time.from_text ? time.text.size() : 0);
}

// Whether `name` may be one of the system journal's own fields: they begin with '_'.
bool journalName(const DecodedMember& m) { return (m.prefix >> 56) == '_'; }

// Leaves the system journal's own fields out of `fields`, when the line is the journal's: one
// that has __REALTIME_TIMESTAMP or __CURSOR (a part, or not).
[[gnu::noinline]] void dropJournalFieldsOfJournalLine(const JsonDocument& doc,
                                                      std::vector<DecodedMember>& fields) {
  const JsonNode& root = doc.node(0);
  for (std::uint32_t i = root.first_child; i != kNoNode; i = doc.node(i).next) {
    const std::string_view name = doc.name(doc.node(i));
    if (name == "__REALTIME_TIMESTAMP" || name == "__CURSOR") {
      std::erase_if(fields, journalName);
      return;
    }
  }
}

// The journal's own fields left out of a line of the journal's; most lines have no name that
// begins with '_', and are passed over at the cost of a look at each field's first byte.
void dropJournalFields(const JsonDocument& doc, std::vector<DecodedMember>& fields) {
  if (std::ranges::any_of(fields, journalName)) dropJournalFieldsOfJournalLine(doc, fields);
}

}  // namespace

namespace internal {

std::string_view showInScratch(const LogLine& line, const ShowPolicy& policy, Scratch& scratch) {
  const detail::LineParts& parts = line.parts();
  const JsonDocument* doc = line.document();
  std::vector<DecodedMember>& fields = scratch.fields;
  fields.clear();
  bool show_error = parts.error != nullptr;
  if (doc != nullptr) {
    bool tie = false;  // Two fields' prefixes were found the same: a name may be there twice.
    const JsonNode& root = doc->node(0);
    for (std::uint32_t i = root.first_child; i != kNoNode; i = doc->node(i).next) {
      const JsonNode& member = doc->node(i);
      // Each put in its place as it is found: no pass of its own over the fields after.
      if ((member.mark & detail::kPartMark) == 0) {
        internal::insertMember(fields, DecodedMember(doc->name(member), i), tie);
      }
    }
    if (!policy.fields.empty() || !policy.omit.empty()) {
      std::erase_if(fields, [&](const DecodedMember& m) {
        return (!policy.fields.empty() && !listed(policy.fields, m.name)) ||
               listed(policy.omit, m.name);
      });
      show_error = show_error && (policy.fields.empty() || listed(policy.fields, "error")) &&
                   !listed(policy.omit, "error");
    }
    if (!policy.journal_fields && policy.fields.empty()) dropJournalFields(*doc, fields);
    if (tie) internal::dropRepeatedNames(fields);
  }
  const LineTime& time = line.timeRead();
  LineBuilder b(scratch, line, policy, lineRoom(line, fields.size(), time));
  b.timePart(time);
  b.levelPart(line.level());
  b.putChar(' ');
  const std::size_t start = b.size();
  b.callerPart(parts.caller);
  b.spaceAfterPart(start);
  if (doc == nullptr) {
    b.messageText(parts.message_text);
  } else {
    b.messagePart(parts.message);
  }
  // Fields: "error" first, then the others in byte order. The space before the first one parts
  // it from the message; the others part the fields.
  if (show_error) b.errorField(*parts.error);
  // Only a line with a document has fields (and an error): a line of plain text has none. (Kept
  // out of the branch above: the loop costs more instructions there.)
  for (const DecodedMember& m : fields) {
    const JsonNode& value = doc->node(m.node);  // NOLINT(clang-analyzer-core.CallAndMessage)
    if (!b.takenBelow(value)) b.field(m.name, value);
  }
  b.putChar('\n');
  b.stackLines();
  return b.view();
}

}  // namespace internal

void showLine(const LogLine& line, const ShowPolicy& policy, std::string& out) {
  // Each thread's own scratch lasts until the process ends, so that lines shown by static
  // destructors still are.
  out.append(internal::showInScratch(line, policy, text::detail::ThreadScratch<Scratch>::get()));
}

void appendShownText(std::string& out, std::string_view text) {
  while (!text.empty()) {
    // Runs of printable ASCII go in one piece, the quote, the backslash and the tab with them.
    std::size_t plain = 0;
    while (true) {
      plain += text::detail::findSpecialByte(text.substr(plain));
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

void appendCompactJson(std::string& out, const JsonDocument& doc, const JsonNode& value) {
  LineBuffer& compact = text::detail::ThreadScratch<Scratch>::get().line;
  compact.clear();
  internal::appendCompactJson(compact, doc, value);
  out.append(compact.view());
}

void appendPassThrough(std::string& out, std::string_view line) {
  appendShownText(out, line);
  out.push_back('\n');
}

LevelLook levelLook(Severity level) {
  const std::size_t index = level == Severity::kNone ? std::size(internal::kLevelNames) - 1
                                                     : static_cast<std::size_t>(level);
  const std::string_view name = internal::kLevelNames[index];
  const std::string_view colored(internal::kLevelStyles[index].colored,
                                 internal::kLevelStyles[index].colored_length);
  return {.name = name, .color = colored.substr(0, colored.find(name))};
}

}  // namespace hello::console
