// Any bytes through the JSON text encoder: the result is one JSON string with no raw control byte,
// and decoding it (with a decoder written here, not the renderer's) gives back the input with each
// ill-formed UTF-8 byte replaced by U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>

#include <hello/text/detail/json_string.h>

#include "check.h"

namespace {

std::string expectedText(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    const std::size_t n = fuzz_support::wellFormedLength(in);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      in.remove_prefix(1);
    } else {
      out.append(in.substr(0, n));
      in.remove_prefix(n);
    }
  }
  return out;
}

// Decodes a JSON string as the encoder writes them; any other form breaks a property.
std::string decode(std::string_view json) {
  HELLO_FUZZ_CHECK(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  json = json.substr(1, json.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    HELLO_FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != '"');
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    HELLO_FUZZ_CHECK(i + 1 < json.size());
    const char e = json[++i];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'b': out.push_back('\b'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'f': out.push_back('\f'); break;
      case 'r': out.push_back('\r'); break;
      case 'u': {
        HELLO_FUZZ_CHECK(i + 4 < json.size());
        int code = 0;
        for (int k = 1; k <= 4; ++k) {
          const int v = fuzz_support::hexDigitValue(json[i + static_cast<std::size_t>(k)]);
          HELLO_FUZZ_CHECK(v >= 0);
          code = code * 16 + v;
        }
        i += 4;
        if (code == 0xFFFD) {
          out += "\xEF\xBF\xBD";
        } else {
          HELLO_FUZZ_CHECK(code < 0x20 || code == 0x7F);
          out.push_back(static_cast<char>(code));
        }
        break;
      }
      default: HELLO_FUZZ_CHECK(false);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  hello::text::detail::LineBuffer json;
  hello::text::detail::appendJsonString(json, input);
  HELLO_FUZZ_CHECK(decode(json.view()) == expectedText(input));
  return 0;
}
