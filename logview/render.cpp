/*
 * Turns one JSON log line into a console line: time, level, caller, message, error, then the other
 * members as name=value. renderLine parses the line into this thread's scratch document, splits
 * the members into parts and fields, applies the level and field filters, and has LineBuilder
 * write the pieces into the scratch line buffer. The result reaches the caller's string only when
 * complete, so a line that is filtered or passed through leaves that string untouched. Node
 * pointers and names taken from the document serve only until the same thread parses its next
 * line.
 */
#include "logview/render.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include <hello/logging/compact_json.h>
#include <hello/logging/console_parts.h>
#include <hello/logging/json.h>
#include <hello/logging/json_reader.h>
#include <hello/logging/line_buffer.h>
#include <hello/text/hex.h>
#include <hello/text/quote.h>
#include <hello/text/utf8.h>

namespace logview {
namespace {

namespace logging = hello::logging;
using logging::DecodedMember;
using logging::JsonDocument;
using logging::JsonKind;
using logging::JsonNode;
using logging::kNoNode;
using logging::LineBuffer;
using logging::Sgr;

// Per-thread scratch, so that rendering allocates nothing once it has grown.
struct Scratch {
  JsonDocument doc;
  std::vector<DecodedMember> fields;
  LineBuffer line;
  // Short-lived working text, shared by LineBuilder (as text_) and appendJsonTextShown. Each use
  // clears it first and copies the result out at once, so nothing may be kept in it across a call
  // that could use it too.
  std::string text;
};
thread_local Scratch scratch;

// A JSON string for nested values: what appendShownText escapes, written as \uXXXX (a surrogate
// pair above U+FFFF); the JSON escapes for the quotation mark, the backslash and the C0 controls.
void appendJsonTextShown(LineBuffer& out, std::string_view text) {
  if (!hello::logging::hasSpecialByte(text)) {
    out.push_back('"');
    out += text;
    out.push_back('"');
    return;
  }
  std::string& s = scratch.text;
  s.clear();
  s.push_back('"');
  const auto u = [&s](char32_t code) {
    s += "\\u";
    hello::text::appendHex(s, code, 4);
  };
  while (!text.empty()) {
    const hello::text::Utf8Char c = hello::text::decodeUtf8(text);
    // Undecodable input has length 0; stepping one byte instead keeps the loop moving to its end.
    const std::size_t length = c.length == 0 ? 1 : c.length;
    const char32_t code = c.length == 0 ? 0xFFFD : c.code;  // The reader left none.
    if (code == '"' || code == '\\') {
      s.push_back('\\');
      s.push_back(static_cast<char>(code));
    } else if (code == '\n') {
      s += "\\n";
    } else if (code == '\t') {
      s += "\\t";
    } else if (code == '\r') {
      s += "\\r";
    } else if (code == ' ' || (code >= 0x20 && hello::text::isPrintable(code))) {
      s.append(text.substr(0, length));
    } else if (code > 0xFFFF) {
      // Splits a code above U+FFFF into two 10-bit halves. U+E0001 leaves 0xD0001 after the
      // subtraction: the high half 0x340 gives 0xDB40, the low half 1 gives 0xDC01.
      u(0xD800 + ((code - 0x10000) >> 10));
      u(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      u(code);
    }
    text.remove_prefix(length);
  }
  s.push_back('"');
  out += s;
}

// The members shown as parts rather than fields.
enum Part {
  kTime,
  kLevel,
  kCaller,
  kMessage,
  kMsg,
  kTs,
  kTimestamp,
  kAtTimestamp,
  kError,
  // Sizes the arrays in renderLine, so it has to stay last. A new part goes before it and needs
  // its name in partOf.
  kPartCount
};

// The part a member name stands for, or -1 for an ordinary field. The length picks the candidates,
// so a name is compared with two strings at most. Case counts: "Level" is a field.
int partOf(std::string_view name) {
  switch (name.size()) {
    case 2: return name == "ts" ? kTs : -1;
    case 3: return name == "msg" ? kMsg : -1;
    case 4: return name == "time" ? kTime : -1;
    case 5: return name == "level" ? kLevel : name == "error" ? kError : -1;
    case 6: return name == "caller" ? kCaller : -1;
    case 7: return name == "message" ? kMessage : -1;
    case 9: return name == "timestamp" ? kTimestamp : -1;
    case 10: return name == "@timestamp" ? kAtTimestamp : -1;
    default: return -1;
  }
}

struct LevelName {
  std::string_view text;
  Level level;
};

// The level of a line: the names as the logger writes them, their capitals, and the numbers of
// other JSON loggers.
Level levelOf(const JsonDocument& doc, const JsonNode* node) {
  if (node == nullptr) return Level::kNone;
  const std::string_view text = doc.text(*node);
  if (node->kind == JsonKind::kString) {
    // Matched exactly: "Warn" is in neither spelling and gives kNone, as does the string "30",
    // since the numbers below are tried only for JSON numbers.
    static constexpr LevelName kNames[] = {
        {"debug", Level::kDebug},  {"info", Level::kInfo},   {"warn", Level::kWarn},
        {"error", Level::kError},  {"fatal", Level::kFatal}, {"panic", Level::kPanic},
        {"DEBUG", Level::kDebug},  {"INFO", Level::kInfo},   {"WARN", Level::kWarn},
        {"WARNING", Level::kWarn}, {"ERROR", Level::kError}, {"FATAL", Level::kFatal},
        {"PANIC", Level::kPanic},
    };
    for (const LevelName& n : kNames) {
      if (text == n.text) return n.level;
    }
  } else if (node->kind == JsonKind::kNumber) {
    // Compared as text with these six only, so 35 is not rounded to a neighbour but gives kNone.
    static constexpr LevelName kNumbers[] = {
        {"10", Level::kTrace}, {"20", Level::kDebug}, {"30", Level::kInfo},
        {"40", Level::kWarn},  {"50", Level::kError}, {"60", Level::kFatal},
    };
    for (const LevelName& n : kNumbers) {
      if (text == n.text) return n.level;
    }
  }
  return Level::kNone;
}

// kTrace has no style of its own and shares the unknown one with kNone, though the level filter
// still tells the two apart.
logging::LevelStyle styleOf(Level level) {
  switch (level) {
    case Level::kDebug: return logging::levelStyle("debug");
    case Level::kInfo: return logging::levelStyle("info");
    case Level::kWarn: return logging::levelStyle("warn");
    case Level::kError: return logging::levelStyle("error");
    case Level::kFatal: return logging::levelStyle("fatal");
    case Level::kPanic: return logging::levelStyle("panic");
    default: return logging::unknownLevelStyle();
  }
}

bool listed(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// Builds one console line.
class LineBuilder {
 public:
  // Keeps references only: the scratch and the options must outlive the builder, the document must
  // be parsed already, and the caller clears the line buffer.
  LineBuilder(Scratch& sc, const ViewOptions& options)
      : doc_(sc.doc), out_(sc.line), text_(sc.text), options_(options) {}

  // Does nothing without colour, like close, so callers can pair the two without testing the
  // option.
  void open(Sgr code) {
    if (options_.color) logging::openColor(out_, code);
  }
  void close() {
    if (options_.color) logging::closeColor(out_);
  }

  // Text shown without quotes; `plain` is the reader's word that it is printable ASCII.
  void shown(std::string_view text, bool plain) {
    if (plain) {
      out_ += text;
      return;
    }
    std::string& escaped = text_;
    escaped.clear();
    appendShownText(escaped, text);
    out_ += escaped;
  }
  void compact(const JsonNode& n) {
    logging::appendCompactJson(out_, doc_, n, &appendJsonTextShown);
  }

  // A missing or null time shows as <nil>. Text or a number that cannot be read as a time is shown
  // as it came, and other JSON values in compact form, so an odd time never costs the line.
  void timePart(const JsonNode* time) {
    open(Sgr::kDarkGray);
    if (time == nullptr || time->kind == JsonKind::kNull) {
      out_ += "<nil>";
    } else if (time->kind == JsonKind::kString || time->kind == JsonKind::kNumber) {
      const std::string_view text = doc_.text(*time);
      std::string& shown_time = text_;
      shown_time.clear();
      const bool read = time->kind == JsonKind::kString
                            ? appendTimeText(shown_time, text, options_.time, options_.utc)
                            : appendTimeNumber(shown_time, text, options_.time);
      if (read) {
        out_ += shown_time;
      } else {
        shown(text, time->text_plain);
      }
    } else {
      compact(*time);
    }
    close();
  }

  void levelPart(Level level) { logging::appendLevelPart(out_, styleOf(level), options_.color); }

  void callerPart(const JsonNode* caller) {
    if (caller == nullptr || caller->kind != JsonKind::kString) return;
    // Returning before anything is written lets spaceAfterPart see an unchanged size and add no
    // space.
    if (doc_.text(*caller).empty()) return;
    char cwd[PATH_MAX];
    // When getcwd fails, for instance because the path does not fit, the directory is empty and
    // the line is still rendered.
    const std::string_view working_directory = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    open(Sgr::kBold);
    // Escaped as shown: after the working directory is cut away.
    shown(logging::trimCaller(doc_.text(*caller), working_directory), caller->text_plain);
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
    // A member named "a=1 b" with the value 2 would otherwise read as a=1 followed by b=2.
    if (name.find_first_of(" \t=\"") != std::string_view::npos) {
      std::string& quoted = text_;  // A name that could pass for more than one field.
      quoted.clear();
      hello::text::appendQuoted(quoted, name);
      out_ += quoted;
    } else {
      shown(name, value.name_plain);
    }
    out_.push_back('=');
    close();
    // close() above ended the red of the name, so the value of an error needs its own.
    if (is_error) open(Sgr::kRed);
    logging::appendFieldValue(out_, doc_, value, &appendJsonTextShown, text_);
    if (is_error) close();
  }

  // Adds the separator only if the part wrote something since `part_start`, the size taken just
  // before it.
  void spaceAfterPart(std::size_t part_start) {
    if (out_.size() != part_start) out_.push_back(' ');
  }
  [[nodiscard]] std::size_t size() const { return out_.size(); }

 private:
  const JsonDocument& doc_;
  LineBuffer& out_;
  std::string& text_;
  const ViewOptions& options_;
};

bool onlyWhiteSpace(std::string_view rest) {
  return std::ranges::all_of(
      rest, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

void appendShownText(std::string& out, std::string_view text) {
  while (!text.empty()) {
    // Runs of printable ASCII go in one piece, the quote, the backslash and the tab with them.
    std::size_t plain = 0;
    while (true) {
      // Each search resumes behind the last accepted character. For a"b followed by an escape
      // character it stops at 1, steps over the quote to 2, then stops at 3, and the three bytes
      // are appended together.
      plain += logging::findSpecialByte(text.substr(plain));
      if (plain == text.size() ||
          (text[plain] != '"' && text[plain] != '\\' && text[plain] != '\t')) {
        break;
      }
      ++plain;
    }
    out.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) return;
    const hello::text::QuotedCharacter c = hello::text::inspectCharacter(text);
    if (c.escaped) {
      text.remove_prefix(hello::text::appendQuotedCharacter(out, text));
    } else {
      // Outside ASCII but not in need of an escape: the character's own bytes are copied.
      out.append(text.substr(0, c.length));
      text.remove_prefix(c.length);
    }
  }
}

void appendPassThrough(std::string& out, std::string_view line) {
  appendShownText(out, line);
  out.push_back('\n');
}

LineKind renderLine(std::string_view line, const ViewOptions& options, std::string& out) {
  Scratch& sc = scratch;  // One look-up of this thread's scratch.
  JsonDocument& doc = sc.doc;
  // A true result means that parsing failed.
  if (doc.parse(line)) return LineKind::kPassThrough;
  const JsonNode& root = doc.node(0);
  // The root must also be the last thing on the line: {"a":1} x is passed through whole rather
  // than losing the x.
  if (root.kind != JsonKind::kObject || !onlyWhiteSpace(line.substr(doc.end()))) {
    return LineKind::kPassThrough;
  }
  // Members that may fill a part are picked out as they come (the last of a name wins); the
  // others are the fields.
  const JsonNode* parts[kPartCount] = {};
  // The fields refer to members by index, so the index is kept for a part that turns out to be a
  // field below.
  std::uint32_t part_nodes[kPartCount] = {};
  std::vector<DecodedMember>& fields = sc.fields;
  fields.clear();
  for (std::uint32_t i = root.first_child; i != kNoNode; i = doc.node(i).next) {
    const JsonNode& member = doc.node(i);
    const std::string_view name = doc.name(member);
    if (const int part = partOf(name); part >= 0) {
      parts[part] = &member;
      part_nodes[part] = i;
    } else {
      fields.push_back({name, i});
    }
  }
  const Level level = levelOf(doc, parts[kLevel]);
  // Decided before anything is written. With min_level kWarn, an info line and a line without a
  // known level are both dropped.
  if (options.min_level != Level::kNone && (level == Level::kNone || level < options.min_level)) {
    return LineKind::kFiltered;
  }
  // Other loggers' keys stand in for absent ones; one that stands in for none is a field.
  const int message_part = parts[kMessage] != nullptr ? kMessage : kMsg;
  int time_part = kTime;
  // The first one present wins, in this order. Presence counts, not value: with "time":null and
  // "ts":5 the time shows as <nil> and ts becomes a field. If none is present, the last entry is
  // selected, which is null and also gives <nil>.
  for (const int alternative : {kTs, kTimestamp, kAtTimestamp}) {
    if (parts[time_part] == nullptr) time_part = alternative;
  }
  // kMessage and kTime need no check here, since they are chosen whenever they are present.
  for (const int part : {kMsg, kTs, kTimestamp, kAtTimestamp}) {
    if (parts[part] != nullptr && part != message_part && part != time_part) {
      fields.push_back({doc.name(*parts[part]), part_nodes[part]});
    }
  }
  // A name in both lists is left out. Time, level, caller and message are not in `fields`, so
  // neither list hides them.
  if (!options.fields.empty() || !options.omit.empty()) {
    std::erase_if(fields, [&](const DecodedMember& m) {
      return (!options.fields.empty() && !listed(options.fields, m.name)) ||
             listed(options.omit, m.name);
    });
  }
  // The loop above pushed each repeat of a field name, so duplicates are still in the list here.
  logging::sortMembersKeepLast(fields);
  // The error was kept out of `fields`, so both lists are applied to it separately; it is shown
  // ahead of the fields.
  const bool show_error = parts[kError] != nullptr &&
                          (options.fields.empty() || listed(options.fields, "error")) &&
                          !listed(options.omit, "error");

  // The same buffer the builder writes to, so the spaces pushed here fall between its parts.
  LineBuffer& text = sc.line;
  text.clear();
  LineBuilder b(sc, options);
  std::size_t start = b.size();
  b.timePart(parts[time_part]);
  b.spaceAfterPart(start);
  b.levelPart(level);
  text.push_back(' ');
  start = b.size();
  b.callerPart(parts[kCaller]);
  b.spaceAfterPart(start);
  b.messagePart(parts[message_part]);
  if (show_error) {
    text.push_back(' ');
    b.field("error", *parts[kError]);
  }
  for (const DecodedMember& m : fields) {
    text.push_back(' ');
    b.field(m.name, doc.node(m.node));
  }
  text.push_back('\n');
  out.append(text.view());
  return LineKind::kShown;
}

}  // namespace logview
