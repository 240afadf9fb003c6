#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include <hello/logging/compact_json.h>
#include <hello/logging/console.h>
#include <hello/logging/console_parts.h>
#include <hello/logging/json_reader.h>
#include <hello/logging/line_buffer.h>
#include <hello/logging/time_form.h>

#include "logging/internal/thread_scratch.h"

namespace hello::logging {
namespace {

constexpr int kNotAnObject = 100;  // Beside the reader's own error codes.

class ConsoleErrorCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "console"; }
  [[nodiscard]] std::string message(int code) const override {
    if (code == kNotAnObject) return "cannot decode event: JSON value is not an object";
    return "cannot decode event: " + jsonCategory().message(code);
  }
};

// Per-thread scratch, so that rendering allocates nothing once it has grown.
struct Scratch {
  JsonDocument doc;
  std::vector<DecodedMember> fields;
  LineBuffer line;
  std::string quoted;
};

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

// Builds one console line; colour sequences only when colour is on.
class LineBuilder {
 public:
  LineBuilder(const JsonDocument& doc, Scratch& scratch, const ConsoleOptions& options)
      : doc_(doc),
        out_(scratch.line),
        quoted_(scratch.quoted),
        color_(options.color),
        options_(options) {}

  void open(Sgr code) {
    if (color_) openColor(out_, code);
  }
  void close() {
    if (color_) closeColor(out_);
  }

  void timePart(const JsonNode* time) {
    open(Sgr::kDarkGray);
    if (time == nullptr || time->kind == JsonKind::kNull) {
      out_ += "<nil>";
    } else if (time->kind == JsonKind::kString) {
      const std::string_view text = doc_.text(*time);
      if (const auto reading = parseTimeText(text, options_.read_fractions)) {
        char clock[32];  // Room for the widest copy the line buffer makes.
        out_ += std::string_view(clock, formatClock(*reading, options_.clock, clock));
      } else {
        out_ += text;
      }
    } else {
      appendCompactJson(out_, doc_, *time);
    }
    close();
  }

  void levelPart(const JsonNode* level) {
    appendLevelPart(out_,
                    level != nullptr && level->kind == JsonKind::kString
                        ? levelStyle(doc_.text(*level))
                        : unknownLevelStyle(),
                    color_);
  }

  void callerPart(const JsonNode* caller) {
    if (caller == nullptr || caller->kind != JsonKind::kString) return;
    if (doc_.text(*caller).empty()) return;
    char cwd[PATH_MAX];
    const std::string_view working_directory = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    open(Sgr::kBold);
    out_ += trimCaller(doc_.text(*caller), working_directory);
    close();
    open(Sgr::kCyan);
    out_ += " >";
    close();
  }

  void messagePart(const JsonNode* message) {
    if (message == nullptr || message->kind == JsonKind::kNull) return;
    if (message->kind == JsonKind::kString || message->kind == JsonKind::kNumber) {
      out_ += doc_.text(*message);
    } else {
      appendCompactJson(out_, doc_, *message);
    }
  }

  void field(std::string_view name, const JsonNode& value) {
    const bool is_error = name == "error";
    open(is_error ? Sgr::kRed : Sgr::kCyan);
    out_ += name;
    out_.push_back('=');
    close();
    if (is_error) open(Sgr::kRed);
    appendFieldValue(out_, doc_, value, &appendJsonString, quoted_);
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
  std::string& quoted_;
  bool color_;
  const ConsoleOptions& options_;
};

// Renders `line` into the scratch line; on a decode error the scratch line is empty.
std::error_code renderInto(std::string_view line, Scratch& scratch, const ConsoleOptions& options) {
  scratch.line.clear();
  JsonDocument& doc = scratch.doc;
  if (const std::error_code e = doc.parse(line)) return {e.value(), consoleCategory()};
  const JsonNode& root = doc.node(0);
  if (root.kind != JsonKind::kObject && root.kind != JsonKind::kNull) {
    return {kNotAnObject, consoleCategory()};
  }
  // The parts and "error" are picked out as they come (a later one replaces an earlier one);
  // the other members are the fields.
  const JsonNode* parts[kSpecialCount] = {};
  std::vector<DecodedMember>& fields = scratch.fields;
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
  sortMembersKeepLast(fields);

  LineBuilder b(doc, scratch, options);
  std::size_t start = b.size();
  b.timePart(parts[kTime]);
  b.spaceAfterPart(start);
  b.levelPart(parts[kLevel]);
  scratch.line.push_back(' ');
  start = b.size();
  b.callerPart(parts[kCaller]);
  b.spaceAfterPart(start);
  b.messagePart(parts[kMessage]);

  // Fields: "error" first, then the others in byte order. The space before the first one
  // parts it from the message; the others part the fields.
  if (parts[kError] != nullptr) {
    scratch.line.push_back(' ');
    b.field("error", *parts[kError]);
  }
  for (const DecodedMember& m : fields) {
    scratch.line.push_back(' ');
    b.field(m.name, doc.node(m.node));
  }
  scratch.line.push_back('\n');
  return {};
}

}  // namespace

const std::error_category& consoleCategory() {
  // Never destroyed: lines rendered from static destructors still get their error's text.
  static const ConsoleErrorCategory& category = *new ConsoleErrorCategory();
  return category;
}

std::error_code ConsoleRenderer::render(std::string_view line, std::string& out) const {
  Scratch& scratch = internal::ThreadScratch<Scratch>::get();
  const std::error_code error = renderInto(line, scratch, options_);
  if (!error) out.append(scratch.line.view());
  return error;
}

WriteResult ConsoleRenderer::write(std::string_view line) {
  Scratch& scratch = internal::ThreadScratch<Scratch>::get();
  if (const std::error_code e = renderInto(line, scratch, options_)) return {0, e};
  if (destination_ == nullptr) return {line.size(), {}};  // Nowhere to go: discarded.
  const WriteResult result = destination_->write(scratch.line.view());
  return {line.size(), result.error};
}

}  // namespace hello::logging
