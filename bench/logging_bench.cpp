// The logger against the machine's floors and a peer (spdlog), in one run, so that every target
// is a ratio of figures measured together. Each enabled-event row reports heap allocations per
// event from a counting operator new.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include <hello/console/renderer.h>
#include <hello/logging/background_writer.h>
#include <hello/logging/deferred_logger.h>
#include <hello/logging/event.h>
#include <hello/text/detail/json_string.h>

#include "logging/internal/clock.h"
#include "spdlog/details/null_mutex.h"
#include "spdlog/sinks/base_sink.h"
#include "spdlog/spdlog.h"
#include "tools/support/counting_new.h"

namespace {

using hello::logging::LogLevel;

constexpr std::string_view kGreetingLine =
    R"({"level":"debug","time":"2019-10-21T14:03:07+02:00","message":"hello world"})"
    "\n";

// Reports heap allocations per iteration since `start`.
void reportAllocations(benchmark::State& state, std::int64_t start) {
  state.counters["allocs/event"] =
      benchmark::Counter(static_cast<double>(testing_support::heap_allocations.load() - start) /
                         static_cast<double>(state.iterations()));
}

// A sink that discards every line: the cost of an event up to its delivery.
class NullWriter final : public hello::logging::LogSink {
 public:
  hello::logging::WriteResult writeLine(hello::logging::LogLevel /*level*/,
                                        std::string_view line) override {
    benchmark::DoNotOptimize(line.data());
    return {line.size(), {}};
  }
};

// --- Floors ------------------------------------------------------------------------------------

void BM_Floor_AtomicCompare(benchmark::State& state) {
  std::atomic<std::uint32_t> cell{1};
  for (auto _ : state) {
    const bool passes = cell.load(std::memory_order_relaxed) <= 0;
    benchmark::DoNotOptimize(passes);
  }
}
BENCHMARK(BM_Floor_AtomicCompare);

// The least a greeting line can cost: read the clock, reuse a cached timestamp for its second,
// copy the line's bytes into a reused buffer.
void BM_Floor_GreetingMemcpy(benchmark::State& state) {
  std::string buffer;
  buffer.reserve(512);
  std::int64_t cached_second = -1;
  char stamp[32] = "2019-10-21T14:03:07+02:00";
  for (auto _ : state) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != cached_second) {
      cached_second = now.tv_sec;
      stamp[0] = static_cast<char>('0' + now.tv_sec % 10);
    }
    buffer.clear();
    buffer.append(R"({"level":"debug","time":")");
    buffer.append(stamp, 25);
    buffer.append(R"(","message":"hello world"})"
                  "\n");
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Floor_GreetingMemcpy);

void BM_Floor_WriteDevNull(benchmark::State& state) {
  const int fd = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(fd, kGreetingLine.data(), kGreetingLine.size()));
  }
  close(fd);
}
BENCHMARK(BM_Floor_WriteDevNull);

// Texts for the encoder rows: clean ASCII, or escape-heavy (a quote, a tab and a control in
// every eight bytes, and an accented letter).
std::string sampleText(std::int64_t size, bool escapes) {
  const std::string_view clean = "The quick brown fox jumps over the lazy dog 0123456789. ";
  const std::string_view heavy =
      "ab\"c\td\x01"
      "\xC3\xA9";
  const std::string_view piece = escapes ? heavy : clean;
  std::string text;
  while (text.size() < static_cast<std::size_t>(size)) text += piece;
  text.resize(static_cast<std::size_t>(size));
  return text;
}

