/*
 * Passes a batch of log records on to several sinks, giving a branch just the records at or above
 * its own level. A failing branch does not stop the ones after it, and the first error is the one
 * reported.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include <hello/logging/tee.h>

namespace hello::logging {

// The branches, each with its minimum level.
class TeeSink::Branches final : public SinkState {
 public:
  struct Branch {
    // Not owned: the sink must stay valid for as long as the tee may write or flush.
    LogSink* sink;
    LogLevel min_level;
  };

  WriteResult write(const LogBatch& batch) override {
    std::error_code first;
    for (const Branch& b : branches) {
      const bool all = std::ranges::all_of(
          batch.records, [&b](const LogRecord& r) { return r.level >= b.min_level; });
      // all_of also holds for an empty batch, so that case is excluded. One record below the level
      // sends the batch to the loop below, line by line.
      if (all && !batch.records.empty()) {
        const WriteResult r = batch.records.size() == 1
                                  ? b.sink->writeLine(batch.records[0].level, batch.records[0].line)
                                  : b.sink->writeBatch(batch);
        if (r.error && !first) first = r.error;
        continue;
      }
      for (const LogRecord& record : batch.records) {
        if (record.level < b.min_level) continue;
        const WriteResult r = b.sink->writeLine(record.level, record.line);
        if (r.error && !first) first = r.error;
      }
    }
    // Counts the whole batch as taken, even records a branch skipped or failed to write.
    return {batch.bytes.size(), first};
  }

  WriteResult flush() override {
    std::error_code first;
    for (const Branch& b : branches) {
      const WriteResult r = b.sink->flush();
      if (r.error && !first) first = r.error;
    }
    return {0, first};
  }

  std::vector<Branch> branches;
};

TeeSink::TeeSink() : SafeSink(std::make_unique<Branches>(), {.exit_gate = false, .lock = false}) {}

TeeSink& TeeSink::add(LogSink* sink, LogLevel min_level) {
  if (sink != nullptr) state<Branches>().branches.push_back({sink, min_level});
  return *this;
}

}  // namespace hello::logging
