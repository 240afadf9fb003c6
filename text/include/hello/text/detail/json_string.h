// hello/text/detail/json_string.h: the JSON string form of a text, as every key and text value of a
// log line is written. For the project's libraries; not part of their interface, and not installed.
// Any thread may call it.
#ifndef HELLO_TEXT_DETAIL_JSON_STRING_H_
#define HELLO_TEXT_DETAIL_JSON_STRING_H_

#include <string_view>

#include <hello/text/detail/line_buffer.h>

namespace hello::text::detail {

// Appends `text` as a JSON string: in quotation marks, with `"` and `\` escaped by a backslash,
// \b \t \n \f \r for those controls, \u00XX for the other bytes below 0x20 and for 0x7F, and
// well-formed UTF-8 (RFC 3629) copied as it is. Each byte that does not begin a well-formed
// sequence becomes \ufffd on its own, and reading goes on at the next byte: "\xE2\x82" gives
// "\ufffd\ufffd", "\xE2" "A" gives "\ufffdA". Runs that need no escape are copied in one piece.
// Costs one pass over the text, 16 bytes at a time.
void appendJsonString(LineBuffer& out, std::string_view text);

}  // namespace hello::text::detail

#endif  // HELLO_TEXT_DETAIL_JSON_STRING_H_
