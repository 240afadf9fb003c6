// hello/text/detail/scan.h: finding the bytes of a text that a JSON string cannot hold as they are,
// or that need a closer look, a word or a vector at a time. logging's JSON encoder and console's
// JSON reader use these; they are not part of the interface, and are not installed. Pure functions;
// any thread may call them.
#ifndef HELLO_TEXT_DETAIL_SCAN_H_
#define HELLO_TEXT_DETAIL_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hello::text::detail {

// True for the bytes a JSON string cannot hold as they are, or that need a look: below 0x20, the
// quotation mark, the backslash, 0x7F and above.
[[nodiscard]] constexpr bool isSpecialByte(unsigned char c) {
  return static_cast<unsigned char>(c - 0x20) > 0x5E || c == '"' || c == '\\';
}

// Flags, in the high bit of each byte, the bytes of the little-endian word `w` that are special.
// Only the lowest flag is exact (borrows may flag bytes above a true hit), so the word holds a
// special byte exactly when the result is not zero.
[[nodiscard]] constexpr std::uint64_t specialBytes(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return (w & kHighs) | ((w - kOnes * 0x20) & ~w & kHighs) | zero_byte(w ^ (kOnes * '"')) |
         zero_byte(w ^ (kOnes * '\\')) | zero_byte(w ^ (kOnes * 0x7F));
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

// Whether the little-endian word `w` holds a byte outside `kLowest` to 0x7E, or a quotation mark
// or backslash: one subtraction and one addition, whose borrows and carries show in the high bits,
// and a test for a zero byte for each of the two. Borrows may flag bytes above a true hit only, so
// the answer is exact.
template <unsigned kLowest>
[[nodiscard]] constexpr bool wordHasByteOutside(std::uint64_t w) {
  static_assert(kLowest >= 1 && kLowest <= 0x7F);
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  return (((w - kOnes * kLowest) | (w + kOnes) | w | ((quote - kOnes) & ~quote) |
           ((backslash - kOnes) & ~backslash)) &
          kHighs) != 0;
}

// Whether the little-endian word `w` holds a special byte (see isSpecialByte).
[[nodiscard]] constexpr bool wordHasSpecialByte(std::uint64_t w) {
  return wordHasByteOutside<0x20>(w);
}

// Whether `text` holds a special byte at all: for the short texts most keys and values are, two
// overlapping words (or halves of one) judged at once, inline.
[[nodiscard]] inline bool hasSpecialByte(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if constexpr (std::endian::native == std::endian::little) {
#if defined(__SSE2__)
    // The two words side by side in one vector, judged in four compares: as signed bytes,
    // everything from 0x80 up is negative, so "less than 0x20" finds the controls and the
    // non-ASCII bytes at once.
    if (n >= 8 && n <= 16) {
      const __m128i v =
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
      const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')),
                                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))));
      return _mm_movemask_epi8(hits) != 0;
    }
#endif
    if (n >= 8 && n <= 16) {
      std::uint64_t a = 0;
      std::uint64_t b = 0;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
      return wordHasSpecialByte(a) || wordHasSpecialByte(b);
    }
    if (n >= 4 && n < 8) {
      std::uint32_t a = 0;
      std::uint32_t b = 0;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      return wordHasSpecialByte(a | (std::uint64_t{b} << 32));
    }
  }
  return findSpecialByte(text) != n;
}

}  // namespace hello::text::detail

#endif  // HELLO_TEXT_DETAIL_SCAN_H_
