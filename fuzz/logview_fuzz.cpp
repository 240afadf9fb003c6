// Any bytes as one line of a saved log, on its own and inside a wrapper whose time text is the
// line's first bytes: what logview shows is its console line (or the line passed through) and the
// lines of its stack traces, each ending in a line feed, every stack line indented by four spaces
// so that none can pass for a console line; and it holds no character that could reorder, hide or
// fake text: every character is printable (or a tab), the colour sequences it writes itself
// aside, and every byte is well-formed UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include <hello/console/renderer.h>
#include <hello/text/quote.h>
#include <hello/text/utf8.h>

#include "check.h"
#include "logview/policy.h"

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
  const hello::console::Wrapper wrapper{.time = std::string_view(line).substr(0, 40),
                                        .text_is_message = true};
  for (const bool color : {false, true}) {
    for (const hello::console::Wrapper* around :
         {static_cast<const hello::console::Wrapper*>(nullptr), &wrapper}) {
      const logview::RenderPolicy policy = logview::filePolicy({.color = color});
      std::string shown;
      if (hello::console::renderLine(line, policy, shown, nullptr, around) ==
          logview::LineKind::kNotLog) {
        hello::console::appendPassThrough(shown, line);
      }
      const std::string text = color ? withoutColour(shown) : shown;
      if (!color) HELLO_FUZZ_CHECK(text.find('\x1b') == std::string::npos);
      HELLO_FUZZ_CHECK(!text.empty() && text.back() == '\n');
      std::string_view rest(text.data(), text.size() - 1);
      while (!rest.empty()) {
        const hello::text::Utf8Char c = hello::text::decodeUtf8(rest);
        HELLO_FUZZ_CHECK(c.length != 0);
        if (c.code == '\n') {  // Only before a stack line.
          HELLO_FUZZ_CHECK(rest.substr(1).starts_with("    "));
        } else {
          HELLO_FUZZ_CHECK(c.code == '\t' || hello::text::isPrintable(c.code));
        }
        rest.remove_prefix(c.length);
      }
    }
  }
  return 0;
}
