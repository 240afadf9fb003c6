// console/internal/string_scan.h: the JSON reader's judgement of a string's bytes, a vector at a
// time, for each instruction set it may be built for: SSE2 (the default on x86-64), AVX2 (in a
// build for it) and none (a word at a time, through text's findSpecialByte). The reader uses the
// one its build targets, kReaderWindow's; the others are here so that a fuzz target can hold all
// of them to one byte-at-a-time reading in one build (run the AVX2 one only on a CPU that has
// it). Pure functions; any thread may call them. None reads a byte outside [begin, end).
#ifndef HELLO_CONSOLE_INTERNAL_STRING_SCAN_H_
#define HELLO_CONSOLE_INTERNAL_STRING_SCAN_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <hello/text/detail/scan.h>
#include <hello/text/utf8.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace hello::console::internal {

// What one window of a string's bytes holds, a bit a byte (the lowest bit for the first byte):
// the bytes that end its plain run (controls, the quote, the backslash, DEL and from 0x80 up), its
// quotes, and its spaces and '=' (which make a name need quotes).
struct StringWindow {
  std::uint64_t stops;
  std::uint64_t quotes;
  std::uint64_t spaces;
};

// No vector at all: the reader's way where it has none, with text's word-at-a-time search.
struct NoWindow {
  static constexpr std::size_t kWidth = 0;
  struct Constants {};
  static Constants constants() { return {}; }
};

#if defined(__SSE2__)
// Adding kPlainShift moves the printable bytes 0x20 to 0x7E to the lowest signed bytes, -128 to
// kPlainLast, and every other byte (a control, DEL, 0x80 and up) above them: one add and one
// signed compare find them all.
inline constexpr char kPlainShift = 0x60;
inline constexpr char kPlainLast = static_cast<char>(0x7E + 0x60 - 0x100);

struct Sse2Window {
  static constexpr std::size_t kWidth = 16;

  // The vectors a window is judged with. Made once by a caller that judges many strings in a
  // loop and kept in its registers: the compiler would otherwise load each again from memory for
  // every string, as the loop's calls clobber every vector register.
  struct Constants {
    __m128i quote;
    __m128i backslash;
    __m128i shift;
    __m128i last;
    __m128i space;
    __m128i equals;
  };
  static Constants constants() {
    Constants c{.quote = _mm_set1_epi8('"'),
                .backslash = _mm_set1_epi8('\\'),
                .shift = _mm_set1_epi8(kPlainShift),
                .last = _mm_set1_epi8(kPlainLast),
                .space = _mm_set1_epi8(' '),
                .equals = _mm_set1_epi8('=')};
    // Opaque to the compiler, so that it keeps them rather than loading them again at each use.
    asm(""
        : "+x"(c.quote), "+x"(c.backslash), "+x"(c.shift), "+x"(c.last), "+x"(c.space),
          "+x"(c.equals));
    return c;
  }

  // The window of the 16 bytes at `p`; `spaces` is left 0 unless kSpaces.
  template <bool kSpaces>
  static StringWindow at(const char* p, const Constants& c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quote = _mm_cmpeq_epi8(v, c.quote);
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi8(_mm_add_epi8(v, c.shift), c.last), quote),
                     _mm_cmpeq_epi8(v, c.backslash));
    StringWindow w{.stops = std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(stops))},
                   .quotes = std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(quote))},
                   .spaces = 0};
    if constexpr (kSpaces) {
      w.spaces = std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(v, c.space), _mm_cmpeq_epi8(v, c.equals))))};
    }
    return w;
  }
  template <bool kSpaces>
  static StringWindow at(const char* p) {
    return at<kSpaces>(p, Constants{.quote = _mm_set1_epi8('"'),
                                    .backslash = _mm_set1_epi8('\\'),
                                    .shift = _mm_set1_epi8(kPlainShift),
                                    .last = _mm_set1_epi8(kPlainLast),
                                    .space = _mm_set1_epi8(' '),
                                    .equals = _mm_set1_epi8('=')});
  }
};

