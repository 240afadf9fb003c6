// The text scanner: the first byte of a text that a JSON string cannot hold as it is, found at
// every offset, inline for short texts and a word or a vector at a time for longer ones.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include <hello/text/scan.h>

namespace {

TEST(FindSpecialByteTest, FindsEachSpecialByteAtEveryOffset) {
  for (const char special : {'\x00', '\x1F', '"', '\\', '\x7F', '\x80', '\xFF'}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text(40, 'a');
      text[at] = special;
      EXPECT_EQ(hello::text::internal::findSpecialByte(text), at) << int(special) << " at " << at;
    }
  }
  EXPECT_EQ(hello::text::internal::findSpecialByte(std::string(40, '~')), 40U);
}

}  // namespace
