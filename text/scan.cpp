#include <hello/text/detail/scan.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

namespace hello::text::detail {
namespace {

std::uint64_t loadWord(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

std::size_t firstFlagged(std::uint64_t flags) {
  return static_cast<std::size_t>(__builtin_ctzll(flags)) / 8;
}

}  // namespace

std::size_t findSpecialByteInLong(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < n; ++i) {
      if (isSpecialByte(static_cast<unsigned char>(p[i]))) return i;
    }
    return n;
  }
  if (n <= 16) {  // Two overlapping words; the bytes they share are judged twice, harmlessly.
    if (const std::uint64_t flags = specialBytes(loadWord(p)); flags != 0)
      return firstFlagged(flags);
    if (const std::uint64_t flags = specialBytes(loadWord(p + n - 8)); flags != 0) {
      return n - 8 + firstFlagged(flags);
    }
    return n;
  }
  std::size_t i = 0;
#if defined(__SSE2__)
  {
    // As signed bytes, everything from 0x80 up is negative, so one "less than 0x20" finds both
    // the controls and the non-ASCII bytes.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i del = _mm_set1_epi8(0x7F);
    const auto hits = [&](std::size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      return static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, quote)),
                       _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, del)))));
    };
    for (; i + 16 <= n; i += 16) {
      if (const unsigned mask = hits(i); mask != 0) {
        return i + static_cast<std::size_t>(__builtin_ctz(mask));
      }
    }
    // The tail, by a last block that overlaps bytes already known to be clean.
    if (i < n) {
      if (const unsigned mask = hits(n - 16); mask != 0) {
        return n - 16 + static_cast<std::size_t>(__builtin_ctz(mask));
      }
    }
    return n;
  }
#endif
  for (; i + 8 <= n; i += 8) {
    if (const std::uint64_t flags = specialBytes(loadWord(p + i)); flags != 0) {
      return i + firstFlagged(flags);
    }
  }
  if (i < n) {
    if (const std::uint64_t flags = specialBytes(loadWord(p + n - 8)); flags != 0) {
      return n - 8 + firstFlagged(flags);
    }
  }
  return n;
}

}  // namespace hello::text::detail
