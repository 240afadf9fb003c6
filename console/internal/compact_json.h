// console/internal/compact_json.h: a decoded JSON value written again as compact JSON, as the
// console form shows nested values. Pure functions; any thread may call them.
#ifndef HELLO_CONSOLE_INTERNAL_COMPACT_JSON_H_
#define HELLO_CONSOLE_INTERNAL_COMPACT_JSON_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include <hello/console/json_reader.h>
#include <hello/text/json_string.h>
#include <hello/text/line_buffer.h>

namespace hello::console::internal {

using text::internal::LineBuffer;

// A named member of a decoded object: its name and its node number in the document.
struct DecodedMember {
  std::string_view name;
  std::uint32_t node = kNoNode;
};

// Sorts members by name in ascending byte order (a name that is a prefix of another first) and
// keeps, of each name, the one that stood last.
void sortMembersKeepLast(std::vector<DecodedMember>& members);

// How a text (a string value or a member name) is written inside compact JSON: appendJsonString
// by default; a viewer may escape more.
using JsonTextWriter = void (*)(LineBuffer& out, std::string_view text);

// Whether `name` is one loggers give stack traces: stack, stacktrace, stack_trace, exc_info,
// exception, traceback, backtrace.
[[nodiscard]] bool isStackTraceName(std::string_view name);

// Whether a member named `name` holds a stack trace: a text with a line feed in it, under one of
// those names. Asked of every field: the usual answer comes without a call.
[[nodiscard]] inline bool isStackTrace(const JsonDocument& doc, std::string_view name,
                                       const JsonNode& value) {
  if (value.kind != JsonKind::kString || name.size() < 5 || name.size() > 11) return false;
  const char c = name[0];
  if (c != 's' && c != 'e' && c != 't' && c != 'b') return false;
  return isStackTraceName(name) && doc.text(value).find('\n') != std::string_view::npos;
}

// How compact JSON is written.
struct CompactStyle {
  JsonTextWriter write_text = &text::internal::appendJsonString;
  // When set, members of objects that hold a stack trace are left out, and their texts appended
  // here in the order they would have been written.
  std::vector<std::string_view>* stacks = nullptr;
  // A member left out wherever it is (the node number of one the line's level was read from).
  std::uint32_t hidden = kNoNode;
};

// Appends `value` with no spaces anywhere: object members sorted by name with the last of a
// repeated name kept, array elements in order, numbers as their literal text.
void appendCompactJson(LineBuffer& out, const JsonDocument& doc, const JsonNode& value,
                       const CompactStyle& style);
inline void appendCompactJson(LineBuffer& out, const JsonDocument& doc, const JsonNode& value,
                              JsonTextWriter write_text = &text::internal::appendJsonString) {
  appendCompactJson(out, doc, value, CompactStyle{.write_text = write_text});
}

}  // namespace hello::console::internal

#endif  // HELLO_CONSOLE_INTERNAL_COMPACT_JSON_H_
