// console/internal/parts.h: the pieces a console line is made of (colours, the level's part, the
// caller path and the quoting test of field values). Pure functions; any thread may call them.
// The colour and level writers write without a room check: the console line makes room for all
// it can take once (see show.cpp), and each says how much room it needs.
#ifndef HELLO_CONSOLE_INTERNAL_PARTS_H_
#define HELLO_CONSOLE_INTERNAL_PARTS_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <hello/console/read.h>
#include <hello/text/detail/line_buffer.h>
#include <hello/text/detail/scan.h>

namespace hello::console::internal {

using text::detail::LineBuffer;

// The select-graphic-rendition codes of the console form, as indexes of kSgrSequences.
enum class Sgr : std::uint8_t { kBold, kRed, kGreen, kYellow, kMagenta, kCyan, kDarkGray };

// ESC [ code m, in eight bytes, so that it is written by one fixed-size copy.
struct SgrSequence {
  char bytes[8];
  std::size_t length;
};
inline constexpr SgrSequence kSgrSequences[] = {
    {"\x1b[1m", 4},  {"\x1b[31m", 5}, {"\x1b[32m", 5}, {"\x1b[33m", 5},
    {"\x1b[35m", 5}, {"\x1b[36m", 5}, {"\x1b[90m", 5},
};

// Room that openColor and closeColor need.
inline constexpr std::size_t kColorRoom = 8;

// Writes ESC [ code m, or ESC [ 0 m, into room made before (kColorRoom bytes).
inline void openColor(LineBuffer& out, Sgr code) {
  const SgrSequence& s = kSgrSequences[static_cast<std::size_t>(code)];
  out.putFixed(s.bytes, s.length);
}
inline void closeColor(LineBuffer& out) { out.putFixed("\x1b[0m\0\0\0", 4); }

// The level part of each level (and "???" for none, the last), with its colour sequences and
// without them, each in a fixed-size buffer: TRC in magenta, DBG yellow, INF green, WRN red, ERR,
// FTL and PNC bold red; "???" in bold.
struct LevelStyle {
  char colored[24];
  std::size_t colored_length;
};
inline constexpr LevelStyle kLevelStyles[] = {
    {"\x1b[35mTRC\x1b[0m", 12},
    {"\x1b[33mDBG\x1b[0m", 12},
    {"\x1b[32mINF\x1b[0m", 12},
    {"\x1b[31mWRN\x1b[0m", 12},
    {"\x1b[1m\x1b[31mERR\x1b[0m\x1b[0m", 20},
    {"\x1b[1m\x1b[31mFTL\x1b[0m\x1b[0m", 20},
    {"\x1b[1m\x1b[31mPNC\x1b[0m\x1b[0m", 20},
    {"\x1b[1m???\x1b[0m", 11},
};
inline constexpr char kLevelNames[][4] = {"TRC", "DBG", "INF", "WRN", "ERR", "FTL", "PNC", "???"};

// Room that writeLevelPart needs.
inline constexpr std::size_t kLevelRoom = 24;

// Writes the level part into room made before (kLevelRoom bytes); colour sequences only when
// `color` is on.
inline void writeLevelPart(LineBuffer& out, Severity level, bool color) {
  const auto index =
      level == Severity::kNone ? std::size(kLevelNames) - 1 : static_cast<std::size_t>(level);
  if (color) {
    out.putFixed(kLevelStyles[index].colored, kLevelStyles[index].colored_length);
  } else {
    out.putFixed(kLevelNames[index], 3);
  }
}

// The caller as the console shows it: `working_directory` is removed when the path is that
// directory or continues below it with "/", then one leading "/" is removed. With the working
// directory /tmp/a, "/tmp/a/b.cpp:5" gives "b.cpp:5" and "/tmp/ab/c.cpp:5" gives "tmp/ab/c.cpp:5".
// An empty working directory (one that could not be determined) removes nothing at all.
[[nodiscard]] std::string_view trimCaller(std::string_view path,
                                          std::string_view working_directory);

// Whether the little-endian word `w` holds a byte outside 0x21 to 0x7E, a double quote or a
// backslash.
[[nodiscard]] constexpr bool wordNeedsQuoting(std::uint64_t w) {
  return text::detail::wordHasByteOutside<0x21>(w);
}

// True when a field value is shown in the quoted form: some byte is outside 0x21 to 0x7E, or is
// a double quote or a backslash. The empty text needs no quotes. A word at a time (the last one
// overlapping the one before), always inline: it is asked of every text value, and the compiler
// would otherwise call it from the line builder.
[[nodiscard, gnu::always_inline]] inline bool needsQuoting(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  const auto load = [](const char* at) {
    std::uint64_t w = 0;
    std::memcpy(&w, at, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (wordNeedsQuoting(load(p + i))) return true;
    }
    return wordNeedsQuoting(load(p + n - 8));
  }
  if (n >= 4) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      a = __builtin_bswap32(a);
      b = __builtin_bswap32(b);
    }
    return wordNeedsQuoting(a | (std::uint64_t{b} << 32));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x21 || c > 0x7E || c == '"' || c == '\\') return true;
  }
  return false;
}

}  // namespace hello::console::internal

#endif  // HELLO_CONSOLE_INTERNAL_PARTS_H_
