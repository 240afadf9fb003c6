// Any bytes as a saved log of wrapper lines, through the viewer's recognition and joining of
// wrapped lines: the first byte picks the length limit, how lines are written and the level; the
// second how the input is cut into reads. What is held stays within a bound of the limit; what is
// shown is printable (tabs aside, no colour asked), line by line, and with -raw every line
// written is a line of the input.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <hello/text/quote.h>
#include <hello/text/utf8.h>

#include "check.h"
#include "logview/line.h"
#include "logview/output.h"
#include "logview/policy.h"
#include "logview/stream.h"
#include "logview/wrapped.h"

namespace {

void checkPrintable(std::string_view text) {
  HELLO_FUZZ_CHECK(text.empty() || text.back() == '\n');
  while (!text.empty()) {
    const hello::text::Utf8Char c = hello::text::decodeUtf8(text);
    HELLO_FUZZ_CHECK(c.length != 0);
    HELLO_FUZZ_CHECK(c.code == '\t' || c.code == '\n' || hello::text::isPrintable(c.code));
    text.remove_prefix(c.length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned settings = data[0];
  const std::size_t read_size = std::size_t{1} + data[1];
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t max_line = (settings & 3U) == 0 ? 1U << 20 : std::size_t{8} << (settings & 3U);
  const auto written = static_cast<logview::Written>((settings >> 2U) % 3);
  const logview::Severity level =
      (settings & 0x20U) != 0 ? logview::Severity::kWarn : logview::Severity::kNone;
  const logview::ViewPolicy policy =
      logview::filePolicy({.min_level = level, .raw = written != logview::Written::kConsole});
  std::string shown;
  logview::Output out(&shown);
  logview::Viewer viewer(policy, max_line, out);
  viewer.setWritten(written);
  viewer.beginInput();
  for (std::size_t at = 0; at < input.size(); at += read_size) {
    viewer.feed(input.substr(at, read_size));
    HELLO_FUZZ_CHECK(viewer.heldWrappedBytes() <= 3 * logview::kSlots * max_line);
  }
  viewer.endInput();
  HELLO_FUZZ_CHECK(viewer.heldWrappedBytes() == 0);
  out.flush();
  if (written != logview::Written::kRaw) {
    checkPrintable(shown);
    return 0;
  }
  std::set<std::string_view> lines;
  for (std::string_view rest = input; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    lines.insert(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (input.starts_with("\xEF\xBB\xBF")) {                // Skipped at the start of the input.
    lines.insert(input.substr(3, input.find('\n') - 3));  // To the end when there is no line feed.
  }
  HELLO_FUZZ_CHECK(shown.empty() || shown.back() == '\n');
  for (std::string_view rest = shown; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    HELLO_FUZZ_CHECK(lines.contains(rest.substr(0, end)));
    rest.remove_prefix(end + 1);
  }
  return 0;
}
