// Any bytes as one line of a saved log, on its own and inside a wrapper whose time text is the
// line's first bytes, read and shown as logview shows it: a log line (given the wrapper's time) as
// its console line and the lines of its stack traces; any other line passed through on its own,
// or in a wrapper shown as the message of a line with the wrapper's time. What shows ends each of
// its lines in a line feed, every stack line indented by four spaces so that none can pass for a
// console line; and it holds no character that could reorder, hide or fake text: every character
// is printable (or a tab), the colour sequences it writes itself aside, and every byte is
// well-formed UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/console/show.h>
#include <hello/text/quote.h>
#include <hello/text/utf8.h>

#include "check.h"
#include "logview/policy.h"

namespace {

// Removes the colour sequences ESC [ digits m that showLine writes.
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

// What logview shows of `line`, on its own or in a wrapper whose time text is `wrapper_time`.
std::string shownLine(const std::string& line, const logview::ViewPolicy& policy, bool wrapped,
                      std::string_view wrapper_time) {
  static hello::console::JsonDocument doc;
  std::string shown;
  hello::console::ReadResult read = hello::console::readLine(line, policy.read, doc);
  if (read) {
    read->standInTime(wrapper_time);
    hello::console::showLine(*read, policy.show, shown);
  } else if (wrapped) {
    hello::console::LogLine text = hello::console::LogLine::ofText(line, policy.read);
    text.standInTime(wrapper_time);
    hello::console::showLine(text, policy.show, shown);
  } else {
    hello::console::appendPassThrough(shown, line);
  }
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  for (const bool color : {false, true}) {
    for (const bool wrapped : {false, true}) {
      const logview::ViewPolicy policy = logview::filePolicy({.color = color});
      const std::string shown =
          shownLine(line, policy, wrapped, wrapped ? std::string_view(line).substr(0, 40) : "");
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
