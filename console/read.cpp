#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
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

using detail::kHiddenMark;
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

// The parts a line of the logger's own form has under their own names: the first roots.
enum OwnPart { kTime, kLevel, kCaller, kMessage, kError, kOwnParts };

// How a level written as a number reads; a name reads the same on every scale (kLevelNames).
enum class Scale : std::uint8_t {
  kNode,    // 10 trace, 20 debug, 30 info, 40 warn, 50 error, 60 fatal, exactly.
  kPython,  // 10 debug, 20 info, 30 warning, 40 error, 50 critical; a number between two as the
            // lower, and below 10 (NOTSET, loguru's TRACE) as trace.
  kSyslog,  // A syslog severity, 0-7, as a number or a text of its digit; no names.
};

// How a time is written: a value (a text, or a number since the epoch), or an object of whole
// seconds since the epoch (epochSecond) and the nanoseconds after them (nanoOfSecond).
enum class TimeForm : std::uint8_t { kValue, kEpochSecondAndNano };

// Where a line keeps something: member names from the line's object inward, up to three (a name
// of digits also picks that element of an array). Empty for nowhere. (Pointers rather than views,
// which GCC 12 cannot read in a constant expression when a row leaves them out.)
struct Path {
  const char* names[3];
  [[nodiscard]] constexpr bool empty() const { return names[0] == nullptr; }
  [[nodiscard]] constexpr int depth() const {
    int depth = 0;
    while (depth < 3 && names[depth] != nullptr) ++depth;
    return depth;
  }
};

// Where a logger keeps the parts of its lines, and how it writes them.
struct LoggerShape {
  const char* logger;  // Who writes lines of this shape.
  Path level;
  Path time;
  Path message;
  // A stack trace: the member at this path, or with a second name, each member of that name at
  // any depth inside the first; a text with a line feed before its end, or a list of frames.
  Path stack;
  // When set, the row counts only on a line that has this member, as its names alone are too
  // common to tell its lines.
  const char* marker;
  // Members that say a part again (a level's number beside its name, a time's other form), left
  // out of the line on a line with the marker.
  Path repeats[4];
  Scale scale = Scale::kNode;  // How the level reads when it is a number.
  TimeForm time_form = TimeForm::kValue;
  bool message_is_text = false;  // The message counts only when it is a text.
};

// The one table of logger shapes. Each part is read from the first row, in this order, whose
// member the line has (a level from an object only through a row that looks inside it; a level
// number gives way to a name under a later row's member); the member read as a part is not shown
// as a field, nor one a row says repeats it, and an object left holding nothing is not shown at
// all. The order of the first rows is that of the names loggers share: "level" before
// "levelname", "msg" before "event", "ts" before "timestamp".
constexpr LoggerShape kLoggerShapes[] = {
    {.logger = "this logger, and every logger writing the same names",
     .level = {"level"},
     .time = {"time"},
     .message = {"message"}},
    {.logger = "pino, bunyan (msg), and loggers writing ts", .time = {"ts"}, .message = {"msg"}},
    {.logger = "structlog", .time = {"timestamp"}, .message = {"event"}, .message_is_text = true},
    {.logger = "winston (logstash form)",
     .level = {"@fields", "level"},
     .time = {"@timestamp"},
     .message = {"@message"}},
    {.logger = "python-json-logger", .level = {"levelname"}, .time = {"asctime"}},
    {.logger = "Python's levelno",
     .level = {"levelno"},
     .marker = "levelno",
     .repeats = {{"levelno"}},
     .scale = Scale::kPython},
    {.logger = "Google Cloud Logging", .level = {"severity"}},
    {.logger = "loggers writing lvl", .level = {"lvl"}},
    {.logger = "Elastic Common Schema (dotted)", .level = {"log.level"}},
    {.logger = "Elastic Common Schema", .level = {"log", "level"}},
    {.logger = "logback (logstash encoder)", .marker = "level_value", .repeats = {{"level_value"}}},
    {.logger = "the system journal",
     .level = {"PRIORITY"},
     .time = {"__REALTIME_TIMESTAMP"},
     .message = {"MESSAGE"},
     .scale = Scale::kSyslog},
    {.logger = "log4j2 (JSON layout)",
     .time = {"instant"},
     .stack = {"thrown", "extendedStackTrace"},
     .time_form = TimeForm::kEpochSecondAndNano},
    {.logger = "log4j2 (JSON layout, timeMillis)", .time = {"timeMillis"}},
    {.logger = "log4js (JSON layout)",
     .level = {"level", "levelStr"},
     .time = {"startTime"},
     .message = {"data", "0"},
     .stack = {"callStack"},
     .marker = "categoryName"},
    {.logger = "loguru (serialize=True)",
     .level = {"record", "level", "name"},
     .time = {"record", "time", "timestamp"},
     .message = {"record", "message"},
     .stack = {"text"},
     .marker = "record",
     .repeats = {{"record", "level", "no"},
                 {"record", "level", "icon"},
                 {"record", "time", "repr"},
                 {"text"}}},
    {.logger = "consola (JSON reporter)",
     .level = {"type"},
     .time = {"date"},
     .message = {"args", "0"},
     .marker = "args"},
    {.logger = "roarr", .level = {"context", "logLevel"}},
    {.logger = "tslog 4",
     .level = {"_meta", "logLevelName"},
     .time = {"_meta", "date"},
     .message = {"0"},
     .marker = "_meta",
     .repeats = {{"_meta", "logLevelId"}}},
    {.logger = "tslog",
     .level = {"_logMeta", "logLevelName"},
     .time = {"_logMeta", "date"},
     .marker = "_logMeta",
     .repeats = {{"levelId"},
                 {"_logMeta", "logLevelId"},
                 {"_logMeta", "logLevelName"},
                 {"_logMeta", "date"}}},
};
constexpr std::size_t kShapes = std::size(kLoggerShapes);

