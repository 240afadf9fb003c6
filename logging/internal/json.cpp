/*
 * Writes text as a quoted JSON string by alternating a scan with a copy. findSpecialByte stops at
 * the next byte that may need an escape; appendJsonString then either keeps it in the pending run
 * or copies the run out and writes the escape. No state outlives a call.
 */
#include "logging/internal/json.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cmdline/utf8.h"

namespace logging::internal {
namespace {

// Must accept the same bytes as the vector test below, since which of the two sees a byte depends
// only on its position.
constexpr bool isSpecial(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x7F; }

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::size_t findSpecialByte(std::string_view text) {
  const char* const begin = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // As signed bytes, everything from 0x80 up is negative, so one "less than 0x20" finds both the
  // controls and the non-ASCII bytes.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i del = _mm_set1_epi8(0x7F);
  // Only full blocks are loaded, so nothing past the end is read: of 37 bytes, the last 5 go to
  // the loop below.
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, quote)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, del)));
    const int mask = _mm_movemask_epi8(hits);
    // Bit n of the mask stands for byte n, so the lowest set bit is the earliest hit: mask
    // 0b101000 gives i + 3.
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < size; ++i) {
    if (isSpecial(static_cast<unsigned char>(begin[i]))) return i;
  }
  return size;
}

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run_start = 0;  // The first byte not yet copied.
  std::size_t i = 0;
  while (true) {
    i += findSpecialByte(text.substr(i));
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = cmdline::decodeUtf8(text.substr(i)).length;
      if (length != 0) {  // Well-formed: part of the run.
        // run_start stays put, so the sequence is copied later with its neighbours.
        i += length;
        continue;
      }
    }
    out.append(text.substr(run_start, i - run_start));
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c >= 0x80) {
          out += "\\ufffd";
        } else {
          const char escape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
          out.append(escape, sizeof escape);
        }
    }
    run_start = ++i;
  }
  out.append(text.substr(run_start));
  out.push_back('"');
}

}  // namespace logging::internal
