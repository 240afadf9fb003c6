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
#include <utility>
#include <vector>

#include <hello/logging/syslog_sink.h>

#include "internal/clock.h"
#include "internal/exit_gate.h"
#include "internal/fork.h"
#include "internal/lasting.h"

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

int internal::syslogSeverity(std::string_view line) {
  constexpr std::string_view kMember = R"("level":")";
  std::size_t at = 0;
  if (line.starts_with('{') && line.substr(1).starts_with(kMember)) {
    at = 1 + kMember.size();  // Where this library writes it.
  } else {
    const std::size_t found = line.find(kMember);
    if (found == std::string_view::npos) return kNotice;
    at = found + kMember.size();
  }
  const std::size_t end = line.find('"', at);
  if (end == std::string_view::npos) return kNotice;
  const std::string_view name = line.substr(at, end - at);
  struct Severity {
    std::string_view name;
    int severity;
  };
  static constexpr Severity kSeverities[] = {
      {"info", 6},  {"debug", 7}, {"warn", 4},  {"error", 3},
      {"trace", 7}, {"fatal", 2}, {"panic", 0},
  };
  for (const Severity& s : kSeverities) {
    if (s.name == name) return s.severity;
  }
  return kNotice;
}

// On the heap, so that a sink in static storage can leave it in place when it is destroyed.
struct SyslogSink::State {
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

  void closeSocket() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::error_code open();
  std::error_code openIfNeeded(std::chrono::steady_clock::time_point now);
  [[nodiscard]] bool peerClosed() const;
  void appendHeader(std::string& out, int severity);
  std::error_code sendDatagrams(std::string_view bytes);
  std::error_code sendFrames(std::string_view bytes);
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
  internal::ForkSafeMutex mutex{internal::forkGeneration()};
};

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

std::error_code SyslogSink::State::sendDatagrams(std::string_view bytes) {
  std::error_code first;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    message.clear();
    appendHeader(message, internal::syslogSeverity(line));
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
  }
  return first;
}

std::error_code SyslogSink::State::sendFrames(std::string_view bytes) {
  message.clear();
  frames.clear();
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    // The count before the frame is known only once the header is written: the header goes at the
    // end of `message` first, then the count is put in front of it.
    const std::size_t start = message.size();
    appendHeader(message, internal::syslogSeverity(line));
    message += line;
    char digits[24];
    const char* const count_end =
        std::to_chars(digits, digits + sizeof digits, message.size() - start).ptr;
    const auto count_length = static_cast<std::size_t>(count_end - digits) + 1;
    message.insert(start, count_length, ' ');
    std::memcpy(message.data() + start, digits, count_length - 1);
    frames.push_back(start);
  }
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

SyslogSink::SyslogSink(SyslogOptions options) : state_(new State(std::move(options))) {}

SyslogSink::~SyslogSink() {
  if (internal::inStaticStorage(this)) return;  // Usable, for whatever logs later in the exit.
  state_->closeSocket();
  delete state_;
}

const SyslogOptions& SyslogSink::options() const { return state_->options; }

std::error_code SyslogSink::connect() {
  const internal::ExitGate gate;
  const internal::ForkSafeLock lock(state_->mutex);
  if (lock.renewed()) state_->pid = ::getpid();
  return state_->open();
}

WriteResult SyslogSink::write(std::string_view bytes) {
  const internal::ExitGate gate;
  if (!gate.open()) return {bytes.size(), {}};  // The process is ending: not at all.
  State& s = *state_;
  const internal::ForkSafeLock lock(s.mutex);
  if (lock.renewed()) {
    // A child made by fork(): the sockets are the parent's, and so may be a half-built message.
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.pid = ::getpid();
    s.next_try = {};
  }
  const std::error_code e =
      s.options.transport == SyslogTransport::kTcp ? s.sendFrames(bytes) : s.sendDatagrams(bytes);
  return {bytes.size(), e};
}

}  // namespace hello::logging
