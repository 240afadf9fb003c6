#include "logging/console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "cmdline/quote.h"
#include "cmdline/utf8.h"
#include "logging/event.h"
#include "logging/internal/json.h"
#include "logging/internal/json_reader.h"
#include "logging/internal/line_buffer.h"

namespace logging {
namespace {

using internal::JsonDocument;
using internal::JsonKind;
using internal::JsonNode;
using internal::kNoNode;
using internal::LineBuffer;

// Select-graphic-rendition codes.
constexpr int kBold = 1;
constexpr int kRed = 31;
constexpr int kGreen = 32;
constexpr int kYellow = 33;
constexpr int kCyan = 36;
constexpr int kDarkGray = 90;

constexpr int kNotAnObject = 100;  // Beside the reader's own error codes.

class ConsoleErrorCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "console"; }
  [[nodiscard]] std::string message(int code) const override {
    if (code == kNotAnObject) return "cannot decode event: JSON value is not an object";
    return "cannot decode event: " + internal::jsonCategory().message(code);
  }
};

// A named member of the line, in the order it stood.
struct Member {
  std::string_view name;
  std::uint32_t node;
};

// Sorts members by name in byte order and keeps, of each name, the one that came last. Node
// numbers grow in document order, so they break ties as a stable sort would, without its buffer.
void sortAndKeepLast(std::vector<Member>& members) {
  const auto before = [](const Member& a, const Member& b) {
    // The first bytes settle most comparisons without a call to compare the rest.
    if (!a.name.empty() && !b.name.empty() && a.name[0] != b.name[0]) {
      return static_cast<unsigned char>(a.name[0]) < static_cast<unsigned char>(b.name[0]);
    }
    return a.name != b.name ? a.name < b.name : a.node < b.node;
  };
  if (members.size() <= 16) {  // A line's handful of fields: insertion sort, no recursion.
    for (std::size_t i = 1; i < members.size(); ++i) {
      const Member m = members[i];
      std::size_t j = i;
      for (; j > 0 && before(m, members[j - 1]); --j) members[j] = members[j - 1];
      members[j] = m;
    }
  } else {
    std::sort(members.begin(), members.end(), before);
  }
  auto out = members.begin();
  for (auto it = members.begin(); it != members.end(); ++it) {
    const auto next = it + 1;
    if (next != members.end() && next->name == it->name) continue;
    *out++ = *it;
  }
  members.erase(out, members.end());
}

void collectMembers(const JsonDocument& doc, const JsonNode& object, std::vector<Member>& out) {
  for (std::uint32_t i = object.first_child; i != kNoNode; i = doc.node(i).next) {
    out.push_back({doc.name(doc.node(i)), i});
  }
}

// A JSON string; with `escape_c1`, C1 controls (which the encoder leaves raw) become
// \u0080..\u009f.
void appendJsonText(LineBuffer& out, std::string_view text, bool escape_c1) {
  const std::size_t start = out.size();
  internal::appendJsonString(out, text);
  const std::string_view json = out.view().substr(start);
  if (!escape_c1 || json.find('\xC2') == std::string_view::npos) return;
  std::string escaped;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0U;
    if (json[i] == '\xC2' && next >= 0x80 && next <= 0x9F) {
      constexpr char kHex[] = "0123456789abcdef";
      escaped += "\\u00";
      escaped.push_back(kHex[next >> 4]);
      escaped.push_back(kHex[next & 0xFU]);
      ++i;
    } else {
      escaped.push_back(json[i]);
    }
  }
  out.truncate(start);
  out += escaped;
}

