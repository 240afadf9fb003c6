// logging/console.h: the console form of log lines, for a person at a terminal, and the choice
// between it and JSON lines.
//
//   {"level":"info","user":"ann b","time":"2019-10-21T14:03:07+02:00","message":"hi"}
// becomes (colours aside)
//   2:03PM INF hi user="ann b"
//
// Threads: a renderer keeps no state between lines; any number of threads may write through one.
#ifndef HELLO_LOGGING_CONSOLE_H_
#define HELLO_LOGGING_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "logging/writer.h"

namespace logging {

// A writer that decodes each JSON line it is given and writes it again, to its destination, as
// one console line: the clock time, a three-letter level, the caller, the message, then the other
// members as name=value in byte order of the names ("error" first).
//
// The message, member names, a time text that does not parse and the caller are shown as they
// are. For lines from outside (a saved file), Controls::kEscaped writes the control characters in
// them as escapes instead (see appendEscapedControls), so that no raw control byte of the input
// reaches a terminal; everything else stays the same.
class ConsoleRenderer final : public Writer {
 public:
  enum class Controls : std::uint8_t { kRaw, kEscaped };

  // Colour is on unless asked otherwise; `destination` must outlive the renderer (nullptr
  // discards what write() renders; render() needs no destination).
  constexpr explicit ConsoleRenderer(Writer* destination, bool color = true,
                                     Controls controls = Controls::kRaw)
      : destination_(destination), color_(color), controls_(controls) {}

  // Renders `line` and writes the console line with one write. Returns the length of `line` and
  // the destination's error; a line that does not decode as a JSON object (or null) writes
  // nothing and returns 0 with the error "cannot decode event: <reason>".
  WriteResult write(std::string_view line) override;

  // Appends the console line for `line` to `out`, or returns the decode error and appends nothing.
  std::error_code render(std::string_view line, std::string& out) const;

 private:
  Writer* destination_;
  bool color_;
  Controls controls_;
};

// Appends `text` with every C0 control but the tab, DEL, every C1 control (U+0080 to U+009F) and
// every byte that does not begin well-formed UTF-8 written as the quoted form writes it, without
// quotes: "a\x1b[2Jb" gives `a\x1b[2Jb`, "\n" gives `\n`, "\xC2\x85" gives `\u0085`.
void appendEscapedControls(std::string& out, std::string_view text);

// Errors of the renderer: decoding errors carry the reader's reason in their message.
[[nodiscard]] const std::error_category& consoleCategory();

// True when a text shows unquoted as a field value: every byte is from 0x21 to 0x7E and none is
// a double quote or a backslash. The empty text needs no quotes.
[[nodiscard]] bool needsQuoting(std::string_view text);

// True exactly when the system reads terminal attributes for `fd`; any failure means no.
[[nodiscard]] bool isTerminal(int fd);

// The first step of a program's run: if standard output is a terminal, the default logger is
// replaced by a copy that writes console lines to standard error. Standard output is switched to
// blocking mode first when it was inherited non-blocking (the flag belongs to the open file, so
// every process sharing it sees the change). Call it before any event is begun.
void selectOutput();

}  // namespace logging

#endif  // HELLO_LOGGING_CONSOLE_H_
