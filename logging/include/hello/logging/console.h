// hello/logging/console.h: the console form of log lines, for a person at a terminal.
//
//   {"level":"info","user":"ann b","time":"2019-10-21T14:03:07+02:00","message":"hi"}
// becomes (colours aside)
//   2:03PM INF hi user="ann b"
//
// Threads: a renderer keeps no state between lines; any number of threads may write through one.
#ifndef HELLO_LOGGING_CONSOLE_H_
#define HELLO_LOGGING_CONSOLE_H_

#include <string>
#include <string_view>
#include <system_error>

#include <hello/logging/terminal.h>
#include <hello/logging/time_form.h>
#include <hello/logging/writer.h>

namespace hello::logging {

// A writer that decodes each JSON line it is given and writes it again, to its destination, as
// one console line: the clock time, a three-letter level, the caller, the message, then the other
// members as name=value in byte order of the names ("error" first). The message, member names,
// a time text that does not parse and the caller are shown as they are: the renderer serves a
// program's own lines. A viewer of lines from outside builds its own renderer from the pieces in
// <hello/logging/console_parts.h> and <hello/logging/compact_json.h>.
struct ConsoleOptions {
  bool color = true;
  // Times with a fraction of a second ("2019-10-21T14:03:07.250Z") are read as times too, rather
  // than shown as they are.
  bool read_fractions = false;
  ClockStyle clock = ClockStyle::kShort;
};

class ConsoleRenderer final : public Writer {
 public:
  // Colour is on unless asked otherwise; `destination` must outlive the renderer (nullptr
  // discards what write() renders; render() needs no destination).
  constexpr explicit ConsoleRenderer(Writer* destination, bool color = true)
      : destination_(destination), options_{.color = color} {}
  constexpr ConsoleRenderer(Writer* destination, ConsoleOptions options)
      : destination_(destination), options_(options) {}

  // Renders `line` and writes the console line with one write. Returns the length of `line` and
  // the destination's error; a line that does not decode as a JSON object (or null) writes
  // nothing and returns 0 with the error "cannot decode event: <reason>".
  WriteResult write(std::string_view line) override;

  // Appends the console line for `line` to `out`, or returns the decode error and appends nothing.
  std::error_code render(std::string_view line, std::string& out) const;

 private:
  Writer* destination_;
  ConsoleOptions options_;
};

// Errors of the renderer: decoding errors carry the reader's reason in their message.
[[nodiscard]] const std::error_category& consoleCategory();

}  // namespace hello::logging

#endif  // HELLO_LOGGING_CONSOLE_H_