// The names of the members a row reads, each once: the logger's own parts first (OwnPart), then
// every other first name of a row's paths and markers, in the order they come.
struct RootNames {
  std::string_view names[64];
  int count = 0;
};

consteval RootNames collectRoots() {
  RootNames roots{};
  const auto add = [&roots](const char* text) {
    if (text == nullptr) return;
    const std::string_view name(text);
    for (int i = 0; i < roots.count; ++i) {
      if (roots.names[i] == name) return;
    }
    roots.names[roots.count++] = name;
  };
  for (const char* own : {"time", "level", "caller", "message", "error"}) add(own);
  for (const LoggerShape& shape : kLoggerShapes) {
    for (const Path* path : {&shape.level, &shape.time, &shape.message, &shape.stack}) {
      add(path->names[0]);
    }
    add(shape.marker);
    for (const Path& path : shape.repeats) add(path.names[0]);
  }
  return roots;
}
constexpr RootNames kRoots = collectRoots();
constexpr int kRootCount = kRoots.count;

// The root number of `name`; -1 for none (and for no name).
consteval int rootNumber(const char* name) {
  for (int i = 0; i < kRootCount; ++i) {
    if (name != nullptr && kRoots.names[i] == name) return i;
  }
  return -1;
}

// The names the rows read, each once, end to end: the table the reading uses holds offsets into
// them rather than pointers, which the loader would relocate at every start of a program.
struct NameText {
  char chars[1024];
  std::size_t size = 0;
};

consteval NameText collectNameText() {
  NameText text{};
  const auto add = [&text](const char* name) {
    if (name == nullptr) return;
    const std::string_view view(name);
    if (std::string_view(text.chars, text.size).find(view) != std::string_view::npos) return;
    if (text.size + view.size() > sizeof text.chars) throw "the rows' names outgrow NameText";
    for (const char c : view) text.chars[text.size++] = c;
  };
  for (int i = 0; i < kRootCount; ++i) add(kRoots.names[i].data());
  for (const LoggerShape& shape : kLoggerShapes) {
    for (const Path* path : {&shape.level, &shape.time, &shape.message, &shape.stack}) {
      for (const char* name : path->names) add(name);
    }
    for (const Path& path : shape.repeats) {
      for (const char* name : path.names) add(name);
    }
  }
  return text;
}
constexpr NameText kNameText = collectNameText();

