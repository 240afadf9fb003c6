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

// Appends `value` with no spaces anywhere: object members sorted by name with the last of a
// repeated name kept, array elements in order, numbers as their literal text.
void appendCompactJson(LineBuffer& out, const JsonDocument& doc, const JsonNode& value,
                       JsonTextWriter write_text = &text::internal::appendJsonString);

}  // namespace hello::console::internal

#endif  // HELLO_CONSOLE_INTERNAL_COMPACT_JSON_H_
