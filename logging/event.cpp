#include <charconv>
#include <utility>

#include <hello/logging/event.h>
#include <hello/logging/json.h>
#include <hello/logging/line_buffer.h>

#include "logging/internal/clock.h"
#include "logging/internal/thread_scratch.h"

namespace hello::logging {

// The timestamp step's way to the event's private appending.
struct internal::EventAccess {
  static void appendKnownMember(LogEvent& event, std::string_view comma_member) {
    if (event.line_ != nullptr) event.appendKnownMember(comma_member);
  }
};

namespace {

// Room for the longest line of an ordinary event before the buffer first grows.
constexpr std::size_t kInitialLineCapacity = 512;
// A buffer that grew past this for one huge line gives its memory back afterwards, so that one
// such line does not keep a thread's memory high for good.
constexpr std::size_t kKeptLineCapacity = std::size_t{1} << 20;

// Each thread builds its lines in one buffer that keeps its capacity, so a passing event
// allocates nothing in steady state. An event begun while another is open on the same thread
// (from a step or a sink) gets a buffer of its own.
struct ThreadLine {
  LineBuffer text;
  bool busy = false;
};

LineBuffer* acquireLine() {
  ThreadLine& buffer = internal::ThreadScratch<ThreadLine>::get();
  if (buffer.busy) return new LineBuffer();  // NOLINT(cppcoreguidelines-owning-memory)
  buffer.busy = true;
  buffer.text.clear();
  buffer.text.ensure(kInitialLineCapacity);
  return &buffer.text;
}

void releaseLine(LineBuffer* line) {
  ThreadLine& buffer = internal::ThreadScratch<ThreadLine>::get();
  if (line == &buffer.text) {
    buffer.busy = false;
    if (buffer.text.capacity() > kKeptLineCapacity) buffer.text.reset();
  } else {
    delete line;  // NOLINT(cppcoreguidelines-owning-memory)
  }
}

void appendKey(LineBuffer& line, std::string_view key) {
  if (line.size() > 1) line.push_back(',');
  appendJsonString(line, key);
  line.push_back(':');
}

// Appends a member whose key needs no escaping, given as `,"key":` (the comma dropped when the
// member is the first).
void appendKnownKey(LineBuffer& line, std::string_view comma_key) {
  line.append(line.size() > 1 ? comma_key : comma_key.substr(1));
}

// The opening of a line, with its level member: `{"level":"info"`.
std::string_view lineOpening(LogLevel level) {
  static constexpr std::string_view kOpenings[] = {
      R"({"level":"debug")", R"({"level":"info")",  R"({"level":"warn")",
      R"({"level":"error")", R"({"level":"fatal")", R"({"level":"panic")",
  };
  const auto index = static_cast<std::size_t>(level);
  return index < std::size(kOpenings) ? kOpenings[index] : "{";
}

void timestampStep(LogEvent& event, LogLevel /*level*/, std::string_view /*message*/) {
  internal::EventAccess::appendKnownMember(
      event, internal::cachedTimeMember(internal::wallClockSeconds()));
}

void reportWriteFailure(const std::error_code& error) {
  std::string diagnostic = "logging: could not write event: ";
  diagnostic += error.message();
  diagnostic.push_back('\n');
  static_cast<void>(standardError().write(diagnostic));
}

void reportDroppedSteps() {
  static_cast<void>(
      standardError().write("logging: pre-message step dropped: a logger holds at most 4\n"));
}

constinit EventLogger default_logger = EventLogger(&standardError()).withStep(&timestampStep);

}  // namespace

LogEvent::LogEvent(LogEvent&& other) noexcept
    : line_(std::exchange(other.line_, nullptr)),
      sink_(other.sink_),
      level_(other.level_),
      step_count_(other.step_count_),
      steps_dropped_(other.steps_dropped_),
      steps_(other.steps_) {}

LogEvent& LogEvent::operator=(LogEvent&& other) noexcept {
  if (this != &other) {
    if (line_ != nullptr) release();
    line_ = std::exchange(other.line_, nullptr);
    sink_ = other.sink_;
    level_ = other.level_;
    step_count_ = other.step_count_;
    steps_dropped_ = other.steps_dropped_;
    steps_ = other.steps_;
  }
  return *this;
}

void LogEvent::appendText(std::string_view key, std::string_view value) {
  appendKey(*line_, key);
  appendJsonString(*line_, value);
}

void LogEvent::appendRaw(std::string_view key, std::string_view json) {
  appendKey(*line_, key);
  line_->append(json);
}

void LogEvent::appendInt(std::string_view key, std::int64_t value) {
  char digits[24];
  appendRaw(key,
            std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr));
}

void LogEvent::appendUint(std::string_view key, std::uint64_t value) {
  char digits[24];
  appendRaw(key,
            std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr));
}

void LogEvent::complete(std::string_view message) {
  for (std::size_t i = 0; i < step_count_; ++i) steps_[i](*this, level_, message);
  LineBuffer& line = *line_;
  if (!message.empty()) {
    appendKnownKey(line, R"(,"message":)");
    appendJsonString(line, message);
  }
  line.append("}\n");
  const WriteResult result = sink_.writeLine(level_, line.view());
  release();
  if (result.error) reportWriteFailure(result.error);
  if (steps_dropped_) reportDroppedSteps();
}

void LogEvent::appendKnownMember(std::string_view comma_member) {
  appendKnownKey(*line_, comma_member);
}

void LogEvent::release() { releaseLine(std::exchange(line_, nullptr)); }

EventLogger EventLogger::withTimestamp() const { return withStep(&timestampStep); }

LogEvent EventLogger::startEvent(LogLevel level) const {
  LogEvent event;
  event.line_ = acquireLine();
  event.sink_ = sink_;
  event.level_ = level;
  event.step_count_ = step_count_;
  event.steps_dropped_ = steps_dropped_;
  event.steps_ = steps_;
  event.line_->append(lineOpening(level));
  return event;
}

EventLogger& defaultLogger() { return default_logger; }

namespace internal {

std::string& printScratch() { return ThreadScratch<std::string>::get(); }

void appendPrintValue(std::string& out, std::string_view value) { out.append(value); }

void appendPrintValue(std::string& out, bool value) { out += value ? "true" : "false"; }

template <typename Number>
void appendNumber(std::string& out, Number value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void appendPrintValue(std::string& out, long long value) { appendNumber(out, value); }
void appendPrintValue(std::string& out, unsigned long long value) { appendNumber(out, value); }

}  // namespace internal
}  // namespace hello::logging
