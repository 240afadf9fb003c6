#include "logview/stop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace logview {
namespace {

// A stop sets the flag and writes to this pipe, which wakes a loop that polls it.
int stop_pipe[2] = {-1, -1};
std::atomic<bool> stop_requested{false};

void makePipe() {
  if (stop_pipe[0] >= 0 || pipe(stop_pipe) != 0) return;
  fcntl(stop_pipe[1], F_SETFL, O_NONBLOCK);
}

void onSignal(int /*signal*/) { requestStop(); }

}  // namespace

void stopOnSignals() {
  makePipe();
  signal(SIGINT, &onSignal);
  signal(SIGTERM, &onSignal);
}

void requestStop() {
  stop_requested.store(true);
  if (stop_pipe[1] < 0) return;
  const char byte = 0;
  static_cast<void>(write(stop_pipe[1], &byte, 1));
}

bool stopRequested() { return stop_requested.load(); }

int stopDescriptor() { return stop_pipe[0]; }

StopSignalsStayHere::StopSignalsStayHere() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, &before_);
}

StopSignalsStayHere::~StopSignalsStayHere() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace logview
