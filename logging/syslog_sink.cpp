#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <hello/logging/syslog_sink.h>

#include "internal/clock.h"
#include "internal/fork.h"

namespace hello::logging {
namespace {

constexpr std::size_t kLocalDatagramLimit = 65536;
// RFC 5426's size that every collector takes, so a message is cut where the sender chose.
constexpr std::size_t kUdpDatagramLimit = 2048;
constexpr std::size_t kMaxAppName = 48;
constexpr std::size_t kMaxHostname = 255;
constexpr int kNotice = 5;

std::error_code lastError() { return {errno, std::system_category()}; }

// What a syslog header field may hold: printable ASCII without spaces, at most `limit` bytes, "-"
// for nothing.
std::string headerField(std::string_view text, std::size_t limit) {
  std::string out(text.substr(0, limit));
  for (char& c : out) {
    if (c <= ' ' || c > '~') c = '_';
  }
  if (out.empty()) out.push_back('-');
  return out;
}

std::string machineName() {
  char name[kMaxHostname + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void appendDigits(std::string& out, std::uint64_t value, int width) {
  char digits[24];
  char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (auto n = static_cast<int>(end - digits); n < width; ++n) out.push_back('0');
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// `2026-12-21T08:10:02.123456Z`: RFC 5424's form, in UTC: the logger's own time member of that
// precision (its text is formatted once a second per thread), without its name and quotes.
void appendUtcStamp(std::string& out, text::Instant t) {
  constexpr std::string_view kName = R"(,"time":")";
  std::string_view member = internal::timeMember(t, {TimePrecision::kMicros, TimeZone::kUtc});
  member.remove_prefix(kName.size());
  member.remove_suffix(1);  // The closing quotation mark.
  out += member;
}

// The length of the longest start of `message` of at most `limit` bytes that splits no UTF-8
// sequence.
std::size_t cutAt(std::string_view message, std::size_t limit) {
  if (message.size() <= limit) return message.size();
  std::size_t cut = limit;
  // Back over at most three continuation bytes to the start of the sequence they belong to.
  for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0U) == 0x80U;
       ++i) {
    --cut;
  }
  return cut;
}

bool brokenConnection(int error) {
  return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ECONNREFUSED ||
         error == ENOENT || error == ECONNABORTED || error == EDESTADDRREQ;
}

}  // namespace

int syslogSeverity(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug: return 7;
    case LogLevel::kInfo: return 6;
    case LogLevel::kWarn: return 4;
    case LogLevel::kError: return 3;
    case LogLevel::kFatal: return 2;
    case LogLevel::kPanic: return 0;
    default: return kNotice;
  }
}

// The sink's state: its options, its socket, and the message being built.
struct SyslogSink::State final : SinkState {
  explicit State(SyslogOptions o)
      : options(std::move(o)),
        app_name(headerField(options.app_name.empty() ? program_invocation_short_name
                                                      : std::string_view(options.app_name),
                             kMaxAppName)),
        hostname(
            headerField(options.hostname.empty() ? machineName() : options.hostname, kMaxHostname)),
        pid(::getpid()) {
    if (options.facility < 0 || options.facility > 23) options.facility = 1;
    if (options.datagram_limit == 0) {
      options.datagram_limit =
          options.transport == SyslogTransport::kUdp ? kUdpDatagramLimit : kLocalDatagramLimit;
    }
  }

