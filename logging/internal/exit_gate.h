// logging/internal/exit_gate.h: the exit gate every writer passes through.
//
// When the process ends normally (exit, or a return from main), a handler that runs among the
// atexit handlers closes the gate: from then on only the thread that is ending the process writes
// lines, and the lines of other threads are dropped (they go on running, so a static destructor
// may still join them). The handler first waits for the lines already being written, so every
// line of another thread is out whole or not at all, never cut short by the end of the process.
// Lines from static destructors and later atexit handlers, which run on the ending thread, still
// go out. Buffering writers arm the gate before they register their own final flush, so that the
// flush runs while the gate is still open.
#ifndef HELLO_LOGGING_INTERNAL_EXIT_GATE_H_
#define HELLO_LOGGING_INTERNAL_EXIT_GATE_H_

#include <hello/logging/detail/lifecycle.h>

namespace hello::logging::internal {

// The gate itself is every destination's (hello/logging/detail/lifecycle.h).
using logging::detail::armExitGate;
using logging::detail::ExitGate;

// In a child made by fork(): no write is in progress and the gate is open, whatever the parent's
// threads were doing. Called by the fork handler, while the child has one thread.
void resetExitGateInChild();

}  // namespace hello::logging::internal

#endif  // HELLO_LOGGING_INTERNAL_EXIT_GATE_H_