// Compact JSON: no spaces, object members sorted by name (the last of a repeated name kept).
void appendCompactJson(const JsonDocument& doc, const JsonNode& n, LineBuffer& out,
                       bool escape_c1) {
  switch (n.kind) {
    case JsonKind::kNull: out += "null"; return;
    case JsonKind::kFalse: out += "false"; return;
    case JsonKind::kTrue: out += "true"; return;
    case JsonKind::kNumber: out += doc.text(n); return;
    case JsonKind::kString: appendJsonText(out, doc.text(n), escape_c1); return;
    case JsonKind::kArray: {
      out.push_back('[');
      for (std::uint32_t i = n.first_child; i != kNoNode; i = doc.node(i).next) {
        if (i != n.first_child) out.push_back(',');
        appendCompactJson(doc, doc.node(i), out, escape_c1);
      }
      out.push_back(']');
      return;
    }
    case JsonKind::kObject: {
      std::vector<Member> members;
      collectMembers(doc, n, members);
      sortAndKeepLast(members);
      out.push_back('{');
      for (const Member& m : members) {
        if (&m != members.data()) out.push_back(',');
        appendJsonText(out, m.name, escape_c1);
        out.push_back(':');
        appendCompactJson(doc, doc.node(m.node), out, escape_c1);
      }
      out.push_back('}');
      return;
    }
  }
}

// Two-digit field of a time text, or -1.
int twoDigits(std::string_view s, std::size_t at) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// The hour and minute of an RFC 3339 date-time to whole seconds with Z or a numeric offset, as
// written (no conversion to another zone); nothing when the text is not in that form.
std::optional<std::pair<int, int>> clockReading(std::string_view t) {
  if (t.size() != 20 && t.size() != 25) return std::nullopt;
  for (const std::size_t i : {0U, 1U, 2U, 3U}) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  }
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  const int year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
  const int month = twoDigits(t, 5);
  const int day = twoDigits(t, 8);
  const int hour = twoDigits(t, 11);
  const int minute = twoDigits(t, 14);
  const int second = twoDigits(t, 17);
  if (month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return std::nullopt;
  }
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > days) return std::nullopt;
  if (t.size() == 20) {
    if (t[19] != 'Z') return std::nullopt;
  } else {
    const int offset_hour = twoDigits(t, 20);
    const int offset_minute = twoDigits(t, 23);
    if ((t[19] != '+' && t[19] != '-') || t[22] != ':' || offset_hour < 0 || offset_hour > 23 ||
        offset_minute < 0 || offset_minute > 59) {
      return std::nullopt;
    }
  }
  return std::pair{hour, minute};
}

// A scratch text for the rare pieces built by functions that write std::string.
std::string& textScratch() {
  thread_local std::string text;
  return text;
}

// Builds one console line; colour sequences only when colour is on.
class LineBuilder {
 public:
  LineBuilder(const JsonDocument& doc, LineBuffer& out, bool color, bool escape)
      : doc_(doc), out_(out), color_(color), escape_(escape) {}

  // Text shown as it is: raw, or with its controls escaped.
  void shown(std::string_view text, bool plain) {
    if (escape_ && !plain) {
      std::string& escaped = textScratch();
      escaped.clear();
      appendEscapedControls(escaped, text);
      out_ += escaped;
    } else {
      out_ += text;
    }
  }
  void compact(const JsonNode& n) { appendCompactJson(doc_, n, out_, escape_); }

  void openColor(int code) {
    if (!color_) return;
    using std::string_view_literals::operator""sv;
    switch (code) {
      case kBold: out_ += "\x1b[1m"sv; break;
      case kRed: out_ += "\x1b[31m"sv; break;
      case kGreen: out_ += "\x1b[32m"sv; break;
      case kYellow: out_ += "\x1b[33m"sv; break;
      case kCyan: out_ += "\x1b[36m"sv; break;
      default: out_ += "\x1b[90m"sv; break;  // kDarkGray
    }
  }
  void closeColor() {
    if (color_) out_ += std::string_view("\x1b[0m", 4);
  }
  void colored(int code, std::string_view text) {
    openColor(code);
    out_ += text;
    closeColor();
  }

