// The text scanner: the first byte of a text that a JSON string cannot hold as it is, found at
// every offset, inline for short texts and a word or a vector at a time for longer ones; and the
// yes-or-no test of short texts.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include <hello/text/detail/scan.h>

namespace {

TEST(FindSpecialByteTest, FindsEachSpecialByteAtEveryOffset) {
  for (const char special : {'\x00', '\x1F', '"', '\\', '\x7F', '\x80', '\xFF'}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text(40, 'a');
      text[at] = special;
      EXPECT_EQ(hello::text::detail::findSpecialByte(text), at) << int(special) << " at " << at;
    }
  }
  EXPECT_EQ(hello::text::detail::findSpecialByte(std::string(40, '~')), 40U);
}

// Every byte at every offset of every short length, where the inline forms (one or two words, or
// one vector of two overlapping halves) take over from the loop.
TEST(HasSpecialByteTest, AgreesWithTheByteTestForEveryByteAtEveryOffset) {
  for (std::size_t length = 1; length <= 20; ++length) {
    EXPECT_FALSE(hello::text::detail::hasSpecialByte(std::string(length, '~'))) << length;
    for (int byte = 0; byte < 256; ++byte) {
      const auto c = static_cast<char>(byte);
      const bool special = hello::text::detail::isSpecialByte(static_cast<unsigned char>(c));
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = c;
        ASSERT_EQ(hello::text::detail::hasSpecialByte(text), special)
            << "byte " << byte << " at " << at << " of " << length;
      }
    }
  }
}

}  // namespace
