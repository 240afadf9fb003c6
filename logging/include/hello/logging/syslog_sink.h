// hello/logging/syslog_sink.h: each JSON line sent as one syslog message, to the local syslog
// daemon's socket or to a collector over TCP or UDP.
//
//   hello::logging::SyslogSink syslog({.facility = 16});              // /dev/log, local0
//   hello::logging::BackgroundWriter background(&syslog);             // a stalled daemon never
//   auto logger = hello::logging::EventLogger(&background);           // blocks a caller
//
// Every line comes with its level (a BackgroundWriter in front of the sink hands over batches of
// lines with theirs), and the line's severity is its level's; the line is never parsed. Each line
// of a batch becomes one message, without its line feed:
// - kLocal: a Unix datagram, `<PRI>Mmm dd hh:mm:ss TAG[PID]: LINE`, the time in the local zone;
// - kTcp: `<PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID - - LINE` (TIMESTAMP in UTC with
//   microseconds), framed by octet counting (`LEN SP MESSAGE`);
// - kUdp: the same message, one datagram each.
// PRI is facility * 8 + severity; severities: debug 7, info 6, warn 4, error 3, fatal 2, panic 0,
// and 5 (notice) for a line without a level (kNoLevel).
//
// A datagram holds at most `datagram_limit` bytes (0: 65536 for kLocal, 2048 for kUdp, the size
// every collector takes); a longer message is cut there, before any UTF-8 sequence it would split.
// TCP messages are sent whole. Every send waits at most `send_timeout`; a TCP connection that
// breaks (or times out) is made anew and the message sent again once; when that fails too the
// line is lost and the write returns the error (the BackgroundWriter reports it on standard
// error), and for the next `retry_interval` lines fail at once, without trying to connect. The
// sink connects at its first line (or at connect()), and a failed local send reconnects too, so a
// restarted daemon is found again.
//
// Any number of threads may write through one sink; each message is sent whole. It is a SafeSink
// (hello/logging/sink.h): in a child made by fork() the sink opens sockets of its own (frames of
// two processes never share a connection) and sends the child's process id; when the process ends
// normally the lines of other threads are dropped once the exit has begun; a sink in static
// storage stays usable until the process ends.
#ifndef HELLO_LOGGING_SYSLOG_SINK_H_
#define HELLO_LOGGING_SYSLOG_SINK_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <hello/logging/level.h>
#include <hello/logging/sink.h>
#include <hello/logging/writer.h>

namespace hello::logging {

enum class SyslogTransport : std::uint8_t { kLocal, kTcp, kUdp };

struct SyslogOptions {
  SyslogTransport transport = SyslogTransport::kLocal;
  std::string path = "/dev/log";   // kLocal: the daemon's datagram socket.
  std::string host = "127.0.0.1";  // kTcp, kUdp: a numeric IPv4 or IPv6 address.
  std::uint16_t port = 514;
  int facility = 1;  // user; 0 to 23 (16 to 23 are local0 to local7). Others read as 1.
  // TAG and APP-NAME; empty: the program's name. HOSTNAME; empty: the machine's name. Bytes that
  // a syslog header cannot hold (controls, spaces, non-ASCII) become '_'.
  std::string app_name;
  std::string hostname;
  std::size_t datagram_limit = 0;
  std::chrono::milliseconds send_timeout{5000};
  std::chrono::milliseconds retry_interval{1000};
};

class SyslogSink final : public SafeSink {
 public:
  explicit SyslogSink(SyslogOptions options = {});

  // Opens the socket (connects, for kTcp) now rather than at the first line; returns the system's
  // error, or none. Optional: a write connects when it needs to.
  std::error_code connect();

  // writeLine and writeBatch send each line as a message (a record holding several lines, each of
  // them). The count is the bytes taken (all of them); the error is the first message's that was
  // lost.

  [[nodiscard]] const SyslogOptions& options() const;

 private:
  struct State;
};

// The syslog severity (0 to 7) of a line of `level`: debug 7, info 6, warn 4, error 3, fatal 2,
// panic 0, 5 (notice) for kNoLevel and anything above it.
[[nodiscard]] int syslogSeverity(LogLevel level);

}  // namespace hello::logging

#endif  // HELLO_LOGGING_SYSLOG_SINK_H_
