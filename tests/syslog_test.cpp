#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <hello/console/json_reader.h>
#include <hello/logging/background_writer.h>
#include <hello/logging/syslog_sink.h>

#include "tests/scratch.h"
#include "tests/zone.h"

extern "C" char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

using hello::logging::BackgroundWriter;
using hello::logging::LogLevel;
using hello::logging::SyslogOptions;
using hello::logging::SyslogSink;
using hello::logging::SyslogTransport;
using testing_support::ScratchDirectory;

// A socket of the test's own: a Unix datagram socket bound to a path, or a TCP or UDP socket on
// 127.0.0.1 at a port the system chose.
class Socket {
 public:
  Socket(int family, int type) : fd_(::socket(family, type | SOCK_CLOEXEC, 0)) {}
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket& operator=(Socket&&) = delete;
  [[nodiscard]] int fd() const { return fd_; }

  static Socket unixDatagram(const std::string& path) {
    Socket s(AF_UNIX, SOCK_DGRAM);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);  // NOLINT
    return s;
  }
  // Bound to 127.0.0.1 at a port of the system's choice (listening, for TCP).
  static Socket loopback(int type, std::uint16_t& port) {
    Socket s(AF_INET, type);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    EXPECT_EQ(::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);        // NOLINT
    EXPECT_EQ(::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &length), 0);  // NOLINT
    if (type == SOCK_STREAM) {
      EXPECT_EQ(::listen(s.fd(), 8), 0);
    }
    port = ntohs(a.sin_port);
    return s;
  }

 private:
  int fd_;
};

// The next datagram, or "" after five seconds without one.
std::string receive(int fd) {
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  if (::poll(&p, 1, 5000) != 1) return {};
  std::string buffer(1 << 17, '\0');
  const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
  buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return buffer;
}

// Reads from a stream until `count` bytes or five seconds pass.
std::string receiveBytes(int fd, std::size_t count) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, 100) != 1) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

int acceptOne(int listener, std::uint16_t* peer_port = nullptr) {
  pollfd p{.fd = listener, .events = POLLIN, .revents = 0};
  if (::poll(&p, 1, 5000) != 1) return -1;
  sockaddr_in a{};
  socklen_t length = sizeof a;
  const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&a), &length,  // NOLINT
                           SOCK_CLOEXEC);
  if (peer_port != nullptr) *peer_port = ntohs(a.sin_port);
  return fd;
}

// The local form's time of `unix_seconds`: "Mmm dd hh:mm:ss".
std::string localStamp(std::time_t unix_seconds) {
  std::tm t{};
  ::localtime_r(&unix_seconds, &t);
  char text[16];
  std::strftime(text, sizeof text, "%b %e %H:%M:%S", &t);
  return text;
}

std::string pidText() { return std::to_string(::getpid()); }

// Hands `lines` to `sink` as one batch, each line with its level, as a buffering writer does.
hello::logging::WriteResult sendBatch(SyslogSink& sink,
                                      const std::vector<std::pair<LogLevel, std::string>>& lines) {
  std::string bytes;
  for (const auto& [level, line] : lines) bytes += line;
  std::vector<hello::logging::LogRecord> records;
  std::size_t at = 0;
  for (const auto& [level, line] : lines) {
    records.push_back({level, std::string_view(bytes).substr(at, line.size())});
    at += line.size();
  }
  return sink.writeBatch({records, bytes});
}

// A line's severity is its level's: the line itself is never read for one.
TEST(SyslogSeverityTest, EachLevelsOwn) {
  const std::vector<std::pair<LogLevel, int>> cases = {
      {LogLevel::kDebug, 7},   {LogLevel::kInfo, 6},     {LogLevel::kWarn, 4},
      {LogLevel::kError, 3},   {LogLevel::kFatal, 2},    {LogLevel::kPanic, 0},
      {LogLevel::kNoLevel, 5}, {LogLevel::kDisabled, 5}, {static_cast<LogLevel>(9), 5},
  };
  for (const auto& [level, severity] : cases) {
    EXPECT_EQ(hello::logging::syslogSeverity(level), severity) << static_cast<int>(level);
  }
}

