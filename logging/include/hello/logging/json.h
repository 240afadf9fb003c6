// hello/logging/json.h: the JSON string form of a text, as every key and text value of a log
// line is written. Pure functions; any thread may call them.
#ifndef HELLO_LOGGING_JSON_H_
#define HELLO_LOGGING_JSON_H_

#include <string_view>

#include <hello/logging/line_buffer.h>

namespace hello::logging {

// Appends `text` as a JSON string: in quotation marks, with `"` and `\` escaped by a backslash,
// \b \t \n \f \r for those controls, \u00XX for the other bytes below 0x20 and for 0x7F, and
// well-formed UTF-8 (RFC 3629) copied as it is. Each byte that does not begin a well-formed
// sequence becomes \ufffd on its own, and reading goes on at the next byte: "\xE2\x82" gives
// "\ufffd\ufffd", "\xE2" "A" gives "\ufffdA". Runs that need no escape are copied in one piece.
// Costs one pass over the text, 16 bytes at a time.
void appendJsonString(LineBuffer& out, std::string_view text);

// True for the bytes a JSON string cannot hold as they are, or that need a look: below 0x20, the
// quotation mark, the backslash, 0x7F and above.
[[nodiscard]] constexpr bool isSpecialByte(unsigned char c) {
  return static_cast<unsigned char>(c - 0x20) > 0x5E || c == '"' || c == '\\';
}

// findSpecialByte for texts of eight bytes and more: a word or a vector at a time.
[[nodiscard]] std::size_t findSpecialByteInLong(std::string_view text);

// The offset of the first special byte of `text` (see isSpecialByte), or text.size() when there
// is none. Short texts, most keys and many values, are scanned inline.
[[nodiscard]] inline std::size_t findSpecialByte(std::string_view text) {
  if (text.size() >= 8) return findSpecialByteInLong(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isSpecialByte(static_cast<unsigned char>(text[i]))) return i;
  }
  return text.size();
}

}  // namespace hello::logging

#endif  // HELLO_LOGGING_JSON_H_