// A name of kNameText: where it starts and how long it is.
struct NameRef {
  std::uint16_t at = 0;
  std::uint8_t size = 0;
};

consteval NameRef refOf(std::string_view name) {
  const std::size_t at = std::string_view(kNameText.chars, kNameText.size).find(name);
  if (at == std::string_view::npos) throw "a name missing from kNameText";
  return {.at = static_cast<std::uint16_t>(at), .size = static_cast<std::uint8_t>(name.size())};
}

std::string_view nameOf(NameRef ref) { return {kNameText.chars + ref.at, ref.size}; }

// A row's path as the reading follows it: its root's number (-1 for none), its length, and the
// names after the root's.
struct RowPath {
  int root = -1;
  int depth = 0;
  NameRef inner[2] = {};
};

consteval RowPath rowPath(const Path& path) {
  RowPath row{};
  if (path.empty()) return row;
  row.root = rootNumber(path.names[0]);
  row.depth = path.depth();
  for (int k = 1; k < row.depth; ++k) row.inner[k - 1] = refOf(path.names[k]);
  return row;
}

// A row of kLoggerShapes as the reading uses it.
struct ShapeRow {
  int marker = -1;
  RowPath level;
  RowPath time;
  RowPath message;
  RowPath stack;
  RowPath repeats[4];
  Scale scale = Scale::kNode;
  TimeForm time_form = TimeForm::kValue;
  bool message_is_text = false;
};

consteval std::array<ShapeRow, kShapes> collectShapeRows() {
  std::array<ShapeRow, kShapes> rows{};
  for (std::size_t i = 0; i < kShapes; ++i) {
    const LoggerShape& shape = kLoggerShapes[i];
    ShapeRow& row = rows[i];
    row.marker = rootNumber(shape.marker);
    row.level = rowPath(shape.level);
    row.time = rowPath(shape.time);
    row.message = rowPath(shape.message);
    row.stack = rowPath(shape.stack);
    for (std::size_t r = 0; r < std::size(shape.repeats); ++r) {
      row.repeats[r] = rowPath(shape.repeats[r]);
    }
    row.scale = shape.scale;
    row.time_form = shape.time_form;
    row.message_is_text = shape.message_is_text;
  }
  return rows;
}
constexpr std::array<ShapeRow, kShapes> kShapeRows = collectShapeRows();

static_assert(kRoots.names[kTime] == "time" && kRoots.names[kError] == "error");

// The root of `N` bytes that `text` names, among the logger's own parts and, when `others`, the
// other roots: the roots of that length picked out of kRoots when this is compiled, each a test of
// the first byte and a compare of a constant length, inline.
template <std::size_t N, std::size_t... kIndexes>
[[gnu::always_inline]] inline int rootOfLength(const char* text, bool others,
                                               std::index_sequence<kIndexes...> /*roots*/) {
  int found = -1;
  static_cast<void>(((kRoots.names[kIndexes].size() == N && (kIndexes < kOwnParts || others) &&
                      text[0] == kRoots.names[kIndexes][0] &&
                      std::memcmp(text, kRoots.names[kIndexes].data(), N) == 0 &&
                      (found = static_cast<int>(kIndexes), true)) ||
                     ...));
  return found;
}