TEST(SyslogSinkTest, LocalDatagramsOneALine) {
  const testing_support::ScopedTimeZone zone("UTC0");
  const ScratchDirectory dir;
  const std::string path = dir.path() + "/log.sock";
  const Socket daemon = Socket::unixDatagram(path);
  SyslogSink sink({.path = path, .facility = 16, .app_name = "my app"});
  const std::time_t before = std::time(nullptr);
  const auto r = sendBatch(sink, {{LogLevel::kWarn, "{\"level\":\"warn\",\"message\":\"disk\"}\n"},
                                  {LogLevel::kPanic, "{\"level\":\"panic\"}\n"},
                                  {LogLevel::kNoLevel, "{\"a\":1}"}});
  const std::time_t after = std::time(nullptr);
  EXPECT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(r.count, 59U);
  const std::string tail = " my_app[" + pidText() + "]: ";
  const std::string expected[] = {"<132>%" + tail + R"({"level":"warn","message":"disk"})",
                                  "<128>%" + tail + R"({"level":"panic"})",
                                  "<133>%" + tail + R"({"a":1})"};
  for (const std::string& e : expected) {
    const std::string got = receive(daemon.fd());
    std::string early = e;
    std::string late = e;
    early.replace(e.find('%'), 1, localStamp(before));
    late.replace(e.find('%'), 1, localStamp(after));
    EXPECT_TRUE(got == early || got == late) << got << "\nexpected: " << early;
  }
}

TEST(SyslogSinkTest, LocalTimeIsTheZones) {
  const testing_support::ScopedTimeZone zone("XST-9");
  const ScratchDirectory dir;
  const std::string path = dir.path() + "/log.sock";
  const Socket daemon = Socket::unixDatagram(path);
  SyslogSink sink({.path = path, .app_name = "a"});
  const std::time_t before = std::time(nullptr);
  EXPECT_FALSE(sink.writeLine(LogLevel::kNoLevel, "{}\n").error);
  const std::time_t after = std::time(nullptr);
  const std::string got = receive(daemon.fd());
  const std::string tail = " a[" + pidText() + "]: {}";
  EXPECT_TRUE(got == "<13>" + localStamp(before) + tail || got == "<13>" + localStamp(after) + tail)
      << got;
}

// The RFC 5424 form with its time replaced by "TS", after the time's form is checked.
std::string withoutTime(std::string message) {
  const std::size_t start = message.find(">1 ");
  if (start == std::string::npos) return message;
  const std::size_t end = message.find(' ', start + 3);
  const std::string stamp = message.substr(start + 3, end - start - 3);
  // 2026-12-21T08:10:02.123456Z
  EXPECT_EQ(stamp.size(), 27U) << stamp;
  std::tm t{};
  EXPECT_NE(::strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &t), nullptr) << stamp;
  EXPECT_EQ(stamp.back(), 'Z');
  const std::time_t when = ::timegm(&t);
  EXPECT_LE(std::abs(when - std::time(nullptr)), 5) << stamp;
  return message.replace(start + 3, end - start - 3, "TS");
}

TEST(SyslogSinkTest, TcpFramesCountTheirBytes) {
  std::uint16_t port = 0;
  const Socket listener = Socket::loopback(SOCK_STREAM, port);
  SyslogSink sink({.transport = SyslogTransport::kTcp,
                   .port = port,
                   .facility = 0,
                   .app_name = "app",
                   .hostname = "box 1"});
  ASSERT_FALSE(sink.connect());
  const Socket collector(acceptOne(listener.fd()));
  EXPECT_FALSE(sendBatch(sink, {{LogLevel::kError, "{\"level\":\"error\",\"x\":\"\xc3\xa9\"}\n"},
                                {LogLevel::kInfo, "{\"level\":\"info\"}\n"}})
                   .error);
  const std::string head = " box_1 app " + pidText() + " - - ";
  const std::string first = "<3>1 TS" + head + "{\"level\":\"error\",\"x\":\"\xc3\xa9\"}";
  const std::string second = "<6>1 TS" + head + R"({"level":"info"})";
  // Each frame is "LEN SP MESSAGE"; the time is 27 bytes where "TS" stands.
  const std::string got = receiveBytes(
      collector.fd(), std::to_string(first.size() + 25).size() + first.size() + 26 +
                          std::to_string(second.size() + 25).size() + second.size() + 26);
  std::size_t at = 0;
  for (const std::string& expected : {first, second}) {
    const std::size_t space = got.find(' ', at);
    ASSERT_NE(space, std::string::npos) << got;
    const std::size_t length = std::stoul(got.substr(at, space - at));
    EXPECT_EQ(length, expected.size() + 25);
    EXPECT_EQ(withoutTime(got.substr(space + 1, length)), expected);
    at = space + 1 + length;
  }
  EXPECT_EQ(at, got.size());
}

