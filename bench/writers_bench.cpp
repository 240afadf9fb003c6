// The writers end to end, in one run: 1,000,000 four-field events to a file in a temporary
// directory, timed until everything is on the file, through our buffered writer, our
// one-write-per-line file writer and spdlog's synchronous file sink; and through our background
// writer and spdlog's asynchronous logger, and through our deferred logger, with 1 thread and with
// 4 threads of 250,000 events. Each row reports events per second.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <hello/logging/background_writer.h>
#include <hello/logging/buffered_writer.h>
#include <hello/logging/deferred_logger.h>
#include <hello/logging/event.h>
#include <hello/logging/file_writer.h>

namespace {

using hello::logging::LogLevel;

// Each row logs this many events in all, and report() divides it by the elapsed seconds. It must
// divide evenly by the thread counts in use, 1 and 4 (4 x 250,000): 3 threads would log 999,999
// events while the rate still counted 1,000,000.
constexpr int kEvents = 1'000'000;

// A file in a fresh temporary directory, removed with it.
class ScratchFile {
 public:
  ScratchFile() {
    // mkdtemp() replaces the six X's in place, so it needs a writable string, and dir_ is set only
    // after the call, once the real name is there.
    std::string dir = (std::filesystem::temp_directory_path() / "hello_bench_XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    dir_ = dir;
  }
  // The rows declare their ScratchFile before the writer that uses it, so the writer is destroyed
  // before the directory is removed.
  ~ScratchFile() { std::filesystem::remove_all(dir_); }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  [[nodiscard]] std::string path() const { return (dir_ / "log.jsonl").string(); }

 private:
  std::filesystem::path dir_;
};

// A template, so that an EventLogger and a DeferredLogger run the same chain. Keep the fields in
// step with spdlogFourFields(), or the rows no longer compare equal work.
template <typename Logger>
void fourFields(const Logger& logger) {
  logger.beginEvent(LogLevel::kInfo)
      .addText("version", "1.2.3")
      .addText("buildarch", "x86_64")
      .addText("buildtime", "2019-10-21T14:03:07Z")
      .addText("builduser", "ann")
      .finish("");
}

// All threads call the one `log` at once with no lock here, so whatever it logs to must take
// concurrent callers. Starting and joining the threads falls within the time the rows measure.
template <typename Log>
void inThreads(int threads, Log log) {
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    // Capturing by reference is sound because the joins below end every thread before `log` and
    // `threads` go out of scope.
    pool.emplace_back([&] {
      for (int i = 0; i < kEvents / threads; ++i) log();
    });
  }
  for (std::thread& t : pool) t.join();
}

// Call it once per iteration, after the writers' block has closed: the clock is read here, so work
// done later is not counted.
void report(benchmark::State& state, std::chrono::steady_clock::time_point start) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetIterationTime(seconds);
  state.counters["events/s"] = kEvents / seconds;
}