// The root named `name`: a logger's own part (OwnPart), on every line; another row's root, for
// other loggers (`others`); -1 for none. Asked of every member of every line.
constexpr std::size_t kLongestRoot = 20;
[[gnu::always_inline]] inline int rootOf(std::string_view name, bool others) {
  constexpr auto kIndexes = std::make_index_sequence<static_cast<std::size_t>(kRootCount)>();
  const char* text = name.data();
  switch (name.size()) {
    case 1: return rootOfLength<1>(text, others, kIndexes);
    case 2: return rootOfLength<2>(text, others, kIndexes);
    case 3: return rootOfLength<3>(text, others, kIndexes);
    case 4: return rootOfLength<4>(text, others, kIndexes);
    case 5: return rootOfLength<5>(text, others, kIndexes);
    case 6: return rootOfLength<6>(text, others, kIndexes);
    case 7: return rootOfLength<7>(text, others, kIndexes);
    case 8: return rootOfLength<8>(text, others, kIndexes);
    case 9: return rootOfLength<9>(text, others, kIndexes);
    case 10: return rootOfLength<10>(text, others, kIndexes);
    case 11: return rootOfLength<11>(text, others, kIndexes);
    case 12: return rootOfLength<12>(text, others, kIndexes);
    case 13: return rootOfLength<13>(text, others, kIndexes);
    case 14: return rootOfLength<14>(text, others, kIndexes);
    case 15: return rootOfLength<15>(text, others, kIndexes);
    case 16: return rootOfLength<16>(text, others, kIndexes);
    case 17: return rootOfLength<17>(text, others, kIndexes);
    case 18: return rootOfLength<18>(text, others, kIndexes);
    case 19: return rootOfLength<19>(text, others, kIndexes);
    case 20: return rootOfLength<20>(text, others, kIndexes);
    default: return -1;
  }
}
static_assert(
    [] {
      for (int i = 0; i < kRootCount; ++i) {
        if (kRoots.names[i].empty() || kRoots.names[i].size() > kLongestRoot) return false;
      }
      return true;
    }(),
    "rootOf reads roots of 1 to kLongestRoot bytes");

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

// A level number on Python's scale: whole numbers from 0 up.
Severity pythonLevel(std::string_view text) {
  if (text.empty() || text.size() > 3 ||
      !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return Severity::kNone;
  }
  int number = 0;
  for (const char c : text) number = number * 10 + (c - '0');
  if (number < 10) return Severity::kTrace;
  return number >= 50 ? Severity::kFatal : static_cast<Severity>(number / 10);
}

// The level `node` gives on `scale`.
Severity levelOn(const JsonDocument& doc, const JsonNode& node, Scale scale) {
  switch (scale) {
    case Scale::kNode: return levelOf(doc, &node, true);
    case Scale::kSyslog: return syslogLevel(doc, &node);
    case Scale::kPython:
      return node.kind == JsonKind::kNumber ? pythonLevel(doc.text(node))
                                            : levelOf(doc, &node, true);
  }
  return Severity::kNone;
}

// The member of `container` that `name` picks: the last of that name in an object, the element
// of that number in an array; nullptr for none.
const JsonNode* childOf(const JsonDocument& doc, const JsonNode& container, std::string_view name) {
  if (container.kind == JsonKind::kObject) {
    const JsonNode* found = nullptr;
    for (std::uint32_t i = container.first_child; i != kNoNode; i = doc.node(i).next) {
      if (doc.name(doc.node(i)) == name) found = &doc.node(i);
    }
    return found;
  }
  if (container.kind != JsonKind::kArray || name.empty() || name.size() > 4) return nullptr;
  std::uint32_t index = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return nullptr;
    index = index * 10 + static_cast<std::uint32_t>(c - '0');
  }
  for (std::uint32_t i = container.first_child; i != kNoNode; i = doc.node(i).next) {
    if (index-- == 0) return &doc.node(i);
  }
  return nullptr;
}

// The value at `path` from its root member `root` (nullptr for none), with the nodes on the way.
struct Reached {
  const JsonNode* chain[3] = {};
  int depth = 0;  // The value is chain[depth - 1]; 0 for none.
  [[nodiscard]] const JsonNode* value() const { return depth == 0 ? nullptr : chain[depth - 1]; }
};

Reached follow(const JsonDocument& doc, const JsonNode* root, const RowPath& path) {
  Reached reached;
  if (root == nullptr) return reached;
  const JsonNode* at = root;
  reached.chain[0] = root;
  for (int k = 1; k < path.depth; ++k) {
    at = childOf(doc, *at, nameOf(path.inner[k - 1]));
    if (at == nullptr) return reached;
    reached.chain[k] = at;
  }
  reached.depth = path.depth;
  return reached;
}

// Whether every member of `value`, an object or an array, is left out of it (and it holds any).
bool allHidden(const JsonDocument& doc, const JsonNode& value) {
  if (value.first_child == kNoNode) return false;
  for (std::uint32_t i = value.first_child; i != kNoNode; i = doc.node(i).next) {
    if ((doc.node(i).mark & kHiddenMark) == 0) return false;
  }
  return true;
}