// In a build for AVX2 the window is ordinary code, inlined where it is used; in any other it is
// compiled for AVX2 on its own, called (not inlined) and only on a CPU that has it.
#if defined(__AVX2__)
#define HELLO_AVX2_WINDOW
#else
#define HELLO_AVX2_WINDOW [[gnu::target("avx2")]]
#endif

struct Avx2Window {
  static constexpr std::size_t kWidth = 32;
  // Made at each window (see Sse2Window::Constants): none kept.
  struct Constants {};
  static Constants constants() { return {}; }
  template <bool kSpaces>
  HELLO_AVX2_WINDOW static StringWindow at(const char* p, const Constants& /*unused*/) {
    return at<kSpaces>(p);
  }

  // The window of the 32 bytes at `p`; `spaces` is left 0 unless kSpaces.
  template <bool kSpaces>
  HELLO_AVX2_WINDOW static StringWindow at(const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i quote = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'));
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_add_epi8(v, _mm256_set1_epi8(kPlainShift)),
                                          _mm256_set1_epi8(kPlainLast)),
                        quote),
        _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')));
    StringWindow w{.stops = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(stops))},
                   .quotes = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(quote))},
                   .spaces = 0};
    if constexpr (kSpaces) {
      w.spaces = std::uint64_t{static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')),
                                               _mm256_cmpeq_epi8(v, _mm256_set1_epi8('=')))))};
    }
    return w;
  }
};

#undef HELLO_AVX2_WINDOW
#endif  // __SSE2__

// The window the reader is built with.
#if defined(__AVX2__)
using ReaderWindow = Avx2Window;
#elif defined(__SSE2__)
using ReaderWindow = Sse2Window;
#else
using ReaderWindow = NoWindow;
#endif

[[nodiscard]] inline std::size_t firstBit(std::uint64_t mask) {
  return static_cast<std::size_t>(std::countr_zero(mask));
}

// Whether a name must be quoted to be told apart from more than one field: it holds a space, a
// tab, '=' or '"'.
[[nodiscard]] inline bool nameNeedsQuotes(std::string_view name) {
  return std::ranges::any_of(name,
                             [](char c) { return c == ' ' || c == '\t' || c == '=' || c == '"'; });
}

// The first byte from `q` on (up to `end`) that ends a plain run of a string (see StringWindow),
// or `end`: a window at a time, the last one overlapping bytes already judged when the input
// [begin, end) is at least a window long, else text's findSpecialByte.
template <class Window>
[[nodiscard, gnu::always_inline]] inline const char* skipToStop(const char* begin, const char* q,
                                                                const char* end) {
  if constexpr (Window::kWidth != 0) {
    constexpr std::size_t kWidth = Window::kWidth;
    for (; static_cast<std::size_t>(end - q) >= kWidth; q += kWidth) {
      if (const std::uint64_t stops = Window::template at<false>(q).stops; stops != 0)
        return q + firstBit(stops);
    }
    if (q == end) return q;
    if (static_cast<std::size_t>(end - begin) >= kWidth) {
      const std::uint64_t stops = Window::template at<false>(end - kWidth).stops >>
                                  (kWidth - static_cast<std::size_t>(end - q));
      return stops != 0 ? q + firstBit(stops) : end;
    }
  }
  return q + text::detail::findSpecialByte({q, static_cast<std::size_t>(end - q)});
}

// Where the bytes a string holds as they are, from `q` on, end: at the first quote, backslash,
// control or byte that does not begin well-formed UTF-8, or at `end`; and whether DEL or
// non-ASCII bytes were passed on the way.
struct PlainRun {
  const char* stop;
  bool non_ascii;
};
template <class Window>
[[nodiscard, gnu::always_inline]] inline PlainRun skipPlain(const char* begin, const char* q,
                                                            const char* end) {
  bool non_ascii = false;
  while (true) {
    q = skipToStop<Window>(begin, q, end);
    if (q >= end) return {q, non_ascii};
    const auto c = static_cast<unsigned char>(*q);
    if (c == 0x7F) {
      ++q;
    } else if (c >= 0x80) {
      const text::Utf8Char u = text::decodeUtf8({q, static_cast<std::size_t>(end - q)});
      if (u.length == 0) return {q, non_ascii};
      q += u.length;
    } else {
      return {q, non_ascii};
    }
    non_ascii = true;
  }
}