  void timePart(const JsonNode* time) {
    openColor(kDarkGray);
    if (time == nullptr || time->kind == JsonKind::kNull) {
      out_ += "<nil>";
    } else if (time->kind == JsonKind::kString) {
      const std::string_view text = doc_.text(*time);
      if (const auto reading = clockReading(text)) {
        const auto [hour, minute] = *reading;
        const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
        if (hour12 >= 10) out_.push_back('1');
        out_.push_back(static_cast<char>('0' + hour12 % 10));
        out_.push_back(':');
        out_.push_back(static_cast<char>('0' + minute / 10));
        out_.push_back(static_cast<char>('0' + minute % 10));
        out_ += hour < 12 ? "AM" : "PM";
      } else {
        shown(text, time->text_plain);
      }
    } else {
      compact(*time);
    }
    closeColor();
  }

  void levelPart(const JsonNode* level) {
    struct Style {
      std::string_view name, abbreviation;
      int color;
      bool bold;
    };
    static constexpr Style kStyles[] = {
        {"debug", "DBG", kYellow, false}, {"info", "INF", kGreen, false},
        {"warn", "WRN", kRed, false},     {"error", "ERR", kRed, true},
        {"fatal", "FTL", kRed, true},     {"panic", "PNC", kRed, true},
    };
    if (level != nullptr && level->kind == JsonKind::kString) {
      for (const Style& s : kStyles) {
        if (doc_.text(*level) != s.name) continue;
        if (s.bold) openColor(kBold);
        colored(s.color, s.abbreviation);
        if (s.bold) closeColor();
        return;
      }
    }
    colored(kBold, "???");
  }

  // Returns whether it appended anything.
  bool callerPart(const JsonNode* caller) {
    if (caller == nullptr || caller->kind != JsonKind::kString) return false;
    std::string_view path = doc_.text(*caller);
    if (path.empty()) return false;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr && path.starts_with(cwd)) {
      path.remove_prefix(std::string_view(cwd).size());
    }
    if (path.starts_with('/')) path.remove_prefix(1);
    openColor(kBold);
    shown(path, caller->text_plain);
    closeColor();
    colored(kCyan, " >");
    return true;
  }

  void messagePart(const JsonNode* message) {
    if (message == nullptr || message->kind == JsonKind::kNull) return;
    if (message->kind == JsonKind::kString || message->kind == JsonKind::kNumber) {
      shown(doc_.text(*message), message->text_plain);
    } else {
      compact(*message);
    }
  }

  void value(const JsonNode& v) {
    if (v.kind == JsonKind::kString) {
      const std::string_view text = doc_.text(v);
      if (needsQuoting(text)) {
        std::string& quoted = textScratch();
        quoted.clear();
        cmdline::appendQuoted(quoted, text);
        out_ += quoted;
      } else {
        out_ += text;
      }
    } else {
      compact(v);
    }
  }

  void field(std::string_view name, const JsonNode& v) {  // `v` is the member named `name`.
    const bool is_error = name == "error";
    openColor(is_error ? kRed : kCyan);
    shown(name, v.name_plain);
    out_.push_back('=');
    closeColor();
    if (is_error) openColor(kRed);
    value(v);
    if (is_error) closeColor();
  }

 private:
  const JsonDocument& doc_;
  LineBuffer& out_;
  bool color_;
  bool escape_;
};

// Per-thread scratch, so that rendering allocates nothing once it has grown.
struct Scratch {
  JsonDocument doc;
  std::vector<Member> members;
  LineBuffer line;
};
thread_local Scratch scratch;

// The members shown in their own places rather than as fields.
enum SpecialMember { kTime, kLevel, kCaller, kMessage, kError, kSpecialCount };

int specialMember(std::string_view name) {
  switch (name.size()) {
    case 4: return name == "time" ? kTime : -1;
    case 5: return name == "level" ? kLevel : name == "error" ? kError : -1;
    case 6: return name == "caller" ? kCaller : -1;
    case 7: return name == "message" ? kMessage : -1;
    default: return -1;
  }
}

