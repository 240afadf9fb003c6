// console/internal/show.h: the console line of a read line, built in the showing thread's own
// buffer, so that ConsoleRenderer writes it from there without a copy.
#ifndef HELLO_CONSOLE_INTERNAL_SHOW_H_
#define HELLO_CONSOLE_INTERNAL_SHOW_H_

#include <string>
#include <string_view>
#include <vector>

#include <hello/console/read.h>
#include <hello/console/show.h>
#include <hello/text/detail/line_buffer.h>

#include "internal/compact_json.h"

namespace hello::console::internal {

// What showing a line works in, kept from line to line so that it allocates nothing once it has
// grown. One belongs to one thread.
struct ShowScratch {
  std::vector<DecodedMember> fields;
  std::vector<const JsonNode*> stacks;  // Stack traces shown below the line.
  std::vector<DecodedMember> frames;    // The members of frames, nested ones after their own.
  text::detail::LineBuffer line;
  std::string text;
  std::string bytes;  // A text given as its byte values.
};

// Builds the console line of `line` (with its line feed and the stack traces below it) in
// `scratch` and returns it, valid until `scratch` shows its next line.
[[nodiscard]] std::string_view showInScratch(const LogLine& line, const ShowPolicy& policy,
                                             ShowScratch& scratch);

}  // namespace hello::console::internal

#endif  // HELLO_CONSOLE_INTERNAL_SHOW_H_
