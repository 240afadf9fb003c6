// Any bytes through the quoted form and the needs-quoting test: the quoted form is printable
// UTF-8 in double quotes that unquotes back to the input, and a text that needs no quoting is its
// own quoted form without the quotes, as is printable ASCII without a quote or a backslash (a
// text the JSON reader calls plain, which the console form quotes without a look). The
// needs-quoting test (a word at a time, the last word overlapping) gives what its definition,
// written here a byte at a time, gives: some byte is outside 0x21 to 0x7E, or is a double quote or
// a backslash; for the input, each of its first and last 80 bytes' prefixes and suffixes and each
// piece of up to 40 bytes from each of its first 16 offsets; and so does its word test, for each
// eight bytes of the input.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <hello/text/quote.h>
#include <hello/text/utf8.h>

#include "check.h"
#include "console/internal/parts.h"

namespace {

std::uint32_t readHex(std::string_view s, std::size_t& i, int digits) {
  HELLO_FUZZ_CHECK(i + static_cast<std::size_t>(digits) < s.size());
  std::uint32_t v = 0;
  for (int k = 0; k < digits; ++k) {
    const int d = fuzz_support::hexDigitValue(s[++i]);
    HELLO_FUZZ_CHECK(d >= 0);
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

std::string unquote(std::string_view q) {
  HELLO_FUZZ_CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < q.size(); ++i) {
    if (q[i] != '\\') {
      HELLO_FUZZ_CHECK(q[i] != '"');
      out.push_back(q[i]);
      continue;
    }
    HELLO_FUZZ_CHECK(i + 1 < q.size());
    switch (q[++i]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'v': out.push_back('\v'); break;
      case 'f': out.push_back('\f'); break;
      case 'r': out.push_back('\r'); break;
      case 'x': out.push_back(static_cast<char>(readHex(q, i, 2))); break;
      case 'u': hello::text::appendUtf8(out, readHex(q, i, 4)); break;
      case 'U': hello::text::appendUtf8(out, readHex(q, i, 8)); break;
      default: HELLO_FUZZ_CHECK(false);
    }
  }
  return out;
}

constexpr bool quotedByte(unsigned char c) { return c < 0x21 || c > 0x7E || c == '"' || c == '\\'; }

bool anyQuotedByte(std::string_view text) {
  return std::ranges::any_of(text,
                             [](char c) { return quotedByte(static_cast<unsigned char>(c)); });
}

void checkNeedsQuoting(std::string_view text) {
  HELLO_FUZZ_CHECK(hello::console::internal::needsQuoting(text) == anyQuotedByte(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string q = hello::text::quoted(text);
  // Every character between the quotes is printable and well-formed.
  for (std::string_view rest(q); !rest.empty();) {
    const hello::text::Utf8Char c = hello::text::decodeUtf8(rest);
    HELLO_FUZZ_CHECK(c.length != 0 && hello::text::isPrintable(c.code));
    rest.remove_prefix(c.length);
  }
  HELLO_FUZZ_CHECK(unquote(q) == text);
  if (!hello::console::internal::needsQuoting(text))
    HELLO_FUZZ_CHECK(q == "\"" + std::string(text) + "\"");
  if (std::ranges::none_of(text,
                           [](char c) { return c < 0x20 || c > 0x7E || c == '"' || c == '\\'; }))
    HELLO_FUZZ_CHECK(q == "\"" + std::string(text) + "\"");
  checkNeedsQuoting(text);
  for (std::size_t n = 0; n <= text.size() && n <= 80; ++n) {
    checkNeedsQuoting(text.substr(0, n));
    checkNeedsQuoting(text.substr(text.size() - n));
  }
  for (std::size_t at = 0; at < text.size() && at < 16; ++at) {
    for (std::size_t n = 0; at + n <= text.size() && n <= 40; ++n)
      checkNeedsQuoting(text.substr(at, n));
  }
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t at = 0; at + 8 <= text.size(); ++at) {
      std::uint64_t w = 0;
      std::memcpy(&w, text.data() + at, sizeof w);
      HELLO_FUZZ_CHECK(hello::console::internal::wordNeedsQuoting(w) ==
                       anyQuotedByte(text.substr(at, 8)));
    }
  }
  return 0;
}
