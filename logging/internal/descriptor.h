// logging/internal/descriptor.h: whole lines onto a descriptor, for the writers that own one.
#ifndef HELLO_LOGGING_INTERNAL_DESCRIPTOR_H_
#define HELLO_LOGGING_INTERNAL_DESCRIPTOR_H_

#include <string_view>

#include <hello/logging/writer.h>

namespace hello::logging::internal {

// Writes `bytes` (whole lines) to `fd`, all of them or up to an error. `mid_line` is the
// descriptor's own flag, kept by its writer under its lock: a write that fails after part of a
// line went out sets it, and the next write first ends that fragment with a line feed, so that a
// reader never finds the start of one event glued to the rest of another. While even that line
// feed cannot be written, nothing is written and the error is returned.
WriteResult writeLines(int fd, std::string_view bytes, bool& mid_line);

}  // namespace hello::logging::internal

#endif  // HELLO_LOGGING_INTERNAL_DESCRIPTOR_H_
