/*
 * Appends a text to a LineBuffer as one quoted JSON string. Each pass copies the longest run that
 * needs no escape, well-formed UTF-8 included, then writes one escape for the byte that stopped
 * it. Each byte that begins no well-formed sequence comes out as an escaped U+FFFD.
 */
#include <cstring>

#include <hello/text/detail/json_string.h>
#include <hello/text/detail/scan.h>
#include <hello/text/hex.h>
#include <hello/text/utf8.h>

namespace hello::text::detail {
void appendJsonString(LineBuffer& out, std::string_view text) {
  // Room for the quotes and every byte unescaped; each escape makes room for its own extra bytes.
  char* p = out.ensure(text.size() + 2);
  *p++ = '"';
  std::size_t i = 0;
  while (true) {
    const std::size_t run = findSpecialByte(text.substr(i));
    std::size_t end = i + run;
    // Well-formed multi-byte sequences belong to the run.
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) {
      const std::size_t length = decodeUtf8(text.substr(end)).length;
      if (length == 0) break;
      end += length;
      end += findSpecialByte(text.substr(end));
    }
    LineBuffer::copyBytes(p, text.data() + i, end - i);
    p += end - i;
    i = end;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i++]);
    // Commit first: when the buffer grows, the new pointer is placed by the committed size. The
    // longest escape takes 6 bytes; the rest is for the bytes left and the closing quote.
    out.commit(p);
    p = out.ensure(6 + (text.size() - i) + 1);
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case '\b': *p++ = 'b'; break;
      case '\t': *p++ = 't'; break;
      case '\n': *p++ = 'n'; break;
      case '\f': *p++ = 'f'; break;
      case '\r': *p++ = 'r'; break;
      default: {
        const bool replaced = c >= 0x80;
        // 0x1b gives u001b, 0x7f gives u007f, and a stray 0xff gives ufffd.
        const char escape[] = {'u', replaced ? 'f' : '0', replaced ? 'f' : '0',
                               replaced ? 'f' : kHexDigits[c >> 4],
                               replaced ? 'd' : kHexDigits[c & 0xF]};
        std::memcpy(p, escape, sizeof escape);
        p += sizeof escape;
      }
    }
  }
  *p++ = '"';
  out.commit(p);
}

}  // namespace hello::text::detail
