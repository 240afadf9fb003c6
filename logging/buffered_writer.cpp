#include <cstring>

#include <hello/logging/buffered_writer.h>

#include "logging/internal/final_flush.h"

namespace hello::logging {

BufferedWriter::BufferedWriter(ByteWriter* destination, BufferedWriterOptions options)
    : destination_(destination),
      options_(options),
      buffer_(std::make_unique<char[]>(options.capacity)) {
  enrol();
}

BufferedWriter::~BufferedWriter() {
  withdraw();
  static_cast<void>(flush());
}

WriteResult BufferedWriter::flushLocked() {
  if (size_ == 0) return {};
  const WriteResult r = destination_->write({buffer_.get(), size_});
  size_ = 0;
  return r;
}

WriteResult BufferedWriter::flush() {
  const std::lock_guard lock(mutex_);
  return flushLocked();
}

void BufferedWriter::flushHeld(bool last) {
  const std::lock_guard lock(mutex_);
  static_cast<void>(flushLocked());
  if (last) direct_ = true;
}

WriteResult BufferedWriter::writeLine(LogLevel level, std::string_view line) {
  const std::lock_guard lock(mutex_);
  std::error_code error;
  if (direct_ || line.size() > options_.capacity) {
    error = flushLocked().error;
    const WriteResult r = destination_->write(line);
    return {line.size(), error ? error : r.error};
  }
  if (options_.capacity - size_ < line.size()) error = flushLocked().error;
  std::memcpy(buffer_.get() + size_, line.data(), line.size());
  size_ += line.size();
  if (level >= options_.flush_level && level < LogLevel::kNoLevel) {
    if (const WriteResult r = flushLocked(); !error) error = r.error;
  }
  return {line.size(), error};
}

}  // namespace hello::logging
