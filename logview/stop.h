// logview/stop.h: when logview stops reading before its inputs end: SIGINT or SIGTERM while it
// follows files, or a standard output that can take nothing more (its reader has gone, or a write
// failed). The loops that read inputs ask stopRequested() and end, after what was read is shown.
#ifndef HELLO_LOGVIEW_STOP_H_
#define HELLO_LOGVIEW_STOP_H_

#include <signal.h>

namespace logview {

// While it lives, SIGINT and SIGTERM are held back in this thread, so that the threads started
// meanwhile (which take their signal mask from it) hold them back for good: the signals go to
// the thread that started them, whose handlers erase the progress line it draws and ask for a
// stop, never to a worker that would run a handler while that line is being drawn.
class StopSignalsStayHere {
 public:
  StopSignalsStayHere();
  ~StopSignalsStayHere();
  StopSignalsStayHere(const StopSignalsStayHere&) = delete;
  StopSignalsStayHere& operator=(const StopSignalsStayHere&) = delete;

 private:
  sigset_t before_{};
};

// From now on SIGINT and SIGTERM request a stop.
void stopOnSignals();
// Requests a stop: async-signal-safe.
void requestStop();
// True once a stop was requested.
[[nodiscard]] bool stopRequested();
// A descriptor that polls as readable once a stop was requested (after stopOnSignals, or after
// the first requestStop); -1 before.
[[nodiscard]] int stopDescriptor();

}  // namespace logview

#endif  // HELLO_LOGVIEW_STOP_H_