// The first look at a string whose bytes (after its opening quote) start at `body`, in an input
// [begin, end). A short one, most names and values, is judged in one window, or in the last
// window of the input when the input ends within a window (no byte past it is read); one up to
// two windows long, such as a time, in two. When `done`, the string is plain printable ASCII of
// `length` bytes, then its closing quote, and `needs_quotes` tells (for a name) whether it holds
// a space or '='; otherwise the bytes from `body` up to `from` hold no stop, and the rest is
// judgeLongString's.
struct ShortString {
  bool done;
  bool needs_quotes;
  std::size_t length;
  const char* from;
};
template <class Window, bool kName>
[[gnu::always_inline]] inline ShortString judgeShortString(
    const char* begin, const char* body, const char* end,
    const typename Window::Constants& c = Window::constants()) {
  if constexpr (Window::kWidth != 0) {
    constexpr std::size_t kWidth = Window::kWidth;
    // The text ends at the first stop when that is a quote: `first` is its bit in a window
    // shifted so that bit 0 is body[offset].
    const auto done = [&](std::size_t offset, std::uint64_t first, bool spaces) {
      return ShortString{.done = true,
                         .needs_quotes = kName && spaces,
                         .length = offset + firstBit(first),
                         .from = body};
    };
    const char* from = body;
    const auto left_in_body = static_cast<std::size_t>(end - body);
    if (left_in_body >= kWidth) {
      const StringWindow w = Window::template at<kName>(body, c);
      const std::uint64_t first = w.stops & (0 - w.stops);
      if ((first & w.quotes) != 0) return done(0, first, (w.spaces & (first - 1)) != 0);
      if (w.stops == 0) {
        from = body + kWidth;
        if (left_in_body >= 2 * kWidth) {
          const StringWindow w2 = Window::template at<kName>(from, c);
          const std::uint64_t first2 = w2.stops & (0 - w2.stops);
          if ((first2 & w2.quotes) != 0) {
            return done(kWidth, first2, w.spaces != 0 || (w2.spaces & (first2 - 1)) != 0);
          }
          if (w2.stops == 0) from += kWidth;
        }
      }
    } else if (static_cast<std::size_t>(end - begin) >= kWidth) {
      // The input ends within a window: its last window, shifted so that bit 0 is body[0].
      const std::size_t shift = kWidth - left_in_body;
      const StringWindow w = Window::template at<kName>(end - kWidth, c);
      const std::uint64_t stops = w.stops >> shift;
      const std::uint64_t first = stops & (0 - stops);
      if ((first & (w.quotes >> shift)) != 0) {
        return done(0, first, ((w.spaces >> shift) & (first - 1)) != 0);
      }
    }
    return ShortString{.done = false, .needs_quotes = false, .length = 0, .from = from};
  } else {
    static_cast<void>(begin);
    static_cast<void>(end);
    static_cast<void>(c);
    return ShortString{.done = false, .needs_quotes = false, .length = 0, .from = body};
  }
}

// The rest of the look at a string whose bytes start at `body`, past the bytes up to `from` that
// judgeShortString found plain: where its plain run stops (see skipPlain). When that is its
// closing quote, the string is held in the input as it is; `plain` then tells whether it is all
// printable ASCII, and `needs_quotes` whether (for a name) it must be quoted.
struct PlainString {
  const char* stop;
  bool plain;
  bool needs_quotes;
};
template <class Window, bool kName>
[[nodiscard]] PlainString judgeLongString(const char* begin, const char* body, const char* from,
                                          const char* end) {
  const PlainRun run = skipPlain<Window>(begin, from, end);
  const bool closed = run.stop < end && *run.stop == '"';
  return {run.stop, !run.non_ascii,
          kName && closed && nameNeedsQuotes({body, static_cast<std::size_t>(run.stop - body)})};
}

}  // namespace hello::console::internal

#endif  // HELLO_CONSOLE_INTERNAL_STRING_SCAN_H_
