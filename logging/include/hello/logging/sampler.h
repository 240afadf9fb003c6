// hello/logging/sampler.h: a logger that keeps one event in N, or at most K events a second, of
// the levels chosen, and says how many it left out.
//
//   hello::logging::Sampler sampler(&sink, {.one_in = 10});   // debug ... warn: one in ten
//   auto logger = hello::logging::EventLogger(&sink).withSampler(&sampler).withTimestamp();
//
// The decision is made when an event begins, after the level test: an event left out is not
// encoded and costs a few atomic operations, no lock and no allocation. Each sampled level has
// its own count and its own window, so a flood of debug events does not crowd out info ones.
// Error and above are kept unless `sampled_below` says otherwise.
//
// What is left out is counted, and the count is written to the sampler's sink as a line of its
// own, {"level":"warn","sampled_out":N,"time":"...","message":"log lines left out by sampling"}:
// at the begin of a kept event, at most once a clock second (never in the second the sampler was
// made), and on flush(), flushAllWriters(), the sampler's end and the process's normal end. In a
// child made by fork() the child reports only what it left out itself.
#ifndef HELLO_LOGGING_SAMPLER_H_
#define HELLO_LOGGING_SAMPLER_H_

#include <cstdint>

#include <hello/logging/level.h>
#include <hello/logging/writer.h>

namespace hello::logging {

struct SamplerOptions {
  // Keep the first event of every `one_in` of a level (0 and 1 keep every one).
  std::uint32_t one_in = 1;
  // Keep at most this many events of a level in each second of the clock (0: no limit). With
  // `one_in` too, the limit counts the events that one in N kept.
  std::uint32_t per_second = 0;
  // The levels sampled: those below this one. kFatal samples error too; kDisabled every level.
  LogLevel sampled_below = LogLevel::kError;
  // The clock, in whole seconds since the epoch; null for the wall clock. Tests inject one.
  std::int64_t (*clock)() = nullptr;
};

class Sampler {
 public:
  // Reports go to `report_sink` (the loggers' sink, as a rule; nullptr discards them), which must
  // outlive the sampler.
  explicit Sampler(LogSink* report_sink, SamplerOptions options = {});
  // Reports what is left to report. A sampler in static storage keeps working afterwards, for
  // static objects destroyed later.
  ~Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  // Whether an event at `level` is kept; counts it either way, and may first write the report.
  // Loggers with this sampler call it for every event that passes their level test.
  [[nodiscard]] bool admit(LogLevel level);

  // Writes the report line now when events were left out since the last one, and returns the
  // sink's result (nothing written: a count of 0 and no error).
  WriteResult flush();

  // The events left out so far, of one level or of all.
  [[nodiscard]] std::uint64_t leftOut(LogLevel level) const;
  [[nodiscard]] std::uint64_t leftOut() const;

 private:
  class State;
  State* state_;
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_SAMPLER_H_
