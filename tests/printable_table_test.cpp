// The checked-in printable table against the host's utf8proc, for every code point. The table
// holds one Unicode version; a host whose utf8proc has another cannot judge it, and the test says
// so instead of failing.
#include <utf8proc.h>

#include <string_view>

#include <gtest/gtest.h>

#include <hello/text/quote.h>

namespace {

constexpr std::string_view kTableUnicodeVersion = "15.0.0";

TEST(PrintableTableTest, AgreesWithUtf8procForEveryCodePoint) {
  if (std::string_view(utf8proc_unicode_version()) != kTableUnicodeVersion) {
    GTEST_SKIP() << "the table holds Unicode " << kTableUnicodeVersion << ", the host's utf8proc "
                 << utf8proc_unicode_version() << "; see the README on refreshing it";
  }
  for (utf8proc_int32_t code = 0; code <= 0x10FFFF; ++code) {
    const utf8proc_category_t category = utf8proc_category(code);
    const bool expected =
        code == ' ' || (category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO);
    ASSERT_EQ(hello::text::isPrintable(static_cast<char32_t>(code)), expected) << std::hex << code;
  }
}

}  // namespace