  ~State() override { closeSocket(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  WriteResult write(const LogBatch& batch) override {
    const std::error_code e = options.transport == SyslogTransport::kTcp
                                  ? sendFrames(batch.records)
                                  : sendDatagrams(batch.records);
    return {batch.bytes.size(), e};
  }
  // A child made by fork(): the sockets are the parent's, and so may be a half-built message.
  void renewInChild() override {
    if (fd >= 0) ::close(fd);
    fd = -1;
    pid = ::getpid();
    next_try = {};
  }

  void closeSocket() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::error_code open();
  std::error_code openIfNeeded(std::chrono::steady_clock::time_point now);
  [[nodiscard]] bool peerClosed() const;
  void appendHeader(std::string& out, int severity);
  std::error_code sendDatagrams(std::span<const LogRecord> records);
  std::error_code sendFrames(std::span<const LogRecord> records);
  std::error_code sendAll(std::string_view bytes, std::size_t& sent) const;

  SyslogOptions options;
  std::string app_name;
  std::string hostname;
  pid_t pid;
  int fd = -1;
  std::chrono::steady_clock::time_point next_try{};  // No connection is tried before this.
  std::string message;                               // One datagram, or every frame of a batch.
  std::vector<std::size_t> frames;                   // Where each frame of `message` starts.
  std::int64_t stamp_second = -1;                    // The second `local_stamp` shows.
  char local_stamp[16] = {};                         // "Mmm dd hh:mm:ss"
};

// Calls `f(level, line)` for each line of `records`, without its line feed (a record holding
// several lines gives each; a last line without its line feed counts).
template <typename F>
void forEachLine(std::span<const LogRecord> records, F&& f) {
  for (const LogRecord& record : records) {
    std::string_view bytes = record.line;
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      f(record.level, bytes.substr(0, end));
      bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
  }
}

std::error_code SyslogSink::State::open() {
  closeSocket();
  const bool local = options.transport == SyslogTransport::kLocal;
  const bool tcp = options.transport == SyslogTransport::kTcp;
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_UNIX;
  if (local) {
    auto& un = reinterpret_cast<sockaddr_un&>(address);  // NOLINT(*-reinterpret-cast)
    if (options.path.size() >= sizeof un.sun_path) {
      return std::make_error_code(std::errc::filename_too_long);
    }
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path, options.path.data(), options.path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + options.path.size() + 1);
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(address);   // NOLINT(*-reinterpret-cast)
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);  // NOLINT(*-reinterpret-cast)
    if (::inet_pton(AF_INET, options.host.c_str(), &in4.sin_addr) == 1) {
      family = in4.sin_family = AF_INET;
      in4.sin_port = htons(options.port);
      length = sizeof in4;
    } else if (::inet_pton(AF_INET6, options.host.c_str(), &in6.sin6_addr) == 1) {
      family = in6.sin6_family = AF_INET6;
      in6.sin6_port = htons(options.port);
      length = sizeof in6;
    } else {
      return std::make_error_code(std::errc::invalid_argument);
    }
  }
  const int s = ::socket(family, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (s < 0) return lastError();
  // Bounds every send, and on Linux a TCP connect too.
  const auto ms = options.send_timeout.count();
  const timeval timeout{.tv_sec = ms / 1000, .tv_usec = (ms % 1000) * 1000};
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (local) {
    // Room for a datagram of the largest size at once.
    const int buffer = static_cast<int>(std::min<std::size_t>(options.datagram_limit * 2, 1 << 24));
    ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  }
  int r = 0;
  do {
    r = ::connect(s, reinterpret_cast<const sockaddr*>(&address), length);  // NOLINT
  } while (r != 0 && errno == EINTR && !tcp);
  if (r != 0) {
    // A TCP connect interrupted or out of time goes on in the background: count it as failed.
    const std::error_code e = (errno == EINPROGRESS || errno == EINTR || errno == EAGAIN)
                                  ? std::make_error_code(std::errc::timed_out)
                                  : lastError();
    ::close(s);
    return e;
  }
  fd = s;
  return {};
}

std::error_code SyslogSink::State::openIfNeeded(std::chrono::steady_clock::time_point now) {
  if (fd >= 0) return {};
  if (now < next_try) return std::make_error_code(std::errc::not_connected);
  const std::error_code e = open();
  if (e) next_try = now + options.retry_interval;
  return e;
}

// A collector never writes to us: a TCP socket that reads as ready has been closed or reset by
// the other end, and whatever is sent on it now would be lost.
bool SyslogSink::State::peerClosed() const {
  pollfd p{.fd = fd, .events = POLLIN | POLLRDHUP, .revents = 0};
  return ::poll(&p, 1, 0) > 0;
}

void SyslogSink::State::appendHeader(std::string& out, int severity) {
  out.push_back('<');
  const int pri = (options.facility * 8) + severity;
  appendDigits(out, static_cast<std::uint64_t>(pri), 1);
  out.push_back('>');
  if (options.transport == SyslogTransport::kLocal) {
    const std::int64_t now = internal::wallClockSeconds();
    if (now != stamp_second) {
      const auto t = static_cast<std::time_t>(now);
      std::tm local{};
      {
        const internal::ZoneLock zone;
        ::localtime_r(&t, &local);
      }
      std::strftime(local_stamp, sizeof local_stamp, "%b %e %H:%M:%S", &local);
      stamp_second = now;
    }
    out += local_stamp;
    out.push_back(' ');
    out += app_name;
    out.push_back('[');
    appendDigits(out, static_cast<std::uint64_t>(pid), 1);
    out += "]: ";
    return;
  }
  out += "1 ";
  appendUtcStamp(out, internal::wallClock());
  out.push_back(' ');
  out += hostname;
  out.push_back(' ');
  out += app_name;
  out.push_back(' ');
  appendDigits(out, static_cast<std::uint64_t>(pid), 1);
  out += " - - ";
}

std::error_code SyslogSink::State::sendAll(std::string_view bytes, std::size_t& sent) const {
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return std::make_error_code(std::errc::timed_out);
      return lastError();
    }
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code SyslogSink::State::sendDatagrams(std::span<const LogRecord> records) {
  std::error_code first;
  forEachLine(records, [&](LogLevel level, std::string_view line) {
    message.clear();
    appendHeader(message, syslogSeverity(level));
    message += line;
    const std::string_view datagram(message.data(), cutAt(message, options.datagram_limit));
    std::error_code e;
    for (int attempt = 0; attempt < 2; ++attempt) {
      e = openIfNeeded(std::chrono::steady_clock::now());
      if (e) break;
      std::size_t sent = 0;
      e = sendAll(datagram, sent);
      // A daemon that restarted has a new socket: find it again, once.
      if (!e || !brokenConnection(e.value())) break;
      closeSocket();
    }
    if (e && !first) first = e;
  });
  return first;
}

std::error_code SyslogSink::State::sendFrames(std::span<const LogRecord> records) {
  message.clear();
  frames.clear();
  forEachLine(records, [&](LogLevel level, std::string_view line) {
    // The count before the frame is known only once the header is written: the header goes at the
    // end of `message` first, then the count is put in front of it.
    const std::size_t start = message.size();
    appendHeader(message, syslogSeverity(level));
    message += line;
    char digits[24];
    const char* const count_end =
        std::to_chars(digits, digits + sizeof digits, message.size() - start).ptr;
    const auto count_length = static_cast<std::size_t>(count_end - digits) + 1;
    message.insert(start, count_length, ' ');
    std::memcpy(message.data() + start, digits, count_length - 1);
    frames.push_back(start);
  });
  if (frames.empty()) return {};
  std::size_t from = 0;  // The frame the next try starts with.
  std::error_code e;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto now = std::chrono::steady_clock::now();
    if (fd >= 0 && peerClosed()) closeSocket();
    e = openIfNeeded(now);
    if (e) break;
    std::size_t sent = frames[from];
    e = sendAll(message, sent);
    if (!e) return {};
    closeSocket();  // Broken, or stalled past the timeout: a frame may be cut short on it.
    // Again from the frame that was not sent whole.
    from = static_cast<std::size_t>(std::upper_bound(frames.begin(), frames.end(), sent) -
                                    frames.begin()) -
           1;
  }
  return e;
}

SyslogSink::SyslogSink(SyslogOptions options)
    : SafeSink(std::make_unique<State>(std::move(options))) {}

const SyslogOptions& SyslogSink::options() const { return state<State>().options; }

std::error_code SyslogSink::connect() {
  const detail::ExitGate gate;
  return locked([this] { return state<State>().open(); });
}

}  // namespace hello::logging
