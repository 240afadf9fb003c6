// logging/internal/lasting.h: state of writers that stays usable until the process ends.
//
// A writer in static storage is destroyed at exit, in the reverse order of construction, so a
// static object made before it (or a later atexit handler) that logs from its destructor would
// reach a destroyed writer. Such writers keep their state on the heap and leave it there when
// they are destroyed: they only hand over what they hold back and write later lines directly.
// A writer with automatic (or dynamic) storage frees its state as usual.
#ifndef HELLO_LOGGING_INTERNAL_LASTING_H_
#define HELLO_LOGGING_INTERNAL_LASTING_H_

#include <hello/logging/detail/lifecycle.h>

namespace hello::logging::internal {

using logging::detail::inStaticStorage;

}  // namespace hello::logging::internal

#endif  // HELLO_LOGGING_INTERNAL_LASTING_H_
