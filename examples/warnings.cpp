// Reads log lines of any logger on standard input and shows those at warn and above in the
// console form, without colour, in UTC: a small viewer on the console library's reading face.
// Lines that are not log lines, and log lines below warn, are left out.
//
//   $ printf '%s\n' '{"lvl":"WARN","ts":1797868382,"msg":"disk full"}' 'not json' | warnings
//   3:53PM WRN disk full
#include <iostream>
#include <string>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/console/show.h>

int main() {
  namespace console = hello::console;
  const console::ReadPolicy read{.whole_line = true,
                                 .other_loggers = true,
                                 .read_fractions = true,
                                 .keep_bad_bytes = true,
                                 .stack_traces = true};
  const console::ShowPolicy show{.color = false,
                                 .text = console::ShownText::kEscaped,
                                 .utc = true,
                                 .stack_traces = console::StackTraces::kBelow};
  console::JsonDocument doc;  // Reused for every line.
  std::string line;
  std::string out;
  while (std::getline(std::cin, line)) {
    const console::ReadResult r = console::readLine(line, read, doc);
    if (!r || r->level() < console::Severity::kWarn) continue;
    out.clear();
    console::showLine(*r, show, out);
    std::cout << out;
  }
}
