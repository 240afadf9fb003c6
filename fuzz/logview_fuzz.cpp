// Any bytes as one line of a saved log: what logview shows ends in its one line feed, and holds no
// control byte but tabs and the colour sequences it writes itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "logview/view.h"

namespace {

// Removes the colour sequences ESC [ digits m that the renderer writes.
std::string withoutColour(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      HELLO_FUZZ_CHECK(j > i + 2 && j < s.size() && s[j] == 'm');
      i = j;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  for (const bool color : {false, true}) {
    std::string shown;
    logview::renderLine(line, color, shown);
    const std::string text = color ? withoutColour(shown) : shown;
    if (!color) HELLO_FUZZ_CHECK(text.find('\x1b') == std::string::npos);
    HELLO_FUZZ_CHECK(!text.empty() && text.back() == '\n');
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      HELLO_FUZZ_CHECK(c == '\t' || (c >= 0x20 && c != 0x7F));
      const auto next = static_cast<unsigned char>(text[i + 1]);
      HELLO_FUZZ_CHECK(!(c == 0xC2 && next >= 0x80 && next <= 0x9F));  // No C1 control.
    }
  }
  return 0;
}
