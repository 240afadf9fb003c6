// hello/logging/compact_json.h: a decoded JSON value written again as compact JSON, as the
// console form shows nested values. Pure functions; any thread may call them.
#ifndef HELLO_LOGGING_COMPACT_JSON_H_
#define HELLO_LOGGING_COMPACT_JSON_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include <hello/logging/json.h>
#include <hello/logging/json_reader.h>
#include <hello/logging/line_buffer.h>

namespace hello::logging {

// A named member of a decoded object: its name and its node number in the document.
struct DecodedMember {
  std::string_view name;
  std::uint32_t node = kNoNode;
};

// Appends the members of `object` in the order they stood.
void collectMembers(const JsonDocument& doc, const JsonNode& object,
                    std::vector<DecodedMember>& out);

// Sorts members by name in ascending byte order (a name that is a prefix of another first) and
// keeps, of each name, the one that stood last.
void sortMembersKeepLast(std::vector<DecodedMember>& members);

// How a text (a string value or a member name) is written inside compact JSON: appendJsonString
// by default; a viewer may escape more.
using JsonTextWriter = void (*)(LineBuffer& out, std::string_view text);

// Appends `value` with no spaces anywhere: object members sorted by name with the last of a
// repeated name kept, array elements in order, numbers as their literal text.
void appendCompactJson(LineBuffer& out, const JsonDocument& doc, const JsonNode& value,
                       JsonTextWriter write_text = &appendJsonString);

}  // namespace hello::logging

#endif  // HELLO_LOGGING_COMPACT_JSON_H_
