// logging/internal/final_flush.h: what the writers that hold lines back share besides FinalFlush
// (in <hello/logging/writer.h>).
#ifndef HELLO_LOGGING_INTERNAL_FINAL_FLUSH_H_
#define HELLO_LOGGING_INTERNAL_FINAL_FLUSH_H_

#include <hello/logging/writer.h>  // FinalFlush itself

namespace hello::logging::internal {

// Counts the fork() calls this process is a child of; a writer made before a fork sees another
// number in the child, where its thread does not exist.
[[nodiscard]] unsigned forkGeneration();

}  // namespace hello::logging::internal

#endif  // HELLO_LOGGING_INTERNAL_FINAL_FLUSH_H_
