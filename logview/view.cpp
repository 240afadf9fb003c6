/*
 * Renders one log line for a terminal: a JSON object becomes its time, level, caller, message,
 * error and remaining members, in that order, and a line that cannot be read so is copied with its
 * controls escaped. renderLine tries renderObject first, which parses into per-thread scratch,
 * sets the special members apart from the others and has a LineBuilder write the parts into the
 * scratch line. The finished line is then copied to the caller's string. Calls on one thread share
 * the scratch, so its contents last only until the next line.
 */
#include "logview/view.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include <hello/logging/compact_json.h>
#include <hello/logging/console_parts.h>
#include <hello/logging/json.h>
#include <hello/logging/json_reader.h>
#include <hello/logging/line_buffer.h>
#include <hello/logging/time_form.h>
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

// A JSON string in which C1 controls (which the encoder leaves raw) become \u0080..\u009f, so
// that no raw control reaches the terminal from inside a nested value either.
void appendJsonTextEscapingC1(LineBuffer& out, std::string_view text) {
  const std::size_t start = out.size();
  logging::appendJsonString(out, text);
  const std::string_view json = out.view().substr(start);
  // In UTF-8 a C1 control is 0xC2 followed by 0x80 to 0x9F, so a text without 0xC2 is done. Other
  // characters that begin with 0xC2, such as 0xC2 0xA0, are kept as they are.
  if (json.find('\xC2') == std::string_view::npos) return;
  std::string escaped;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0U;
    if (json[i] == '\xC2' && next >= 0x80 && next <= 0x9F) {
      escaped += "\\u00";
      hello::text::appendHex(escaped, next, 2);
      ++i;
    } else {
      escaped.push_back(json[i]);
    }
  }
  // json is a view into out, so the replacement is built in full before the buffer is cut back to
  // where this string began.
  out.truncate(start);
  out += escaped;
}

// Per-thread scratch, so that rendering allocates nothing once it has grown.
struct Scratch {
  JsonDocument doc;
  std::vector<DecodedMember> fields;
  LineBuffer line;
  // Used by both shown and field: what one put here must be in the line before the other fills it
  // again.
  std::string text;
};
thread_local Scratch scratch;

// The values index the parts array in renderObject, and kSpecialCount is its size.
enum SpecialMember { kTime, kLevel, kCaller, kMessage, kError, kSpecialCount };

// Names must match exactly: "Time" gives -1 and is shown as an ordinary field.
int specialMember(std::string_view name) {
  switch (name.size()) {
    case 4: return name == "time" ? kTime : -1;
    case 5: return name == "level" ? kLevel : name == "error" ? kError : -1;
    case 6: return name == "caller" ? kCaller : -1;
    case 7: return name == "message" ? kMessage : -1;
    default: return -1;
  }
}

// Builds one console line of an outside line: as the library's renderer does, with every text
// shown unquoted escaped so that no control of the file reaches the terminal.
class LineBuilder {
 public:
  // The builder writes into the thread's one scratch line, so two at once on a thread would mix
  // their output; renderObject clears the line beforehand.
  LineBuilder(const JsonDocument& doc, bool color) : doc_(doc), out_(scratch.line), color_(color) {}

  void open(Sgr code) {
    if (color_) logging::openColor(out_, code);
  }
  void close() {
    if (color_) logging::closeColor(out_);
  }

  // Text shown without quotes; `plain` is the reader's word that it holds no control.
  void shown(std::string_view text, bool plain) {
    if (plain) {
      out_ += text;
      return;
    }
    std::string& escaped = scratch.text;
    escaped.clear();
    appendEscapedControls(escaped, text);
    out_ += escaped;
  }
  void compact(const JsonNode& n) {
    logging::appendCompactJson(out_, doc_, n, &appendJsonTextEscapingC1);
  }

  void timePart(const JsonNode* time) {
    open(Sgr::kDarkGray);
    if (time == nullptr || time->kind == JsonKind::kNull) {
      out_ += "<nil>";
    } else if (time->kind == JsonKind::kString) {
      const std::string_view text = doc_.text(*time);
      // The hour and minute are shown as the text gives them, without a move to another offset.
      if (const auto reading = logging::parseTimeText(text)) {
        char clock[32];  // Room for the widest copy the line buffer makes.
        out_ += std::string_view(clock,
                                 logging::formatShortClock(reading->hour, reading->minute, clock));
      } else {
        shown(text, time->text_plain);
      }
    } else {
      compact(*time);
    }
    close();
  }

  void levelPart(const JsonNode* level) {
    logging::appendLevelPart(out_,
                             level != nullptr && level->kind == JsonKind::kString
                                 ? logging::levelStyle(doc_.text(*level))
                                 : logging::unknownLevelStyle(),
                             color_);
  }

