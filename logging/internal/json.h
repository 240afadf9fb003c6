// logging/internal/json.h: the JSON string form of a text, as every key and text value of a log
// line is written. Pure functions; any thread may call them.
#ifndef HELLO_LOGGING_INTERNAL_JSON_H_
#define HELLO_LOGGING_INTERNAL_JSON_H_

#include <string>
#include <string_view>

#include "logging/internal/line_buffer.h"

namespace logging::internal {

// Appends `text` as a JSON string: in quotation marks, with `"` and `\` escaped by a backslash,
// \b \t \n \f \r for those controls, \u00XX for the other bytes below 0x20 and for 0x7F, and
// well-formed UTF-8 (RFC 3629) copied as it is. Each byte that does not begin a well-formed
// sequence becomes \ufffd on its own, and reading goes on at the next byte: "\xE2\x82" gives
// "\ufffd\ufffd", "\xE2" "A" gives "\ufffdA". Runs that need no escape are copied in one piece.
// Costs one pass over the text, 16 bytes at a time.
void appendJsonString(LineBuffer& out, std::string_view text);
void appendJsonString(std::string& out, std::string_view text);

// The offset of the first byte of `text` that is not plain printable ASCII other than `"` and `\`
// (that is, below 0x20, 0x22, 0x5C, 0x7F or above), or text.size() when there is none.
[[nodiscard]] std::size_t findSpecialByte(std::string_view text);

}  // namespace logging::internal

#endif  // HELLO_LOGGING_INTERNAL_JSON_H_