void addMark(JsonDocument& doc, const JsonNode& node, std::uint8_t mark) {
  doc.setMark(doc.indexOf(node), static_cast<std::uint8_t>(node.mark | mark));
}

// Marks what `reached` reached as read: a member of the line as a part, not a field; one inside
// a member as left out of it, and so each object or array around it that holds nothing else, up
// to the member of the line. A stack trace stays, to show below the line.
void markRead(JsonDocument& doc, const Reached& reached) {
  if (reached.depth == 0) return;
  for (int k = reached.depth - 1; k >= 0; --k) {
    const JsonNode& node = *reached.chain[k];
    if ((node.mark & kStackMark) != 0) return;
    if (k < reached.depth - 1 && !allHidden(doc, node)) return;
    addMark(doc, node, k == 0 ? kPartMark : kHiddenMark);
  }
}

// Whether the member `value` that a row names is a stack trace: a text with a line feed before
// its end, or a list of frames.
bool isRowStack(const JsonDocument& doc, const JsonNode& value) {
  if (value.kind == JsonKind::kArray) return internal::isFrameList(doc, value);
  if (value.kind != JsonKind::kString) return false;
  const std::string_view text = doc.text(value);
  return !text.empty() && text.substr(0, text.size() - 1).find('\n') != std::string_view::npos;
}

// Marks the members named `name` at any depth inside `value` that are stack traces; counts them.
std::uint32_t markStacksNamed(JsonDocument& doc, const JsonNode& value, std::string_view name) {
  std::uint32_t found = 0;
  for (std::uint32_t i = value.first_child; i != kNoNode; i = doc.node(i).next) {
    const JsonNode& member = doc.node(i);
    if (value.kind == JsonKind::kObject && doc.name(member) == name && isRowStack(doc, member)) {
      if ((member.mark & kStackMark) == 0) {
        addMark(doc, member, kStackMark);
        ++found;
      }
    } else if (member.kind == JsonKind::kObject || member.kind == JsonKind::kArray) {
      found += markStacksNamed(doc, member, name);
    }
  }
  return found;
}

// A line's parts as the rows find them.
struct ShapeParts {
  const JsonNode* time = nullptr;
  const JsonNode* level = nullptr;
  const JsonNode* message = nullptr;
  Severity severity = Severity::kNone;
  TimeForm time_form = TimeForm::kValue;
  std::uint32_t stacks = 0;
};

