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
  LineBuffer line;
  std::string text;
};

void appendUnicodeEscape(LineBuffer& out, char32_t code) {
  out += "\\u";
  text::appendHex(out, code, 4);
}

// A JSON string inside a nested value of a line from outside: what appendShownText escapes,
// written as \uXXXX (a surrogate pair above U+FFFF); the JSON escapes for the quotation mark, the
// backslash and the C0 controls.
void appendEscapedJsonText(LineBuffer& out, std::string_view text) {
  out.push_back('"');
  if (!text::internal::hasSpecialByte(text)) {
    out += text;
    out.push_back('"');
    return;
  }
  while (!text.empty()) {
    const text::Utf8Char c = text::decodeUtf8(text);
    const std::size_t length = c.length == 0 ? 1 : c.length;
    const char32_t code = c.length == 0 ? 0xFFFD : c.code;  // The reader left none.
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
      out += text.substr(0, length);
    } else if (code > 0xFFFF) {
      appendUnicodeEscape(out, 0xD800 + ((code - 0x10000) >> 10));
      appendUnicodeEscape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      appendUnicodeEscape(out, code);
    }
    text.remove_prefix(length);
  }
  out.push_back('"');
}

// The members shown as parts rather than fields; the other loggers' names after kOwnParts.
enum Part {
  kTime,
  kLevel,
  kCaller,
  kMessage,
  kError,
  kOwnParts,
  kMsg = kOwnParts,
  kTs,
  kTimestamp,
  kAtTimestamp,
  kPartCount
};

// Whether `text`, whose length is already known to be that of `literal`, is `literal`: a compare
// of a constant length, which the compiler does inline.
template <std::size_t N>
bool sameAs(std::string_view text, const char (&literal)[N]) {
  return std::memcmp(text.data(), literal, N - 1) == 0;
}

// The same for `literal` (lower-case letters) in capitals.
template <std::size_t N>
bool sameInCapitals(std::string_view text, const char (&literal)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (text[i] != literal[i] - 'a' + 'A') return false;
  }
  return true;
}

int partOf(std::string_view name, bool other_loggers) {
  switch (name.size()) {
    case 4: return sameAs(name, "time") ? kTime : -1;
    case 5: return sameAs(name, "level") ? kLevel : sameAs(name, "error") ? kError : -1;
    case 6: return sameAs(name, "caller") ? kCaller : -1;
    case 7: return sameAs(name, "message") ? kMessage : -1;
    default: break;
  }
  if (!other_loggers) return -1;
  switch (name.size()) {
    case 2: return sameAs(name, "ts") ? kTs : -1;
    case 3: return sameAs(name, "msg") ? kMsg : -1;
    case 9: return sameAs(name, "timestamp") ? kTimestamp : -1;
    case 10: return sameAs(name, "@timestamp") ? kAtTimestamp : -1;
    default: return -1;
  }
}

// A level's name as the logger writes it or, with kCapitals, as other loggers write it in
// capitals (WARNING among them).
template <bool kCapitals>
Level levelName(std::string_view text) {
  const auto is = [text](const auto& literal) {
    return kCapitals ? sameInCapitals(text, literal) : sameAs(text, literal);
  };
  switch (text.size()) {
    case 4: return is("info") ? Level::kInfo : is("warn") ? Level::kWarn : Level::kNone;
    case 5:
      if (is("debug")) return Level::kDebug;
      if (is("error")) return Level::kError;
      if (is("fatal")) return Level::kFatal;
      return is("panic") ? Level::kPanic : Level::kNone;
    case 7: return kCapitals && is("warning") ? Level::kWarn : Level::kNone;
    default: return Level::kNone;
  }
}

// The level of a line: the names as the logger writes them and, for other loggers, their capitals
// and the numbers of other JSON loggers (10 trace to 60 fatal).
Level levelOf(const JsonDocument& doc, const JsonNode* node, bool other_loggers) {
  if (node == nullptr) return Level::kNone;
  const std::string_view text = doc.text(*node);
  if (node->kind == JsonKind::kString) {
    const Level own = levelName<false>(text);
    return own != Level::kNone || !other_loggers ? own : levelName<true>(text);
  }
  if (node->kind == JsonKind::kNumber && other_loggers && text.size() == 2 && text[1] == '0' &&
      text[0] >= '1' && text[0] <= '6') {
    return static_cast<Level>(text[0] - '1');
  }
  return Level::kNone;
}