// Renders `line` onto `out`; on a decode error `out` is left as it was.
std::error_code renderInto(std::string_view line, LineBuffer& out, bool color, bool escape) {
  JsonDocument& doc = scratch.doc;
  if (const std::error_code e = doc.parse(line)) return {e.value(), consoleCategory()};
  const JsonNode& root = doc.node(0);
  if (root.kind != JsonKind::kObject && root.kind != JsonKind::kNull) {
    return {kNotAnObject, consoleCategory()};
  }
  // The parts and "error" are picked out as they come (a later one replaces an earlier one);
  // the other members are the fields.
  const JsonNode* parts[kSpecialCount] = {};
  std::vector<Member>& fields = scratch.members;
  fields.clear();
  for (std::uint32_t i = root.first_child; i != kNoNode; i = doc.node(i).next) {
    const JsonNode& member = doc.node(i);
    const std::string_view name = doc.name(member);
    if (const int special = specialMember(name); special >= 0) {
      parts[special] = &member;
    } else {
      fields.push_back({name, i});
    }
  }
  sortAndKeepLast(fields);

  LineBuilder b(doc, out, color, escape);
  b.timePart(parts[kTime]);
  out.push_back(' ');
  b.levelPart(parts[kLevel]);
  out.push_back(' ');
  if (b.callerPart(parts[kCaller])) out.push_back(' ');
  b.messagePart(parts[kMessage]);

  // Fields: "error" first, then the others in byte order. The space before the first one
  // parts it from the message; the others part the fields.
  if (parts[kError] != nullptr) {
    out.push_back(' ');
    b.field("error", *parts[kError]);
  }
  for (const Member& m : fields) {
    out.push_back(' ');
    b.field(m.name, doc.node(m.node));
  }
  out.push_back('\n');
  return {};
}

constinit ConsoleRenderer standard_error_console(&internal::standard_error_writer);

}  // namespace

const std::error_category& consoleCategory() {
  static const ConsoleErrorCategory kCategory;
  return kCategory;
}

void appendEscapedControls(std::string& out, std::string_view text) {
  while (!text.empty()) {
    // Runs of printable ASCII go in one piece; the scan also stops at quotes and backslashes,
    // which are copied as they are.
    std::size_t plain = 0;
    while (true) {
      plain += internal::findSpecialByte(text.substr(plain));
      if (plain == text.size() ||
          (text[plain] != '"' && text[plain] != '\\' && text[plain] != '\t')) {
        break;
      }
      ++plain;
    }
    out.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) return;
    const cmdline::Utf8Char c = cmdline::decodeUtf8(text);
    const bool control = c.length == 0 || c.code == 0x7F || (c.code >= 0x80 && c.code <= 0x9F) ||
                         (c.code < 0x20 && c.code != '\t');
    const std::size_t length = c.length == 0 ? 1 : c.length;
    if (control) {
      // The quoted form of the piece, without its quotes.
      const std::string q = cmdline::quoted(text.substr(0, length));
      out.append(q, 1, q.size() - 2);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
}

bool needsQuoting(std::string_view text) {
  // One pass; values are short, and most need no quotes.
  return std::ranges::any_of(text, [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x21 || c > 0x7E || c == '"' || c == '\\';
  });
}

std::error_code ConsoleRenderer::render(std::string_view line, std::string& out) const {
  LineBuffer& console_line = scratch.line;
  console_line.clear();
  const std::error_code error =
      renderInto(line, console_line, color_, controls_ == Controls::kEscaped);
  if (!error) out.append(console_line.view());
  return error;
}

WriteResult ConsoleRenderer::write(std::string_view line) {
  LineBuffer& console_line = scratch.line;
  console_line.clear();
  if (const std::error_code e =
          renderInto(line, console_line, color_, controls_ == Controls::kEscaped)) {
    return {0, e};
  }
  if (destination_ == nullptr) return {line.size(), {}};  // Nowhere to go: discarded.
  const WriteResult result = destination_->write(console_line.view());
  return {line.size(), result.error};
}

bool isTerminal(int fd) {
  termios attributes{};
  return tcgetattr(fd, &attributes) == 0;
}

void selectOutput() {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags != -1 && (flags & O_NONBLOCK) != 0) fcntl(STDOUT_FILENO, F_SETFL, flags & ~O_NONBLOCK);
  if (!isTerminal(STDOUT_FILENO)) return;
  defaultLogger() = defaultLogger().withSink(&standard_error_console);
}

}  // namespace logging
