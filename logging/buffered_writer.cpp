#include <cstring>
#include <memory>
#include <vector>

#include <hello/logging/buffered_writer.h>

#include "internal/final_flush.h"

namespace hello::logging {

// The buffer, and the records of the lines in it. It is enrolled for the final flush at exit.
class BufferedWriter::State final : public SinkState, public internal::FinalFlush {
 public:
  State(LogSink* destination, BufferedWriterOptions options)
      : destination_(destination),
        bytes_(destination->byteSink()),
        options_(options),
        buffer_(std::make_unique<char[]>(options.capacity)) {
    enrol();
  }
  ~State() override {
    withdraw();
    static_cast<void>(writeOut());
    static_cast<void>(destination_->flush());
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  WriteResult write(const LogBatch& batch) override;
  WriteResult writeLine(const LogRecord& record) final;

  // Then the destination writes out whatever it holds back of its own.
  WriteResult flush() override {
    WriteResult r = writeOut();
    if (const WriteResult d = destination_->flush(); !r.error) r.error = d.error;
    return r;
  }

  // In a child made by fork(), the buffer held the parent's lines.
  void renewInChild() override {
    size_ = 0;
    records_.clear();
  }

  // At the process's normal end, or the end of a writer in static storage: what is buffered goes
  // out, and with `last` later lines are written directly.
  void flushHeld(bool last) override {
    locked([&] {
      static_cast<void>(writeOut());
      if (last) direct_ = true;  // In the same hold of the lock: no line can slip in between.
      static_cast<void>(destination_->flush());
    });
  }
  void retire() override {
    flushHeld(true);
    withdraw();
  }

 private:
  WriteResult writeOut();

  LogSink* destination_;
  ByteSink* bytes_;  // The destination, when it takes bytes alone: no records are kept for it.
  BufferedWriterOptions options_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::vector<LogRecord> records_;  // The lines in the buffer, with their levels.
  bool direct_ = false;  // After the final flush at exit, or the writer's end in static storage.
};

WriteResult BufferedWriter::State::writeOut() {
  if (size_ == 0) return {};
  const std::string_view bytes(buffer_.get(), size_);
  const WriteResult r =
      bytes_ != nullptr ? bytes_->write(bytes) : destination_->writeBatch({records_, bytes});
  size_ = 0;
  records_.clear();
  return r;
}

[[gnu::always_inline]] inline WriteResult BufferedWriter::State::writeLine(
    const LogRecord& record) {
  const std::string_view line = record.line;
  std::error_code error;
  if (direct_ || line.size() > options_.capacity) {
    error = writeOut().error;
    const WriteResult r = destination_->writeLine(record.level, line);
    return {line.size(), error ? error : r.error};
  }
  if (options_.capacity - size_ < line.size()) error = writeOut().error;
  char* at = buffer_.get() + size_;
  std::memcpy(at, line.data(), line.size());
  size_ += line.size();
  if (bytes_ == nullptr) records_.push_back({record.level, {at, line.size()}});
  if (record.level >= options_.flush_level && record.level < LogLevel::kNoLevel) {
    if (const WriteResult r = writeOut(); !error) error = r.error;
  }
  return {line.size(), error};
}

WriteResult BufferedWriter::State::write(const LogBatch& batch) {
  std::size_t count = 0;
  std::error_code first;
  for (const LogRecord& record : batch.records) {
    const WriteResult r = writeLine(record);
    count += r.count;
    if (r.error && !first) first = r.error;
  }
  return {count, first};
}

WriteResult BufferedWriter::writeLine(LogLevel level, std::string_view line) {
  return writeLineTo<State>(level, line);
}

// The destination passes the exit gate itself: the buffer does not.
BufferedWriter::BufferedWriter(LogSink* destination, BufferedWriterOptions options)
    : SafeSink(std::make_unique<State>(destination, options), {.exit_gate = false}) {}

}  // namespace hello::logging
