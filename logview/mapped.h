// logview/mapped.h: windows of a mapped file kept safe to read while the file shrinks. Touching a
// mapped page past a file's end raises SIGBUS, which would end the process; for a page of a
// window recorded here, the fault maps a page of zeros over it instead and the read goes on. The
// reader then learns from the file's size (fstat) where the file ended, and drops what lies past
// it, zeros included.
#ifndef HELLO_LOGVIEW_MAPPED_H_
#define HELLO_LOGVIEW_MAPPED_H_

#include <cstddef>

namespace logview {

// Records the mapped bytes [start, start + length) as a window of a file that may shrink (the
// SIGBUS handler is installed on the first call, chaining to the one before it for every other
// fault). Returns the record's slot, or -1 when every slot is taken (the caller unmaps some
// windows and asks again).
[[nodiscard]] int guardMapped(const char* start, std::size_t length);
// Ends the record of `slot`, before its last pages are unmapped.
void unguardMapped(int slot);

}  // namespace logview

#endif  // HELLO_LOGVIEW_MAPPED_H_