TEST(SyslogSinkTest, UdpDatagramsAreCutWithoutSplittingACharacter) {
  std::uint16_t port = 0;
  const Socket collector = Socket::loopback(SOCK_DGRAM, port);
  struct Case {
    std::size_t limit;
    std::string_view kept;  // Of the line {"m":"abc\u00e9\u20acdef"}
  };
  // The header "<13>1 TIME h a PID - - " is 43 bytes plus the pid's digits.
  const std::size_t header = 43 + pidText().size();
  const Case cases[] = {
      {header + 8, R"({"m":"ab)"},
      {header + 9, R"({"m":"abc)"},
      {header + 10, R"({"m":"abc)"},  // é takes two bytes
      {header + 11, "{\"m\":\"abc\xc3\xa9"},
      {header + 13, "{\"m\":\"abc\xc3\xa9"},  // € takes three
      {header + 14, "{\"m\":\"abc\xc3\xa9\xe2\x82\xac"},
      {header + 100,
       "{\"m\":\"abc\xc3\xa9\xe2\x82\xac"
       "def\"}"},
  };
  for (const Case& c : cases) {
    SyslogSink sink({.transport = SyslogTransport::kUdp,
                     .port = port,
                     .app_name = "a",
                     .hostname = "h",
                     .datagram_limit = c.limit});
    EXPECT_FALSE(sink.writeLine(LogLevel::kNoLevel,
                                "{\"m\":\"abc\xc3\xa9\xe2\x82\xac"
                                "def\"}\n")
                     .error);
    EXPECT_EQ(withoutTime(receive(collector.fd())),
              "<13>1 TS h a " + pidText() + " - - " + std::string(c.kept))
        << c.limit;
  }
}

TEST(SyslogSinkTest, UdpDefaultLimitIs2048Bytes) {
  std::uint16_t port = 0;
  const Socket collector = Socket::loopback(SOCK_DGRAM, port);
  SyslogSink sink({.transport = SyslogTransport::kUdp, .port = port});
  EXPECT_FALSE(
      sink.writeLine(LogLevel::kNoLevel, R"({"m":")" + std::string(5000, 'x') + "\"}\n").error);
  EXPECT_EQ(receive(collector.fd()).size(), 2048U);
}

// A collector that closed the connection between two writes: the sink notices before sending and
// sends on a new one, so no line is lost.
TEST(SyslogSinkTest, TcpReconnectsAfterTheCollectorClosed) {
  std::uint16_t port = 0;
  const Socket listener = Socket::loopback(SOCK_STREAM, port);
  SyslogSink sink(
      {.transport = SyslogTransport::kTcp, .port = port, .app_name = "a", .hostname = "h"});
  ASSERT_FALSE(sink.writeLine(LogLevel::kNoLevel, "{\"n\":1}\n").error);
  std::uint16_t client_port = 0;
  {
    const Socket first(acceptOne(listener.fd(), &client_port));
    EXPECT_NE(receiveBytes(first.fd(), 1).size(), 0U);
  }
  // Until the sink's end has seen the close (CLOSE_WAIT in the kernel's table), so the test does
  // not depend on how fast the loopback delivers it.
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", client_port);
  for (int i = 0; i < 5000; ++i) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    bool closing = false;
    while (std::getline(table, line)) {
      if (line.find(std::string(wanted) + " ") != std::string::npos &&
          line.find(" 08 ") != std::string::npos) {
        closing = true;
      }
    }
    if (closing) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(sink.writeLine(LogLevel::kNoLevel, "{\"n\":2}\n").error);
  const Socket second(acceptOne(listener.fd()));
  ASSERT_GE(second.fd(), 0);
  const std::string expected = "<13>1 TS h a " + pidText() + " - - {\"n\":2}";
  const std::string got = receiveBytes(second.fd(), 3 + expected.size() + 25);
  EXPECT_EQ(got.substr(0, 3), std::to_string(expected.size() + 25) + " ");
  EXPECT_EQ(withoutTime(got.substr(3)), expected);
}

