// hello/logging/tee.h: one line to several sinks, each with a minimum level of its own, such as
// JSON lines of every level to a file and console lines from warn up to a terminal.
//
//   hello::logging::TeeSink tee;
//   tee.add(&file).add(&console, LogLevel::kWarn);
//   auto logger = hello::logging::EventLogger(&tee).withTimestamp();
//
// Branches are added before the tee is used; after that any number of threads may write to it.
// A tee in static storage keeps its branches until the process ends, so that static objects
// destroyed after it may still log through it.
#ifndef HELLO_LOGGING_TEE_H_
#define HELLO_LOGGING_TEE_H_

#include <vector>

#include <hello/logging/event.h>
#include <hello/logging/writer.h>

namespace hello::logging {

class TeeSink final : public LogSink {
 public:
  TeeSink() = default;
  ~TeeSink();
  TeeSink(const TeeSink&) = delete;
  TeeSink& operator=(const TeeSink&) = delete;

  // A branch to `sink` (nullptr adds none: a branch that would discard every line).
  TeeSink& add(LogSink* sink, LogLevel min_level = LogLevel::kDebug) {
    if (sink != nullptr) branches_->push_back({sink, min_level});
    return *this;
  }

  // Every branch whose minimum the line's level reaches gets the line, even after another has
  // failed; the first error is returned.
  WriteResult writeLine(LogLevel level, std::string_view line) override {
    std::error_code first;
    for (const Branch& b : *branches_) {
      if (level < b.min_level) continue;
      const WriteResult r = b.sink->writeLine(level, line);
      if (r.error && !first) first = r.error;
    }
    return {line.size(), first};
  }

  // Flushes every branch, even after one has failed; returns the first error.
  WriteResult flush() override;

 private:
  struct Branch {
    LogSink* sink;
    LogLevel min_level;
  };
  // On the heap, where the destructor of a tee in static storage leaves it.
  std::vector<Branch>* branches_ =
      new std::vector<Branch>;  // NOLINT(cppcoreguidelines-owning-memory)
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_TEE_H_
