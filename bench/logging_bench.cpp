// The logger against the machine's floors and a peer (spdlog), in one run, so that every target
// is a ratio of figures measured together. Each enabled-event row reports heap allocations per
// event from a counting operator new.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include <hello/console/renderer.h>
#include <hello/logging/background_writer.h>
#include <hello/logging/event.h>
#include <hello/text/json_string.h>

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

void identityRecord(const hello::logging::EventLogger& logger) {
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
  hello::text::internal::LineBuffer out;  // The event's own buffer, as on the logging path.
  for (auto _ : state) {
    out.clear();
    hello::text::internal::appendJsonString(out, text);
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
