// Any bytes through text's search for the bytes a JSON string cannot hold as they are, held to
// its definition, written here a byte at a time: a byte below 0x20, the quotation mark, the
// backslash, or 0x7F and up. findSpecialByte (inline for short texts), findSpecialByteInLong (a
// word or a vector at a time, its last one overlapping), hasSpecialByte (two overlapping words, or
// one vector of them) and the word tests specialBytes and wordHasSpecialByte each give what the
// definition gives, for the input, each of its first and last 80 bytes' prefixes and suffixes,
// each piece of up to 40 bytes from each of its first 16 offsets, and each eight bytes of it.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <hello/text/detail/scan.h>

#include "check.h"

namespace {

namespace detail = hello::text::detail;

constexpr bool isSpecial(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x7F; }

std::size_t firstSpecial(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isSpecial(static_cast<unsigned char>(text[i]))) return i;
  }
  return text.size();
}

void checkText(std::string_view text) {
  const std::size_t first = firstSpecial(text);
  HELLO_FUZZ_CHECK(detail::findSpecialByte(text) == first);
  if (text.size() >= 8) HELLO_FUZZ_CHECK(detail::findSpecialByteInLong(text) == first);
  HELLO_FUZZ_CHECK(detail::hasSpecialByte(text) == (first != text.size()));
}

// The word tests, on the eight bytes at `p` as a little-endian word: every special byte is
// flagged in its high bit and nothing else is flagged but high bits, the lowest flag is the first
// special byte, and the yes-or-no test is exact.
void checkWord(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  const std::size_t first = firstSpecial({p, 8});
  const std::uint64_t flags = detail::specialBytes(w);
  HELLO_FUZZ_CHECK((flags & ~0x8080808080808080ULL) == 0);
  for (std::size_t i = 0; i < 8; ++i) {
    if (isSpecial(static_cast<unsigned char>(p[i])))
      HELLO_FUZZ_CHECK((flags >> (8 * i + 7) & 1) != 0);
  }
  HELLO_FUZZ_CHECK(flags == 0 ? first == 8
                              : std::countr_zero(flags) / 8 == static_cast<int>(first));
  HELLO_FUZZ_CHECK(detail::wordHasSpecialByte(w) == (first != 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkText(input);
  for (std::size_t n = 0; n <= input.size() && n <= 80; ++n) {
    checkText(input.substr(0, n));
    checkText(input.substr(input.size() - n));
  }
  for (std::size_t at = 0; at < input.size() && at < 16; ++at) {
    for (std::size_t n = 0; at + n <= input.size() && n <= 40; ++n) checkText(input.substr(at, n));
  }
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t at = 0; at + 8 <= input.size(); ++at) checkWord(input.data() + at);
  }
  return 0;
}