bool listed(std::span<const std::string> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// Builds one console line in the scratch line.
class LineBuilder {
 public:
  LineBuilder(Scratch& scratch, const RenderPolicy& policy)
      : doc_(scratch.doc),
        out_(scratch.line),
        text_(scratch.text),
        policy_(policy),
        escaped_(policy.text == ShownText::kEscaped),
        write_text_(escaped_ ? &appendEscapedJsonText : &text::internal::appendJsonString) {}

  void open(Sgr code) {
    if (policy_.color) internal::openColor(out_, code);
  }
  void close() {
    if (policy_.color) internal::closeColor(out_);
  }

  // Text shown without quotes; `plain` is the reader's word that it is printable ASCII.
  void shown(std::string_view text, bool plain) {
    if (!escaped_ || plain) {
      out_ += text;
      return;
    }
    std::string& escaped = text_;
    escaped.clear();
    appendShownText(escaped, text);
    out_ += escaped;
  }
  void compact(const JsonNode& n) { internal::appendCompactJson(out_, doc_, n, write_text_); }

  void timePart(const JsonNode* time) {
    open(Sgr::kDarkGray);
    if (time == nullptr || time->kind == JsonKind::kNull) {
      out_ += "<nil>";
    } else if (time->kind == JsonKind::kString || time->kind == JsonKind::kNumber) {
      const std::string_view text = doc_.text(*time);
      std::optional<internal::TimeReading> reading =
          time->kind == JsonKind::kString ? internal::parseTimeText(text, policy_.read_fractions)
          : policy_.other_loggers         ? internal::parseEpochNumber(text)
                                          : std::nullopt;
      if (reading && policy_.utc) reading = internal::toUtc(*reading);
      if (reading) {
        char shown_time[internal::kShownTimeCapacity];
        out_ +=
            std::string_view(shown_time, internal::showTime(*reading, policy_.time, shown_time));
      } else {
        shown(text, time->text_plain);
      }
    } else {
      compact(*time);
    }
    close();
  }

  void levelPart(Level level) { internal::appendLevelPart(out_, level, policy_.color); }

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
    out_ += " >";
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

  void field(std::string_view name, const JsonNode& value) {
    const bool is_error = name == "error";
    open(is_error ? Sgr::kRed : Sgr::kCyan);
    if (escaped_ && name.find_first_of(" \t=\"") != std::string_view::npos) {
      std::string& quoted = text_;  // A name that could pass for more than one field.
      quoted.clear();
      text::appendQuoted(quoted, name);
      out_ += quoted;
    } else {
      shown(name, value.name_plain);
    }
    out_.push_back('=');
    close();
    if (is_error) open(Sgr::kRed);
    internal::appendFieldValue(out_, doc_, value, write_text_, text_);
    if (is_error) close();
  }

  // Appends one space after a part that appended anything.
  void spaceAfterPart(std::size_t part_start) {
    if (out_.size() != part_start) out_.push_back(' ');
  }
  [[nodiscard]] std::size_t size() const { return out_.size(); }

 private:
  const JsonDocument& doc_;
  LineBuffer& out_;
  std::string& text_;
  const RenderPolicy& policy_;
  bool escaped_;
  JsonTextWriter write_text_;
};

// The instant of a line's time member, when it reads as a time.
std::optional<std::int64_t> instantOf(const JsonDocument& doc, const JsonNode* time,
                                      const RenderPolicy& policy) {
  if (time == nullptr) return std::nullopt;
  const std::string_view text = doc.text(*time);
  const std::optional<internal::TimeReading> reading =
      time->kind == JsonKind::kString ? internal::parseTimeText(text, policy.read_fractions)
      : time->kind == JsonKind::kNumber && policy.other_loggers ? internal::parseEpochNumber(text)
                                                                : std::nullopt;
  if (!reading) return std::nullopt;
  return internal::toInstant(*reading);
}

bool onlyWhiteSpace(std::string_view rest) {
  return std::ranges::all_of(
      rest, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Renders `line` into the scratch line; `error` (a code of consoleCategory) says why a line is not
// a log line. The code stays a number until a caller needs it, so a line that renders makes no
// error_code.
LineKind renderInto(std::string_view line, const RenderPolicy& policy, Scratch& scratch, int& error,
                    LineFacts* facts) {
  JsonDocument& doc = scratch.doc;
  if (const std::error_code e = doc.parse(line)) {
    error = e.value();
    return LineKind::kNotLog;
  }
  const JsonNode& root = doc.node(0);
  if (root.kind != JsonKind::kObject && (policy.whole_line || root.kind != JsonKind::kNull)) {
    error = kNotAnObject;
    return LineKind::kNotLog;
  }
  if (policy.whole_line && !onlyWhiteSpace(line.substr(doc.end()))) {
    error = kNotAlone;
    return LineKind::kNotLog;
  }
  // Members that may fill a part are picked out as they come (the last of a name wins); the
  // others are the fields.
  const JsonNode* parts[kPartCount] = {};
  std::uint32_t part_nodes[kPartCount] = {};
  std::vector<DecodedMember>& fields = scratch.fields;
  fields.clear();
  for (std::uint32_t i = root.first_child; i != kNoNode; i = doc.node(i).next) {
    const JsonNode& member = doc.node(i);
    const std::string_view name = doc.name(member);
    if (const int part = partOf(name, policy.other_loggers); part >= 0) {
      parts[part] = &member;
      part_nodes[part] = i;
    } else {
      fields.push_back({name, i});
    }
  }
  const Level level = levelOf(doc, parts[kLevel], policy.other_loggers);
  if (facts != nullptr) facts->level = level;
  if (policy.min_level != Level::kNone && (level == Level::kNone || level < policy.min_level)) {
    return LineKind::kFiltered;
  }
  // Other loggers' keys stand in for absent ones; one that stands in for none is a field.
  int message_part = kMessage;
  int time_part = kTime;
  if (policy.other_loggers) {
    if (parts[kMessage] == nullptr) message_part = kMsg;
    for (const int alternative : {kTs, kTimestamp, kAtTimestamp}) {
      if (parts[time_part] == nullptr) time_part = alternative;
    }
    for (const int part : {kMsg, kTs, kTimestamp, kAtTimestamp}) {
      if (parts[part] != nullptr && part != message_part && part != time_part) {
        fields.push_back({doc.name(*parts[part]), part_nodes[part]});
      }
    }
  }
  std::optional<std::int64_t> time;
  if (facts != nullptr || policy.filter != nullptr) {
    time = instantOf(doc, parts[time_part], policy);
    if (facts != nullptr) facts->time = time;
  }
  LineKind kind = LineKind::kShown;
  if (policy.filter != nullptr) {
    const JsonNode* line_parts[4] = {parts[time_part], parts[kLevel], parts[kCaller],
                                     parts[message_part]};
    switch (policy.filter->judge(LogLine(doc, line_parts, level, time))) {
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

  LineBuffer& out = scratch.line;
  out.clear();
  LineBuilder b(scratch, policy);
  std::size_t start = b.size();
  b.timePart(parts[time_part]);
  b.spaceAfterPart(start);
  b.levelPart(level);
  out.push_back(' ');
  start = b.size();
  b.callerPart(parts[kCaller]);
  b.spaceAfterPart(start);
  b.messagePart(parts[message_part]);
  // Fields: "error" first, then the others in byte order. The space before the first one parts
  // it from the message; the others part the fields.
  if (show_error) {
    out.push_back(' ');
    b.field("error", *parts[kError]);
  }
  for (const DecodedMember& m : fields) {
    out.push_back(' ');
    b.field(m.name, doc.node(m.node));
  }
  out.push_back('\n');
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
  char lower[9];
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
  const std::optional<internal::TimeReading> reading = internal::parseTimeText(text, true);
  if (!reading) return std::nullopt;
  return internal::toInstant(*reading);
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
                    LineFacts* facts, const Wrapper* /*wrapper*/) {
  Scratch& scratch = text::internal::ThreadScratch<Scratch>::get();
  int error = 0;
  const LineKind kind = renderInto(line, policy, scratch, error, facts);
  if ((kind == LineKind::kShown || kind == LineKind::kFollows) && !policy.decide_only) {
    out.append(scratch.line.view());
  }
  return kind;
}

logging::WriteResult ConsoleRenderer::writeLine(logging::LogLevel /*level*/,
                                                std::string_view line) {
  Scratch& scratch = text::internal::ThreadScratch<Scratch>::get();
  int error = 0;
  switch (renderInto(line, policy_, scratch, error, nullptr)) {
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