TEST(SyslogSinkTest, ErrorsAreReturnedNotWaitedFor) {
  const ScratchDirectory dir;
  std::uint16_t port = 0;
  {
    const Socket closed = Socket::loopback(SOCK_STREAM, port);  // Closed again: nobody listens.
  }
  struct Case {
    SyslogOptions options;
    std::errc first;
  };
  const Case cases[] = {
      {{.path = dir.path() + "/none.sock"}, std::errc::no_such_file_or_directory},
      {{.transport = SyslogTransport::kTcp, .port = port}, std::errc::connection_refused},
      {{.transport = SyslogTransport::kTcp, .host = "local host"}, std::errc::invalid_argument},
      {{.path = std::string(200, 'x')}, std::errc::filename_too_long},
  };
  for (const Case& c : cases) {
    SyslogSink sink(c.options);
    const auto r = sink.writeLine(LogLevel::kInfo, "{\"level\":\"info\"}\n");
    EXPECT_EQ(r.error, c.first) << r.error.message();
    EXPECT_EQ(r.count, 17U);
    // Within the retry interval the next line fails at once, without a new try.
    EXPECT_EQ(sink.writeLine(LogLevel::kNoLevel, "{}\n").error, std::errc::not_connected);
  }
}

// A child made by fork() sends on a connection of its own, with its own process id.
TEST(SyslogSinkTest, ForkChildConnectsAnew) {
  std::uint16_t port = 0;
  const Socket listener = Socket::loopback(SOCK_STREAM, port);
  SyslogSink sink(
      {.transport = SyslogTransport::kTcp, .port = port, .app_name = "a", .hostname = "h"});
  ASSERT_FALSE(sink.writeLine(LogLevel::kNoLevel, "{}\n").error);
  const Socket parent(acceptOne(listener.fd()));
  EXPECT_NE(receiveBytes(parent.fd(), 1).size(), 0U);
  const pid_t child = ::fork();
  if (child == 0) _exit(sink.writeLine(LogLevel::kNoLevel, "{\"child\":true}\n").error ? 1 : 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  const Socket other(acceptOne(listener.fd()));
  const std::string expected = "<13>1 TS h a " + std::to_string(child) + " - - {\"child\":true}";
  const std::string got = receiveBytes(other.fd(), 3 + expected.size() + 25);
  EXPECT_EQ(withoutTime(got.substr(3)), expected);
  pollfd p{.fd = parent.fd(), .events = POLLIN, .revents = 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);  // Nothing of the child's on the parent's connection.
}

// A real syslog daemon with inputs on a Unix socket, TCP and UDP, each written to a file of its
// own (the MSG part alone, one a line), all in a scratch directory; stopped when the test ends,
// passed or failed.
class SyslogDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* candidate : {"/usr/sbin/rsyslogd", "/sbin/rsyslogd"}) {
      if (::access(candidate, X_OK) == 0) program_ = candidate;
    }
    ASSERT_FALSE(program_.empty())
        << "rsyslogd is missing: run tools/install-deps test (it installs Debian's rsyslog)";
    ASSERT_FALSE(dir_.path().empty());
    const std::string d = dir_.path();
    ::mkdir((d + "/work").c_str(), 0700);
    tcp_port_ = freePort(SOCK_STREAM);
    udp_port_ = freePort(SOCK_DGRAM);
    std::ofstream conf(d + "/rsyslog.conf");
    // The whole queue holds every line, so that none waits at the door; no system path is used.
    conf << R"(global(maxMessageSize="64k" workDirectory=")" << d << "/work\")\n"
         << R"(main_queue(queue.size="300000"))" << '\n'
         << R"(module(load="imuxsock" SysSock.Use="off"))" << '\n'
         << R"(input(type="imuxsock" Socket=")" << socketPath() << R"(" RateLimit.Interval="0"))"
         << '\n'
         << R"(module(load="imtcp"))" << '\n'
         << R"(input(type="imtcp" address="127.0.0.1" port=")" << tcp_port_ << "\")\n"
         << R"(module(load="imudp"))" << '\n'
         << R"(input(type="imudp" address="127.0.0.1" port=")" << udp_port_ << "\")\n"
         << R"(template(name="msg" type="string" string="%msg%\n"))" << '\n';
    for (const char* input : {"imuxsock", "imtcp", "imudp"}) {
      conf << "if $inputname == \"" << input << "\" then {\n  action(type=\"omfile\" file=\"" << d
           << "/" << input << ".out\" template=\"msg\")\n  stop\n}\n";
    }
    conf.close();
    const std::string conf_path = d + "/rsyslog.conf";
    const std::string pid_path = d + "/rsyslogd.pid";
    const std::string log_path = d + "/rsyslogd.log";
    std::vector<std::string> args = {program_, "-n", "-f", conf_path, "-i", pid_path};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int e =
        ::posix_spawn(&daemon_, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(e, 0) << std::strerror(e);
    ASSERT_TRUE(waitUntilReady()) << "rsyslogd did not get ready:\n"
                                  << testing_support::readFileAt(log_path);
  }

  void TearDown() override { static_cast<void>(stop()); }

  // Stops the daemon (which writes out its files) and returns its exit status.
  int stop() {
    if (daemon_ <= 0) return -1;
    ::kill(daemon_, SIGTERM);
    int status = 0;
    while (::waitpid(daemon_, &status, 0) < 0 && errno == EINTR) {
    }
    daemon_ = 0;
    return status;
  }

  [[nodiscard]] std::string socketPath() const { return dir_.path() + "/log.sock"; }
  [[nodiscard]] std::string received(const std::string& input) const {
    return testing_support::readFileAt(dir_.path() + "/" + input + ".out");
  }

  // Waits (at most `most`) until the daemon has written `count` lines for `input`: a daemon
  // stopped earlier would drop what it has not read yet.
  void waitForLines(const std::string& input, std::size_t count,
                    std::chrono::seconds most = std::chrono::seconds(120)) const {
    const auto deadline = std::chrono::steady_clock::now() + most;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = received(input);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  static std::uint16_t freePort(int type) {
    std::uint16_t port = 0;
    const Socket s = Socket::loopback(type, port);
    return port;
  }

  // The Unix socket exists, TCP takes a connection and the UDP port is bound (the kernel's
  // table lists it): checked at short intervals for at most 30 seconds.
  [[nodiscard]] bool waitUntilReady() const {
    char udp[32];
    std::snprintf(udp, sizeof udp, "0100007F:%04X ", udp_port_);
    for (int i = 0; i < 3000; ++i) {
      int status = 0;
      if (::waitpid(daemon_, &status, WNOHANG) == daemon_) return false;  // It ended.
      struct stat st {};
      bool ready = ::stat(socketPath().c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
      if (ready) {
        const Socket probe(AF_INET, SOCK_STREAM);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(tcp_port_);
        ready = ::connect(probe.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;  // NOLINT
      }
      if (ready) {
        const std::string table = testing_support::readFileAt("/proc/net/udp");
        ready = table.find(udp) != std::string::npos;
      }
      if (ready) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  ScratchDirectory dir_;
  std::string program_;
  pid_t daemon_ = 0;
  std::uint16_t tcp_port_ = 0;
  std::uint16_t udp_port_ = 0;
};

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 25000;

// The line thread `t` logs as its `n`th: of varied lengths, with a character beyond ASCII.
constexpr LogLevel kTestLevels[] = {LogLevel::kInfo, LogLevel::kWarn, LogLevel::kError,
                                    LogLevel::kDebug};

std::string testLine(int t, int n, std::size_t width = 7) {
  static constexpr std::string_view kLevels[] = {"info", "warn", "error", "debug"};
  return R"({"level":")" + std::string(kLevels[n % 4]) + R"(","thread":)" + std::to_string(t) +
         R"(,"n":)" + std::to_string(n) + R"(,"message":"caf\u00e9 )" +
         std::string(static_cast<std::size_t>(n % 97) * width, 'x') + "\"}\n";
}

// Sends every thread's lines through a background writer in front of `sink`.
void sendAll(SyslogSink& sink) {
  BackgroundWriter background(&sink);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&background, t] {
      for (int n = 0; n < kLinesPerThread; ++n) {
        const std::string line = testLine(t, n);
        static_cast<void>(background.writeLine(kTestLevels[n % 4], line));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(background.flush().error);
}

// Every line arrived exactly once and whole (after `prefix`, what the daemon puts before it),
// and reads as JSON.
void expectEveryLineOnce(const std::string& text, std::string_view prefix) {
  std::map<std::pair<int, int>, int> seen;
  hello::console::JsonDocument doc;
  std::size_t at = 0;
  int bad = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the last line is cut short";
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (!line.starts_with(prefix) || doc.parse(line.substr(prefix.size()))) {
      if (++bad < 5) ADD_FAILURE() << "not a JSON line: " << line;
      continue;
    }
    line.remove_prefix(prefix.size());
    int t = -1;
    int n = -1;
    std::sscanf(std::string(line).c_str(), R"({"level":"%*[a-z]","thread":%d,"n":%d)", &t, &n);
    if (testLine(t, n) != std::string(line) + "\n") {
      if (++bad < 5) ADD_FAILURE() << "not a line that was sent whole: " << line;
      continue;
    }
    ++seen[{t, n}];
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(seen.size(), std::size_t{kThreads} * kLinesPerThread);
  int twice = 0;
  for (const auto& [key, count] : seen) twice += count > 1 ? 1 : 0;
  EXPECT_EQ(twice, 0);
}

TEST_F(SyslogDaemonTest, EveryLineArrivesOnceOverTheLocalSocketAndTcp) {
  // UDP first, one datagram at a time, each waited for (a second at most: a lost one is lost),
  // so that the daemon's socket buffer does not overflow; those that come are a whole line or its
  // start.
  SyslogSink udp({.transport = SyslogTransport::kUdp,
                  .port = udp_port_,
                  .app_name = "hello-test",
                  .hostname = "h"});
  constexpr int kDatagrams = 100;
  for (int n = 0; n < kDatagrams; ++n) {
    EXPECT_FALSE(udp.writeLine(kTestLevels[n % 4], testLine(9, n, 35)).error);
    waitForLines("imudp", static_cast<std::size_t>(n) + 1, std::chrono::seconds(1));
  }
  SyslogSink local({.path = socketPath(), .app_name = "hello-test"});
  sendAll(local);
  SyslogSink tcp({.transport = SyslogTransport::kTcp, .port = tcp_port_, .app_name = "hello-test"});
  sendAll(tcp);
  constexpr std::size_t kAll = std::size_t{kThreads} * kLinesPerThread;
  waitForLines("imuxsock", kAll);
  waitForLines("imtcp", kAll);
  EXPECT_EQ(stop(), 0);
  {
    SCOPED_TRACE("the local socket");
    expectEveryLineOnce(received("imuxsock"), " ");  // The local form's space after the tag.
  }
  {
    SCOPED_TRACE("TCP");
    expectEveryLineOnce(received("imtcp"), "");
  }
  const std::string datagrams = received("imudp");
  std::size_t at = 0;
  int whole = 0;
  int cut = 0;
  hello::console::JsonDocument doc;
  while (at < datagrams.size()) {
    const std::size_t end = datagrams.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = datagrams.substr(at, end - at);
    at = end + 1;
    int n = -1;
    std::sscanf(line.c_str(), R"({"level":"%*[a-z]","thread":9,"n":%d)", &n);
    const std::string sent = testLine(9, n, 35);
    if (sent == line + "\n") {
      EXPECT_FALSE(doc.parse(line)) << line;
      ++whole;
    } else {
      // Cut to 2048 bytes with the header, "<14>1 TIME h hello-test PID - - ".
      EXPECT_EQ(line.size(), 2048 - 52 - pidText().size()) << line;
      EXPECT_EQ(sent.substr(0, line.size()), line);
      ++cut;
    }
  }
  EXPECT_GT(whole, 0);
  EXPECT_GT(cut, 0);
}

}  // namespace
