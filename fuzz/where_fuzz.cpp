// Any bytes as the text of a -where: an expression or a refusal, never a crash. A refusal's
// diagnostic is three lines (the reason, the expression escaped, the caret) with nothing in the
// last two that could reorder, hide or fake text; an expression is evaluated on a few fixed lines,
// and its negation, `not (...)`, holds exactly where it does not.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/text/quote.h>
#include <hello/text/utf8.h>

#include "check.h"
#include "logview/policy.h"
#include "logview/where.h"

namespace {

constexpr std::int64_t kNow = 1'774'746'000'000'000'000;

constexpr std::string_view kLines[] = {
    R"({"level":"info","time":"2026-03-29T00:30:00Z","message":"user logged in",)"
    R"("http":{"status":200,"path":"/login"},"n":1.50,"user":"ann","ok":true})",
    R"({"level":"ERROR","ts":"2026-03-29T01:30:00.5+02:00","msg":"timeout","n":-2,)"
    R"("tags":["db","slow"],"a.b":"dotted","and":"kw","obj":{"b":1,"a":[1,{"c":null}]}})",
    R"({"level":30,"time":1774744800,"message":"x","n":"12","caller":"a.go:1","v":1e400})",
    R"({"message":"no level, no time","n":12345678901234567891})",
};

// Which of the lines meet `expression`, one bit a line: each read as logview reads a line it
// filters, only as far as the expression asks (its parts and the members it names).
unsigned meeting(const logview::WhereExpression& expression) {
  hello::console::ReadPolicy policy = logview::filePolicy({}).read;
  std::vector<std::string_view> members;
  for (const logview::WhereExpression::Name& name : expression.names()) {
    if (!name.part && !name.path.empty()) members.push_back(name.path.front());
  }
  policy.need = hello::console::Need::kLevel | hello::console::Need::kMembers;
  policy.members = members;
  static hello::console::JsonDocument doc;
  unsigned bits = 0;
  unsigned bit = 1;
  for (const std::string_view line : kLines) {
    const hello::console::ReadResult read = hello::console::readLine(line, policy, doc);
    HELLO_FUZZ_CHECK(read.ok());
    if (expression.holds(*read)) bits |= bit;
    bit <<= 1;
  }
  return bits;
}

// Every character of `text` is printable or a tab, and it is well-formed UTF-8.
void checkShown(std::string_view text) {
  while (!text.empty()) {
    const hello::text::Utf8Char c = hello::text::decodeUtf8(text);
    HELLO_FUZZ_CHECK(c.length != 0);
    HELLO_FUZZ_CHECK(c.code == '\t' || hello::text::isPrintable(c.code));
    text.remove_prefix(c.length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const logview::WhereParse parsed = logview::parseWhere(text, kNow);
  if (!parsed.expression) {
    HELLO_FUZZ_CHECK(parsed.error.offset <= text.size());
    HELLO_FUZZ_CHECK(!parsed.error.reason.empty());
    const std::string diagnostic = logview::whereDiagnostic("-where", text, parsed.error);
    const std::string_view head = "logview: -where: ";
    HELLO_FUZZ_CHECK(std::string_view(diagnostic).starts_with(head));
    const std::size_t first = diagnostic.find('\n');
    const std::size_t second = diagnostic.find('\n', first + 1);
    HELLO_FUZZ_CHECK(second != std::string::npos &&
                     diagnostic.find('\n', second + 1) == diagnostic.size() - 1);
    HELLO_FUZZ_CHECK(diagnostic.ends_with("^\n"));
    checkShown(std::string_view(diagnostic).substr(first + 1, second - first - 1));
    checkShown(std::string_view(diagnostic).substr(second + 1, diagnostic.size() - second - 2));
    return 0;
  }
  const unsigned bits = meeting(*parsed.expression);
  HELLO_FUZZ_CHECK(meeting(*parsed.expression) == bits);
  const std::string negated = "not (" + std::string(text) + ")";
  const logview::WhereParse opposite = logview::parseWhere(negated, kNow);
  // Only a depth at the limit keeps the negation from compiling.
  if (opposite.expression) {
    HELLO_FUZZ_CHECK(meeting(*opposite.expression) == (~bits & ((1U << std::size(kLines)) - 1)));
  } else {
    HELLO_FUZZ_CHECK(opposite.error.reason == "too deeply nested");
  }
  return 0;
}
