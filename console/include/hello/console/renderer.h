// hello/console/renderer.h: a program's own log lines in the console form, for a person at a
// terminal.
//
//   {"level":"info","user":"ann b","time":"2019-10-21T14:03:07+02:00","message":"hi"}
// becomes (colours aside)
//   2:03PM INF hi user="ann b"
//
// ConsoleRenderer is a sink: it reads each JSON line its logger finishes (readLine) and writes its
// console line (showLine) with one write. For lines read from files, written by anyone, use
// hello/console/read.h and show.h with a viewer's policies.
//
// Threads: rendering keeps no state from one line to the next; any number of threads may write
// through one ConsoleRenderer.
#ifndef HELLO_CONSOLE_RENDERER_H_
#define HELLO_CONSOLE_RENDERER_H_

#include <string_view>

#include <hello/console/show.h>
#include <hello/logging/writer.h>

namespace hello::console {

// How a program's own lines are shown.
struct ConsoleOptions {
  bool color = true;
  // Times with a fraction of a second ("2019-10-21T14:03:07.250Z") are read as times too, rather
  // than shown as they are.
  bool read_fractions = false;
  TimeStyle time = TimeStyle::kClock;
};

// A sink that reads each JSON line it is given and writes the console line, with one write, to
// its destination: the time, a three-letter level, the caller, the message, then the other
// members as name=value in byte order of the names ("error" first). The level part is the line's
// own "level" member (its last one when repeated), matched exactly.
class ConsoleRenderer final : public logging::LogSink {
 public:
  // Colour is on unless asked otherwise; `destination` must outlive the renderer (nullptr
  // discards what is rendered).
  constexpr explicit ConsoleRenderer(logging::ByteSink* destination, bool color = true)
      : destination_(destination), options_{.color = color} {}
  constexpr ConsoleRenderer(logging::ByteSink* destination, ConsoleOptions options)
      : destination_(destination), options_(options) {}

  // Returns the length of `line` and the destination's error. A line that is not a log line writes
  // nothing and returns 0 with the error "cannot decode event: <reason>".
  logging::WriteResult writeLine(logging::LogLevel level, std::string_view line) override;

  // Flushes the destination.
  logging::WriteResult flush() override;

 private:
  logging::ByteSink* destination_;
  ConsoleOptions options_;
};

}  // namespace hello::console

#endif  // HELLO_CONSOLE_RENDERER_H_