// Finds a line's parts through the rows of kLoggerShapes, from its members that are the rows'
// roots, and marks them (and what repeats them) in the document.
[[gnu::noinline]] ShapeParts readShapes(JsonDocument& doc, const JsonNode* const* roots,
                                        bool stack_traces) {
  ShapeParts found;
  bool on[kShapes];
  for (std::size_t i = 0; i < kShapes; ++i) {
    on[i] = kShapeRows[i].marker < 0 || roots[kShapeRows[i].marker] != nullptr;
  }
  const auto reach = [&](std::size_t row, const RowPath& path) {
    return on[row] && path.root >= 0 ? follow(doc, roots[path.root], path) : Reached{};
  };
  // Stack traces first, so that a member that is one is not left out as a repeat.
  if (stack_traces) {
    for (std::size_t i = 0; i < kShapes; ++i) {
      const RowPath& stack = kShapeRows[i].stack;
      if (stack.root < 0 || !on[i] || roots[stack.root] == nullptr) continue;
      const JsonNode& member = *roots[stack.root];
      if (stack.depth > 1) {
        found.stacks += markStacksNamed(doc, member, nameOf(stack.inner[0]));
      } else if ((member.mark & kStackMark) == 0 && isRowStack(doc, member)) {
        addMark(doc, member, kStackMark);
        ++found.stacks;
      }
    }
  }
  // The message: the first row's the line has.
  for (std::size_t i = 0; i < kShapes; ++i) {
    const Reached at = reach(i, kShapeRows[i].message);
    const JsonNode* value = at.value();
    if (value == nullptr) continue;
    if (kShapeRows[i].message_is_text && value->kind != JsonKind::kString) continue;
    found.message = value;
    markRead(doc, at);
    break;
  }
  // The time: the first row's the line has, in the row's form.
  for (std::size_t i = 0; i < kShapes; ++i) {
    const Reached at = reach(i, kShapeRows[i].time);
    const JsonNode* value = at.value();
    if (value == nullptr) continue;
    const TimeForm form = kShapeRows[i].time_form;
    if (form == TimeForm::kEpochSecondAndNano && value->kind != JsonKind::kObject) continue;
    found.time = value;
    found.time_form = form;
    markRead(doc, at);
    break;
  }
  // The level: the first row's the line has that is no object; a number gives way to a name
  // under another row's member, and is then a part too.
  Reached level_at;
  const JsonNode* value = nullptr;
  Scale scale = Scale::kNode;
  for (std::size_t i = 0; i < kShapes; ++i) {
    level_at = reach(i, kShapeRows[i].level);
    value = level_at.value();
    if (value != nullptr && value->kind != JsonKind::kObject) {
      scale = kShapeRows[i].scale;
      break;
    }
    value = nullptr;
  }
  if (value != nullptr) {
    if (value->kind == JsonKind::kNumber && scale != Scale::kSyslog) {
      for (std::size_t i = 0; i < kShapes; ++i) {
        if (kShapeRows[i].scale == Scale::kSyslog) continue;
        const Reached named = reach(i, kShapeRows[i].level);
        const JsonNode* name = named.value();
        if (name == nullptr || name->kind != JsonKind::kString ||
            logging::readLevelName(doc.text(*name), logging::LevelNames::kAnyLogger) ==
                Severity::kNone) {
          continue;
        }
        markRead(doc, level_at);
        level_at = named;
        value = name;
        scale = kShapeRows[i].scale;
        break;
      }
    }
    found.level = value;
    found.severity = levelOn(doc, *value, scale);
    markRead(doc, level_at);
  }
  // What the rows of the line's markers say repeats a part.
  for (std::size_t i = 0; i < kShapes; ++i) {
    if (kShapeRows[i].marker < 0 || !on[i]) continue;
    for (const RowPath& repeat : kShapeRows[i].repeats) {
      const Reached at = reach(i, repeat);
      if (at.value() != nullptr) markRead(doc, at);
    }
  }
  return found;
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

// A time of whole seconds since the epoch and the nanoseconds after them, the members
// epochSecond and nanoOfSecond of the object `time.node`: its instant, when both are whole
// numbers, the nanoseconds below a second.
[[gnu::noinline]] void readSplitTime(detail::LineTime& time, const JsonDocument& doc) {
  const auto whole = [&doc](const JsonNode* node, std::int64_t& number) {
    if (node == nullptr || node->kind != JsonKind::kNumber) return false;
    const std::string_view text = doc.text(*node);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
  };
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  if (!whole(childOf(doc, *time.node, "epochSecond"), seconds) ||
      !whole(childOf(doc, *time.node, "nanoOfSecond"), nanoseconds) || nanoseconds < 0 ||
      nanoseconds >= 1'000'000'000) {
    return;
  }
  time.instant = {.seconds = seconds, .nanoseconds = static_cast<std::uint32_t>(nanoseconds)};
  time.has_instant = true;
}

// The first bytes and lengths of the roots (JsonMemberTest::shapes): a name that is none of them
// is no root, without a look at the rest of it. A member that only looks like one is read too,
// and found to be none as every member is.
constexpr std::array<std::uint64_t, 256> kRootShapes = [] {
  std::array<std::uint64_t, 256> shapes{};
  for (int i = 0; i < kRootCount; ++i) {
    const std::string_view name = kRoots.names[i];
    shapes[static_cast<unsigned char>(name[0])] |= std::uint64_t{1}
                                                   << std::min<std::size_t>(name.size(), 63);
  }
  return shapes;
}();

// Reads `line` into `doc` for a policy that needs less than all of it: the members that may be
// parts and those the policy names, the rest only checked, so that the same lines are log lines.
[[gnu::noinline]] std::error_code parseSome(std::string_view line, const ReadPolicy& policy,
                                            JsonDocument& doc) {
  JsonMemberTest wanted{.shapes = kRootShapes.data()};
  if (policy.need & Need::kMembers) {
    if (policy.member_shapes != nullptr) {
      wanted.shapes = policy.member_shapes->data();
    } else {
      wanted.names = policy.members;
    }
  }
  return doc.parseMembers(line, wanted, {.keep_bad_bytes = policy.keep_bad_bytes});
}

}  // namespace

