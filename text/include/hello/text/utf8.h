// hello/text/utf8.h: reading UTF-8 one well-formed sequence at a time, as RFC 3629 allows it.
// Pure functions; any thread may call them.
#ifndef HELLO_TEXT_UTF8_H_
#define HELLO_TEXT_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hello::text {

// One decoded character, or `length == 0` when the bytes do not begin a well-formed sequence.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;
};

// Decodes the sequence at the start of `bytes`. Well-formed means shortest form, no surrogate code
// points and nothing above U+10FFFF; a truncated sequence is ill-formed. Callers that replace an
// ill-formed byte go on at the very next byte, so a bad lead byte and each stray continuation byte
// are judged one by one. Examples: "\xC3\xA9" is U+00E9 (length 2); "\xC0\x80" (overlong),
// "\xED\xA0\x80" (surrogate), "\xE2\x82" (truncated) and "\xFF" all give length 0.
constexpr Utf8Char decodeUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return {lead, 1};
  // The allowed range of the second byte depends on the lead byte; later bytes are 80..BF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  if (bytes.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char c = at(i);
    if (c < low || c > high) return {};
    low = 0x80;
    high = 0xBF;
    code = (code << 6) | (c & 0x3FU);
  }
  return {code, length};
}

// Appends the UTF-8 encoding of `code` (at most U+10FFFF, not a surrogate) to `out`.
template <typename String>
void appendUtf8(String& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace hello::text

#endif  // HELLO_TEXT_UTF8_H_