// A byte-at-a-time reference encoder (ASCII rules only; bytes from 0x80 copied).
void naiveEscape(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

void BM_Floor_NaiveEscape(benchmark::State& state) {
  const std::string text = sampleText(state.range(0), state.range(1) != 0);
  std::string out;
  for (auto _ : state) {
    out.clear();
    naiveEscape(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// --- Our logger --------------------------------------------------------------------------------

void BM_DisabledEvent(benchmark::State& state) {
  NullWriter sink;
  const hello::logging::EventLogger logger = hello::logging::EventLogger(&sink).withTimestamp();
  hello::logging::setLevelThreshold(LogLevel::kInfo);
  for (auto _ : state) {
    logger.beginEvent(LogLevel::kDebug)
        .addText("version", "1.2.3")
        .addText("buildarch", "x86_64")
        .addText("buildtime", "2019-10-21T14:03:07Z")
        .addText("builduser", "ann")
        .finish("disabled");
  }
  hello::logging::setLevelThreshold(LogLevel::kDebug);
}
BENCHMARK(BM_DisabledEvent);

void BM_Greeting(benchmark::State& state) {
  NullWriter sink;
  const hello::logging::EventLogger logger = hello::logging::EventLogger(&sink).withTimestamp();
  logger.printDebug("hello world");
  const std::int64_t start = testing_support::heap_allocations.load();
  for (auto _ : state) logger.printDebug("hello world");
  reportAllocations(state, start);
}
BENCHMARK(BM_Greeting);

template <typename Logger>
void identityRecord(const Logger& logger) {
  logger.beginEvent(LogLevel::kDebug)
      .addText("version", "1.2.3")
      .addText("buildarch", "x86_64")
      .addText("buildtime", "2019-10-21T14:03:07Z")
      .addText("builduser", "ann")
      .finish("");
}

void BM_IdentityRecord(benchmark::State& state) {
  NullWriter sink;
  const hello::logging::EventLogger logger = hello::logging::EventLogger(&sink).withTimestamp();
  identityRecord(logger);
  const std::int64_t start = testing_support::heap_allocations.load();
  for (auto _ : state) identityRecord(logger);
  reportAllocations(state, start);
}
BENCHMARK(BM_IdentityRecord);

void BM_OneField(benchmark::State& state) {
  NullWriter sink;
  const hello::logging::EventLogger logger = hello::logging::EventLogger(&sink).withTimestamp();
  const auto log = [&] {
    logger.beginEvent(LogLevel::kInfo).addText("path", "/items/42").finish("");
  };
  log();
  const std::int64_t start = testing_support::heap_allocations.load();
  for (auto _ : state) log();
  reportAllocations(state, start);
}
BENCHMARK(BM_OneField);

void BM_ChildFourBoundOneField(benchmark::State& state) {
  NullWriter sink;
  const hello::logging::ChildLogger child = hello::logging::EventLogger(&sink)
                                                .withTimestamp()
                                                .child()
                                                .addText("request_id", "req-000042")
                                                .addText("user", "ann")
                                                .addText("service", "inventory")
                                                .addText("region", "eu-west-1")
                                                .build();
  const auto log = [&] {
    child.beginEvent(LogLevel::kInfo).addText("path", "/items/42").finish("");
  };
  log();
  const std::int64_t start = testing_support::heap_allocations.load();
  for (auto _ : state) log();
  reportAllocations(state, start);
}
BENCHMARK(BM_ChildFourBoundOneField);

void BM_IdentityRecordCaller(benchmark::State& state) {
  NullWriter sink;
  const auto logger = hello::logging::EventLogger(&sink).withCaller().withTimestamp();
  identityRecord(logger);
  const std::int64_t start = testing_support::heap_allocations.load();
  for (auto _ : state) identityRecord(logger);
  reportAllocations(state, start);
}
BENCHMARK(BM_IdentityRecordCaller);

void BM_IdentityRecordMillis(benchmark::State& state) {
  NullWriter sink;
  const auto logger =
      hello::logging::EventLogger(&sink).withTimestamp({hello::logging::TimePrecision::kMillis});
  identityRecord(logger);
  const std::int64_t start = testing_support::heap_allocations.load();
  for (auto _ : state) identityRecord(logger);
  reportAllocations(state, start);
}
BENCHMARK(BM_IdentityRecordMillis);

// What a caller sees of the background writer: the event and its copy into the queue.
class NullByteSink final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return {bytes.size(), {}};
  }
};

void BM_IdentityRecordBackground(benchmark::State& state) {
  NullByteSink sink;
  hello::logging::BackgroundWriter background(&sink);
  const auto logger = hello::logging::EventLogger(&background).withTimestamp();
  identityRecord(logger);
  const std::int64_t start = testing_support::heap_allocations.load();
  for (auto _ : state) identityRecord(logger);
  reportAllocations(state, start);
  background.flush();
}
BENCHMARK(BM_IdentityRecordBackground);

// --- The deferred logger: what its caller spends on an event ----------------------------------

// The rings of the deferred rows and of their floor: large, so that kDrainEvery events fit with
// room to spare.
constexpr std::size_t kRingBytes = std::size_t{64} << 20;
// The events a caller logs between two drains of the rings (untimed). The logger's thread
// encodes more slowly than its callers record, so without them a ring would fill and its caller
// wait; 65,536 identity records take 11.5 MiB of a ring.
constexpr std::int64_t kDrainEvery = 65536;

// The bytes the deferred logger records for an event (the layout in logging/deferred_logger.cpp;
// keep these in step with it): a header (size, level, seconds, nanoseconds, the call site's file
// and line), then for each text with a checked key its tag, the key (a tag, a pointer and a
// length), the text's length and bytes, and last the message (a tag, a length and its bytes).
constexpr std::size_t kRecordHeaderBytes = sizeof(std::uint32_t) + 1 + sizeof(std::int64_t) +
                                           sizeof(std::uint32_t) + sizeof(const char*) +
                                           sizeof(std::int32_t);
constexpr std::size_t recordTextBytes(std::size_t text) {
  return 1 + 1 + sizeof(const char*) + sizeof(std::size_t) + sizeof(std::size_t) + text;
}
constexpr std::size_t recordMessageBytes(std::size_t message) {
  return 1 + sizeof(std::size_t) + message;
}
constexpr std::size_t kGreetingRecordBytes =
    kRecordHeaderBytes + recordMessageBytes(std::string_view("hello world").size());
// identityRecord(): "1.2.3", "x86_64", "2019-10-21T14:03:07Z", "ann" and an empty message. With
// the caller and milliseconds the record is the same: the call site is in every header, and the
// time's precision matters only where the line is encoded.
constexpr std::size_t kIdentityRecordBytes = kRecordHeaderBytes + recordTextBytes(5) +
                                             recordTextBytes(6) + recordTextBytes(20) +
                                             recordTextBytes(3) + recordMessageBytes(0);

// The floor of a deferred caller: a bare single-producer ring. The producer checks for room
// (against the tail it read last, reading it again only when that shows too little), copies the
// record's bytes in and publishes them with one release store; its consumer thread only moves the
// tail up to the head.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): the indexes on lines of their own
class FloorRing {
 public:
  explicit FloorRing(std::size_t capacity)
      : bytes_(std::make_unique<char[]>(capacity)), capacity_(capacity) {}
  ~FloorRing() {
    stop_.store(true, std::memory_order_release);
    consumer_.join();
  }
  FloorRing(const FloorRing&) = delete;
  FloorRing& operator=(const FloorRing&) = delete;

  void push(std::string_view record) {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    while (capacity_ - (head - seen_tail_) < record.size()) {
      seen_tail_ = tail_.load(std::memory_order_acquire);
    }
    const std::size_t start = head & (capacity_ - 1);
    const std::size_t first = std::min(record.size(), capacity_ - start);
    std::memcpy(bytes_.get() + start, record.data(), first);
    std::memcpy(bytes_.get(), record.data() + first, record.size() - first);
    head_.store(head + record.size(), std::memory_order_release);
  }

 private:
  void consume() {
    while (!stop_.load(std::memory_order_acquire)) {
      const std::uint64_t head = head_.load(std::memory_order_acquire);
      if (head != tail_.load(std::memory_order_relaxed)) {
        tail_.store(head, std::memory_order_release);
      }
    }
  }

  std::unique_ptr<char[]> bytes_;  // Made zeroed, so that every page is there before timing.
  std::size_t capacity_;           // A power of two.
  std::uint64_t seen_tail_ = 0;    // The producer's.
  alignas(64) std::atomic<std::uint64_t> head_{0};
  alignas(64) std::atomic<std::uint64_t> tail_{0};
  alignas(64) std::atomic<bool> stop_{false};
  std::thread consumer_{[this] { consume(); }};  // Last: starts once the rest is made.
};

void ringPushFloor(benchmark::State& state, std::size_t record_bytes) {
  FloorRing ring(kRingBytes);
  const std::string record(record_bytes, 'r');
  for (auto _ : state) {
    ring.push(record);
    benchmark::ClobberMemory();
  }
}

void BM_Floor_RingPushGreeting(benchmark::State& state) {
  ringPushFloor(state, kGreetingRecordBytes);
}
BENCHMARK(BM_Floor_RingPushGreeting);

void BM_Floor_RingPushIdentity(benchmark::State& state) {
  ringPushFloor(state, kIdentityRecordBytes);
}
BENCHMARK(BM_Floor_RingPushIdentity);

// The deferred logger of the running row, made by its first thread and shared by all of them
// (Google Benchmark starts every thread's timed loop at once, and ends them together).
std::unique_ptr<hello::logging::DeferredLogger>& sharedDeferred() {
  static std::unique_ptr<hello::logging::DeferredLogger> logger;
  return logger;
}

// Times the caller's part of `log` on a DeferredLogger over `logger`, into a discarding sink. The
// rings are drained, untimed, every kDrainEvery events, and the first drain first logs a ring's
// worth of events, so that every page of this thread's ring is touched before the timing counts.
// The rings drop rather than wait when full: a drop would mean a caller waited, and fails the row.
template <typename Log>
void deferredRow(benchmark::State& state, const hello::logging::EventLogger& logger,
                 std::size_t record_bytes, Log log) {
  if (state.thread_index() == 0) {
    sharedDeferred() = std::make_unique<hello::logging::DeferredLogger>(
        logger,
        hello::logging::DeferredLoggerOptions{.ring_bytes = kRingBytes, .drop_when_full = true});
  }
  const bool count_allocations = state.threads() == 1;
  std::int64_t start = 0;
  std::int64_t drain_at = 1;
  std::int64_t logged = 0;
  for (auto _ : state) {
    const hello::logging::DeferredLogger& deferred = *sharedDeferred();
    log(deferred);
    if (++logged == drain_at) [[unlikely]] {
      state.PauseTiming();
      if (drain_at == 1) {
        const auto warm = static_cast<std::int64_t>(kRingBytes / record_bytes) + kDrainEvery;
        for (std::int64_t i = 1; i <= warm; ++i) {
          log(deferred);
          if (i % kDrainEvery == 0) deferred.flush();
        }
        if (count_allocations) start = testing_support::heap_allocations.load();
      }
      deferred.flush();
      drain_at = logged + kDrainEvery;
      state.ResumeTiming();
    }
  }
  if (state.thread_index() != 0) return;
  if (count_allocations) reportAllocations(state, start);
  sharedDeferred()->flush();
  const std::uint64_t dropped = sharedDeferred()->droppedLines();
  sharedDeferred().reset();
  if (dropped != 0) state.SkipWithError("a ring was full: a caller would have waited");
}

void BM_DeferredGreeting(benchmark::State& state) {
  NullWriter sink;
  deferredRow(state, hello::logging::EventLogger(&sink).withTimestamp(), kGreetingRecordBytes,
              [](const hello::logging::DeferredLogger& deferred) {
                deferred.beginEvent(LogLevel::kDebug).finish("hello world");
              });
}
BENCHMARK(BM_DeferredGreeting);

void BM_DeferredIdentity(benchmark::State& state) {
  NullWriter sink;
  deferredRow(state, hello::logging::EventLogger(&sink).withTimestamp(), kIdentityRecordBytes,
              [](const hello::logging::DeferredLogger& deferred) { identityRecord(deferred); });
}
BENCHMARK(BM_DeferredIdentity);
// Four callers at once, each into its own ring. Google Benchmark divides the time of a thread by
// the iterations of all threads: bench/table.py multiplies it back by the threads for the
// caller's time per event.
BENCHMARK(BM_DeferredIdentity)->Threads(4);

void BM_DeferredIdentityCallerMillis(benchmark::State& state) {
  NullWriter sink;
  deferredRow(state,
              hello::logging::EventLogger(&sink).withCaller().withTimestamp(
                  {hello::logging::TimePrecision::kMillis}),
              kIdentityRecordBytes,
              [](const hello::logging::DeferredLogger& deferred) { identityRecord(deferred); });
}
BENCHMARK(BM_DeferredIdentityCallerMillis);

void BM_GreetingToDevNull(benchmark::State& state) {
  hello::logging::FdWriter dev_null(open("/dev/null", O_WRONLY));
  const hello::logging::EventLogger logger = hello::logging::EventLogger(&dev_null).withTimestamp();
  logger.printDebug("hello world");
  const std::int64_t start = testing_support::heap_allocations.load();
  for (auto _ : state) logger.printDebug("hello world");
  reportAllocations(state, start);
}
BENCHMARK(BM_GreetingToDevNull);

void BM_EncodeText(benchmark::State& state) {
  const std::string text = sampleText(state.range(0), state.range(1) != 0);
  hello::text::detail::LineBuffer out;  // The event's own buffer, as on the logging path.
  for (auto _ : state) {
    out.clear();
    hello::text::detail::appendJsonString(out, text);
    benchmark::DoNotOptimize(out.view().data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void encoderArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"size", "escapes"});
  for (const std::int64_t escapes : {0, 1}) {
    for (const std::int64_t size : {16, 64, 1024, 64 * 1024}) b->Args({size, escapes});
  }
}
BENCHMARK(BM_Floor_NaiveEscape)->Apply(encoderArguments);
BENCHMARK(BM_EncodeText)->Apply(encoderArguments);

void BM_ConsoleRender(benchmark::State& state) {
  NullByteSink sink;
  hello::console::ConsoleRenderer renderer(&sink);
  const std::string_view identity =
      R"({"level":"debug","version":"1.2.3","buildarch":"x86_64","buildtime":"2019-10-21T14:03:07Z","builduser":"ann","time":"2019-10-21T14:03:07+02:00"})"
      "\n";
  static_cast<void>(renderer.writeLine(hello::logging::LogLevel::kInfo, kGreetingLine));
  const std::int64_t start = testing_support::heap_allocations.load();
  for (auto _ : state) {
    static_cast<void>(renderer.writeLine(hello::logging::LogLevel::kInfo, kGreetingLine));
    static_cast<void>(renderer.writeLine(hello::logging::LogLevel::kInfo, identity));
  }
  reportAllocations(state, start);
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ConsoleRender);

// --- The peer: spdlog, synchronous, formatting each line into memory ---------------------------

class MemorySink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    buffer_.clear();
    formatter_->format(msg, buffer_);
    benchmark::DoNotOptimize(buffer_.data());
  }
  void flush_() override {}

 private:
  spdlog::memory_buf_t buffer_;
};

