// Any bytes as one line of a saved log, read as logfmt: either it is not a logfmt line, or what it
// was read as is one JSON object, alone, of texts and numbers (well-formed UTF-8 when the line
// was), which logview reads as a log line and shows. Never a crash.
#include <cstdint>
#include <string>
#include <string_view>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/console/show.h>
#include <hello/text/utf8.h>

#include "check.h"
#include "logview/logfmt.h"
#include "logview/policy.h"

namespace {

bool wellFormed(std::string_view bytes) {
  while (!bytes.empty()) {
    const hello::text::Utf8Char c = hello::text::decodeUtf8(bytes);
    if (c.length == 0) return false;
    bytes.remove_prefix(c.length);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  static std::string json;
  if (!logview::logfmtToJson(line, json)) return 0;
  static hello::console::JsonDocument doc;
  HELLO_FUZZ_CHECK(!doc.parse(json));
  HELLO_FUZZ_CHECK(doc.end() == json.size());
  const hello::console::JsonNode& root = doc.node(0);
  HELLO_FUZZ_CHECK(root.kind == hello::console::JsonKind::kObject);
  HELLO_FUZZ_CHECK(root.first_child != hello::console::kNoNode);
  for (std::uint32_t i = root.first_child; i != hello::console::kNoNode; i = doc.node(i).next) {
    const hello::console::JsonKind kind = doc.node(i).kind;
    HELLO_FUZZ_CHECK(kind == hello::console::JsonKind::kString ||
                     kind == hello::console::JsonKind::kNumber);
  }
  if (wellFormed(line)) HELLO_FUZZ_CHECK(wellFormed(json));
  const logview::ViewPolicy policy = logview::filePolicy({});
  const hello::console::ReadResult read = hello::console::readLine(json, policy.read, doc);
  HELLO_FUZZ_CHECK(read.ok());
  std::string shown;
  hello::console::showLine(*read, policy.show, shown);
  HELLO_FUZZ_CHECK(shown.ends_with('\n'));
  return 0;
}