  void callerPart(const JsonNode* caller) {
    if (caller == nullptr || caller->kind != JsonKind::kString) return;
    // An empty caller writes nothing, not even the arrow, so spaceAfterPart adds no space for it.
    if (doc_.text(*caller).empty()) return;
    char cwd[PATH_MAX];
    // Asked again for each caller shown, so a change of directory takes effect; if the call fails,
    // trimCaller gets an empty directory.
    const std::string_view working_directory = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    open(Sgr::kBold);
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
    shown(name, value.name_plain);
    out_.push_back('=');
    close();
    if (is_error) open(Sgr::kRed);
    if (value.kind != JsonKind::kString) {
      compact(value);
    } else if (const std::string_view text = doc_.text(value); logging::needsQuoting(text)) {
      std::string& quoted = scratch.text;
      // The name is already in the line by now, so the scratch text that shown may have used for
      // it is free again.
      quoted.clear();
      hello::text::appendQuoted(quoted, text);
      out_ += quoted;
    } else {
      out_ += text;
    }
    if (is_error) close();
  }

  // The separator depends on whether the part wrote something since part_start: an absent caller
  // leaves no second space between level and message.
  void spaceAfterPart(std::size_t part_start) {
    if (out_.size() != part_start) out_.push_back(' ');
  }
  [[nodiscard]] std::size_t size() const { return out_.size(); }

 private:
  const JsonDocument& doc_;
  LineBuffer& out_;
  bool color_;
};

// Renders `line` into the scratch line; false when it is not a JSON object (or null).
bool renderObject(std::string_view line, bool color) {
  scratch.line.clear();
  JsonDocument& doc = scratch.doc;
  // parse returns an error that tests true on failure. Both refusals come before any part is
  // written, so renderLine can fall back to the raw text.
  if (doc.parse(line)) return false;
  const JsonNode& root = doc.node(0);
  if (root.kind != JsonKind::kObject && root.kind != JsonKind::kNull) return false;
  const JsonNode* parts[kSpecialCount] = {};
  std::vector<DecodedMember>& fields = scratch.fields;
  fields.clear();
  for (std::uint32_t i = root.first_child; i != kNoNode; i = doc.node(i).next) {
    const JsonNode& member = doc.node(i);
    const std::string_view name = doc.name(member);
    if (const int special = specialMember(name); special >= 0) {
      // A repeated name replaces the earlier pointer, so the last one wins. The pointers lead into
      // doc, which must not be parsed again until the line is built.
      parts[special] = &member;
    } else {
      fields.push_back({name, i});
    }
  }
  logging::sortMembersKeepLast(fields);

  LineBuilder b(doc, color);
  std::size_t start = b.size();
  b.timePart(parts[kTime]);
  b.spaceAfterPart(start);
  b.levelPart(parts[kLevel]);
  scratch.line.push_back(' ');
  start = b.size();
  b.callerPart(parts[kCaller]);
  b.spaceAfterPart(start);
  b.messagePart(parts[kMessage]);
  // The error member is kept out of fields, so it comes before all of them whatever their names.
  if (parts[kError] != nullptr) {
    scratch.line.push_back(' ');
    b.field("error", *parts[kError]);
  }
  for (const DecodedMember& m : fields) {
    scratch.line.push_back(' ');
    b.field(m.name, doc.node(m.node));
  }
  scratch.line.push_back('\n');
  return true;
}

}  // namespace

void appendEscapedControls(std::string& out, std::string_view text) {
  while (!text.empty()) {
    // Runs of printable ASCII go in one piece; the scan also stops at quotes and backslashes,
    // which are copied as they are.
    std::size_t plain = 0;
    while (true) {
      // The result counts from the start of the substring, hence the addition. A quote, backslash
      // or tab is stepped over and the scan goes on; another control or a non-ASCII byte ends the
      // run.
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
    const hello::text::Utf8Char c = hello::text::decodeUtf8(text);
    // A length of 0 marks bytes that are not well-formed UTF-8. After a plain run "caf", the bytes
    // 0xC3 0xA9 decode to a two-byte character and are copied, while a 0xFF after them has length
    // 0 and becomes \xff.
    const bool control = c.length == 0 || c.code == 0x7F || (c.code >= 0x80 && c.code <= 0x9F) ||
                         (c.code < 0x20 && c.code != '\t');
    if (control) {
      text.remove_prefix(hello::text::appendQuotedCharacter(out, text));
    } else {
      // The length is at least 1 here, since 0 counts as a control, so the loop moves forward.
      out.append(text.substr(0, c.length));
      text.remove_prefix(c.length);
    }
  }
}

void renderLine(std::string_view line, bool color, std::string& out) {
  if (renderObject(line, color)) {
    out.append(scratch.line.view());
    return;
  }
  appendEscapedControls(out, line);
  out.push_back('\n');
}

}  // namespace logview