std::array<std::uint64_t, 256> memberShapes(std::span<const std::string_view> members) {
  std::array<std::uint64_t, 256> shapes = kRootShapes;
  for (const std::string_view name : members) {
    if (name.empty()) continue;  // JsonMemberTest::wants takes every empty name.
    shapes[static_cast<unsigned char>(name[0])] |= std::uint64_t{1}
                                                   << std::min<std::size_t>(name.size(), 63);
  }
  return shapes;
}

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
      } else if (time.split) {
        readSplitTime(time, *line.doc_);
      }
    } else if (time.from_text) {
      readTimeValue(time, time.text, true, line.other_loggers_, line.read_fractions_,
                    line.instants_);
    }
  }
};

ReadResult LineReader::read(std::string_view line, const ReadPolicy& policy, JsonDocument& doc) {
  if (const std::error_code e = (policy.need & Need::kEveryMember)
                                    ? doc.parse(line, {.keep_bad_bytes = policy.keep_bad_bytes})
                                    : parseSome(line, policy, doc)) {
    return ReadResult(e.value());
  }
  const JsonNode& root = doc.node(0);
  if (root.kind != JsonKind::kObject && (policy.whole_line || root.kind != JsonKind::kNull)) {
    return ReadResult(kNotAnObject);
  }
  if (policy.whole_line && !onlyWhiteSpace({line.data() + doc.end(), line.size() - doc.end()})) {
    return ReadResult(kNotAlone);
  }
  // Members that may fill a part are picked out as they come (the last of a name wins): the
  // logger's own parts marked in the document at once, the other rows' roots (cleared only for a
  // line that has one) read by readShapes. The others are the fields.
  const JsonNode* roots[static_cast<std::size_t>(kRootCount)];
  std::fill(roots, roots + kOwnParts, nullptr);
  bool others = false;
  std::uint32_t stacks = 0;
  // In locals: the marks written into the document might otherwise be taken to change them.
  const bool other_loggers = policy.other_loggers;
  const bool stack_traces = policy.stack_traces;
  for (std::uint32_t i = root.first_child; i != kNoNode; i = doc.node(i).next) {
    const JsonNode& member = doc.node(i);
    const std::string_view name = doc.name(member);
    const int part = rootOf(name, other_loggers);
    if (part >= 0 && part < kOwnParts) {
      roots[part] = &member;
      doc.setMark(i, kPartMark);
    } else if (part >= 0) {
      if (!others) {
        others = true;
        std::fill(roots + kOwnParts, roots + kRootCount, nullptr);
      }
      roots[part] = &member;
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
  const JsonNode* time = roots[kTime];
  const JsonNode* level_node = roots[kLevel];
  const JsonNode* message = roots[kMessage];
  Severity level = Severity::kNone;
  bool time_split = false;
  if (others) {
    const ShapeParts shape = readShapes(doc, roots, stack_traces);
    time = shape.time;
    message = shape.message;
    // A level of the logger's own name that no row reads (an object) stays the level part.
    if (shape.level != nullptr) level_node = shape.level;
    level = shape.severity;
    time_split = shape.time_form == TimeForm::kEpochSecondAndNano;
    stacks += shape.stacks;
  } else {
    level = levelOf(doc, level_node, other_loggers);
  }
  // For other loggers a null time is none, so that a text from outside may stand in for it.
  if (time != nullptr && time->kind == JsonKind::kNull && other_loggers) time = nullptr;
  // The line is made once, in the result, with what it holds (and its time, when it is needed
  // now).
  return ReadResult(std::in_place, &doc, line,
                    detail::LineParts{.time = time,
                                      .level = level_node,
                                      .caller = roots[kCaller],
                                      .message = message,
                                      .error = roots[kError],
                                      .time_split = time_split},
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
      time_{.node = parts.time, .split = parts.time_split},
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

std::optional<std::int64_t> LogLine::readTimeNow() const {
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