void BM_File_Buffered(benchmark::State& state) {
  for (auto _ : state) {
    const ScratchFile scratch;
    hello::logging::FileWriter file(scratch.path());
    // open() gives a value that tests true on failure. It runs before the clock starts, so opening
    // the file is not timed.
    if (file.open()) std::abort();
    const auto start = std::chrono::steady_clock::now();
    {
      // Nothing flushes explicitly here; the inner block ends the writer's life before report(),
      // so the work of its destructor is timed too.
      hello::logging::BufferedWriter buffered(&file);
      const auto logger = hello::logging::EventLogger(&buffered).withTimestamp();
      for (int i = 0; i < kEvents; ++i) fourFields(logger);
    }
    report(state, start);
  }
}
// One iteration is already a million events. Manual time takes the figure from report(), which
// leaves out making and removing the directory.
BENCHMARK(BM_File_Buffered)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_File_OneWritePerLine(benchmark::State& state) {
  for (auto _ : state) {
    const ScratchFile scratch;
    hello::logging::FileWriter file(scratch.path());
    if (file.open()) std::abort();
    const auto start = std::chrono::steady_clock::now();
    const auto logger = hello::logging::EventLogger(&file).withTimestamp();
    for (int i = 0; i < kEvents; ++i) fourFields(logger);
    report(state, start);
  }
}
BENCHMARK(BM_File_OneWritePerLine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// %v lands between the level and the time without quotes or braces, so the message must itself be
// a run of JSON members: {"level":"info","version":"1.2.3", ... ,"time":"..."}.
constexpr const char* kSpdlogPattern = R"({"level":"%l",%v,"time":"%Y-%m-%dT%H:%M:%S%z"})";

void spdlogFourFields(spdlog::logger& logger) {
  logger.info(R"("version":"{}","buildarch":"{}","buildtime":"{}","builduser":"{}")", "1.2.3",
              "x86_64", "2019-10-21T14:03:07Z", "ann");
}

void BM_Peer_SpdlogFile(benchmark::State& state) {
  for (auto _ : state) {
    const ScratchFile scratch;
    const auto start = std::chrono::steady_clock::now();
    {
      // The _st sink takes no lock, which suits this row's single thread. It opens the file here,
      // after the clock has started.
      auto sink = std::make_shared<spdlog::sinks::basic_file_sink_st>(scratch.path());
      spdlog::logger logger("file", sink);
      logger.set_pattern(kSpdlogPattern);
      for (int i = 0; i < kEvents; ++i) spdlogFourFields(logger);
      logger.flush();
    }
    report(state, start);
  }
}
BENCHMARK(BM_Peer_SpdlogFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Background(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const ScratchFile scratch;
    hello::logging::FileWriter file(scratch.path());
    if (file.open()) std::abort();
    const auto start = std::chrono::steady_clock::now();
    {
      hello::logging::BackgroundWriter background(&file);
      const auto logger = hello::logging::EventLogger(&background).withTimestamp();
      inThreads(threads, [&] { fourFields(logger); });
      background.flush();
    }
    report(state, start);
  }
}
BENCHMARK(BM_Background)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The lines in the file at `path`; a row whose file lacks a line fails.
void checkLines(benchmark::State& state, const std::string& path, std::int64_t expected) {
  std::ifstream in(path, std::ios::binary);
  std::int64_t lines = 0;
  char chunk[1 << 16];
  // The last read usually comes up short and fails, yet gcount() still tells what it got. With
  // 100,000 bytes the reads give 65,536, then 34,464 with failure, then 0, which ends the loop.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    lines += std::count(chunk, chunk + in.gcount(), '\n');
  }
  if (lines == expected) return;
  // Static, so that the pointer handed to SkipWithError() stays valid after this function returns.
  static std::string message;
  message = "the file holds " + std::to_string(lines) + " lines of " + std::to_string(expected);
  std::fprintf(stderr, "writers_bench: FAILED: %s\n", message.c_str());
  state.SkipWithError(message.c_str());
}

// Our deferred logger, its thread writing through our buffered writer to the file; the callers
// record into rings of the default size, waiting for room when theirs is full.
void BM_Deferred(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const ScratchFile scratch;
    hello::logging::FileWriter file(scratch.path());
    if (file.open()) std::abort();
    const auto start = std::chrono::steady_clock::now();
    {
      hello::logging::BufferedWriter buffered(&file);
      const auto logger = hello::logging::EventLogger(&buffered).withTimestamp();
      // Declared last and so destroyed first, while the logger, buffer and file its thread writes
      // through still exist.
      const hello::logging::DeferredLogger deferred(logger);
      inThreads(threads, [&] { fourFields(deferred); });
      static_cast<void>(deferred.flush());
    }
    report(state, start);
    // Counted after the clock is read and the buffered writer is gone. The expected number repeats
    // the division in inThreads(), so a remainder would not fail the row.
    checkLines(state, scratch.path(), std::int64_t{kEvents / threads} * threads);
  }
}
BENCHMARK(BM_Deferred)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Peer_SpdlogAsync(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const ScratchFile scratch;
    const auto start = std::chrono::steady_clock::now();
    {
      auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
      auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(scratch.path());
      // The logger holds the pool only weakly, so `pool` must live while events are logged. With
      // `block`, a caller waits when the 8,192 slots are full, and no event is dropped.
      auto logger = std::make_shared<spdlog::async_logger>("async", sink, pool,
                                                           spdlog::async_overflow_policy::block);
      logger->set_pattern(kSpdlogPattern);
      inThreads(threads, [&] { spdlogFourFields(*logger); });
      // The logger goes before the pool it posts to. `sink` is released at the end of the block,
      // which closes the file and writes out its buffered rest before report().
      logger.reset();
      pool.reset();  // Joins the pool's thread once its queue is written.
    }
    report(state, start);
  }
}
BENCHMARK(BM_Peer_SpdlogAsync)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