std::shared_ptr<spdlog::logger> peerLogger() {
  auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<MemorySink>());
  logger->set_pattern(R"({"level":"%l","time":"%Y-%m-%dT%H:%M:%S%z","message":"%v"})");
  logger->set_level(spdlog::level::debug);
  return logger;
}

void BM_Peer_SpdlogGreeting(benchmark::State& state) {
  const auto logger = peerLogger();
  logger->debug("hello world");
  const std::int64_t start = testing_support::heap_allocations.load();
  for (auto _ : state) logger->debug("hello world");
  reportAllocations(state, start);
}
BENCHMARK(BM_Peer_SpdlogGreeting);

void BM_Peer_SpdlogFourFields(benchmark::State& state) {
  const auto logger = peerLogger();
  logger->set_pattern(R"({"level":"%l",%v,"time":"%Y-%m-%dT%H:%M:%S%z"})");
  const auto log = [&] {
    logger->debug(R"("version":"{}","buildarch":"{}","buildtime":"{}","builduser":"{}")", "1.2.3",
                  "x86_64", "2019-10-21T14:03:07Z", "ann");
  };
  log();
  const std::int64_t start = testing_support::heap_allocations.load();
  for (auto _ : state) log();
  reportAllocations(state, start);
}
BENCHMARK(BM_Peer_SpdlogFourFields);

void BM_Peer_SpdlogDisabled(benchmark::State& state) {
  const auto logger = peerLogger();
  logger->set_level(spdlog::level::info);
  for (auto _ : state) {
    logger->debug(R"("version":"{}","buildarch":"{}","buildtime":"{}","builduser":"{}")", "1.2.3",
                  "x86_64", "2019-10-21T14:03:07Z", "ann");
  }
}
BENCHMARK(BM_Peer_SpdlogDisabled);

}  // namespace

BENCHMARK_MAIN();
