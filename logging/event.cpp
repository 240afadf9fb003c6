#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include <hello/logging/event.h>
#include <hello/logging/sampler.h>
#include <hello/text/detail/json_string.h>
#include <hello/text/detail/line_buffer.h>
#include <hello/text/detail/scan.h>
#include <hello/text/detail/thread_scratch.h>

#include "internal/clock.h"
#include "internal/report.h"

namespace hello::logging {

using text::detail::appendJsonString;
using text::detail::LineBuffer;

// The timestamp step's way to the event's line.
struct internal::EventAccess {
  static LineBuffer* line(LogEvent& event) { return event.line_; }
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

[[gnu::hot]] LineBuffer* acquireLine() {
  ThreadLine& buffer = text::detail::ThreadScratch<ThreadLine>::get();
  if (buffer.busy) return new LineBuffer();  // NOLINT(cppcoreguidelines-owning-memory)
  buffer.busy = true;
  buffer.text.clear();
  buffer.text.ensure(kInitialLineCapacity);
  return &buffer.text;
}

[[gnu::hot]] void releaseLine(LineBuffer* line) {
  ThreadLine& buffer = text::detail::ThreadScratch<ThreadLine>::get();
  if (line == &buffer.text) {
    buffer.busy = false;
    if (buffer.text.capacity() > kKeptLineCapacity) buffer.text.reset();
  } else {
    delete line;  // NOLINT(cppcoreguidelines-owning-memory)
  }
}

// Appends a member whose key needs no escaping, given as `,"key":` (the comma dropped when the
// member is the first).
[[gnu::hot]] void appendKnownKey(LineBuffer& line, std::string_view comma_key) {
  line.append(line.size() > 1 ? comma_key : comma_key.substr(1));
}

// The opening of each level's line, with its level member (`{"level":"info"`), made once from the
// table of level names.
struct Opening {
  char text[24] = {};
  std::size_t length = 0;
};
constexpr auto kOpenings = [] {
  std::array<Opening, static_cast<std::size_t>(LogLevel::kPanic) + 1> openings{};
  for (std::size_t i = 0; i < openings.size(); ++i) {
    Opening& o = openings[i];
    for (const std::string_view piece :
         {std::string_view(R"({"level":")"), levelName(static_cast<LogLevel>(i)),
          std::string_view("\"")}) {
      for (const char c : piece) o.text[o.length++] = c;
    }
  }
  return openings;
}();

std::string_view lineOpening(LogLevel level) {
  const auto index = static_cast<std::size_t>(level);
  return index < kOpenings.size() ? std::string_view(kOpenings[index].text, kOpenings[index].length)
                                  : "{";
}

// One timestamp step for each precision and zone: a step is a plain function.
template <TimePrecision kPrecision, TimeZone kZone>
[[gnu::hot]] void timestampStep(LogEvent& event, LogLevel /*level*/, std::string_view /*message*/) {
  // The clock first: across its call only `event` is kept, and what follows needs no saved
  // registers.
  const text::Instant now = internal::wallClock();
  if (LineBuffer* line = internal::EventAccess::line(event); line != nullptr) {
    internal::appendTimeMember<kPrecision, kZone>(*line, now);
  }
}

template <TimeZone kZone>
PreMessageStep timestampStepFor(TimePrecision precision) {
  switch (precision) {
    case TimePrecision::kSeconds: return &timestampStep<TimePrecision::kSeconds, kZone>;
    case TimePrecision::kMillis: return &timestampStep<TimePrecision::kMillis, kZone>;
    case TimePrecision::kMicros: return &timestampStep<TimePrecision::kMicros, kZone>;
    case TimePrecision::kNanos: return &timestampStep<TimePrecision::kNanos, kZone>;
  }
  return &timestampStep<TimePrecision::kSeconds, kZone>;
}

void reportDroppedSteps() {
  static_cast<void>(
      standardError().write("logging: pre-message step dropped: a logger holds at most 4\n"));
}

// Appends `,"caller":"file:line"`.
void appendCaller(LineBuffer& line, const char* file, int number) {
  appendKnownKey(line, R"(,"caller":)");
  appendJsonString(line, file);
  line.truncate(line.size() - 1);  // The closing quote; the line number goes before it.
  char digits[32];                 // Room for the widest copy the line buffer makes.
  digits[0] = ':';
  char* end = std::to_chars(digits + 1, digits + sizeof digits - 1, number).ptr;
  *end++ = '"';
  line.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// The caller members of the call sites this thread logged from last, `,"caller":"file:line"`
// each, in slots chosen by the file's address and the line. A file named by a SourceFile is text
// that never changes, so its address and the line tell the member. A member too long for a slot
// is encoded on every event instead; two call sites that share a slot take it in turn.
struct CallerSlot {
  const char* file = nullptr;
  int line = 0;
  std::uint32_t size = 0;
  char member[240] = {};
};
// A cached member this long or shorter is copied with one copy of this size.
constexpr std::uint32_t kCallerCopySize = 64;
static_assert(kCallerCopySize <= sizeof CallerSlot::member);
struct CallerCache {
  static constexpr int kSlotBits = 5;
  CallerSlot slots[std::size_t{1} << kSlotBits];
};

[[gnu::hot]] void appendCachedCaller(LineBuffer& line, const char* file, int number) {
  const std::size_t start = line.size();
  if (start <= 1) {  // The first member (an event without a level): without its comma.
    appendCaller(line, file, number);
    return;
  }
  const auto mixed =
      (reinterpret_cast<std::uintptr_t>(file) ^ static_cast<std::uintptr_t>(number)) *
      std::uintptr_t{0x9E3779B97F4A7C15};
  CallerSlot& slot = text::detail::ThreadScratch<CallerCache>::get()
                         .slots[mixed >> (8 * sizeof mixed - CallerCache::kSlotBits)];
  if (slot.file == file && slot.line == number) [[likely]] {
    // The usual member, a path of a few dozen bytes, as one copy of fixed size: a few moves.
    if (slot.size <= kCallerCopySize) [[likely]] {
      char* const out = line.ensure(kCallerCopySize);
      std::memcpy(out, slot.member, kCallerCopySize);
      line.commit(out + slot.size);
    } else {
      line.append(std::string_view(slot.member, slot.size));
    }
    return;
  }
  appendCaller(line, file, number);
  const std::string_view member = line.view().substr(start);
  if (member.size() > sizeof slot.member) return;
  member.copy(slot.member, member.size());
  slot.size = static_cast<std::uint32_t>(member.size());
  slot.file = file;
  slot.line = number;
}

constinit EventLogger default_logger =
    EventLogger(&standardError())
        .withStep(&timestampStep<TimePrecision::kSeconds, TimeZone::kLocal>);

}  // namespace

LogEvent::LogEvent(LogEvent&& other) noexcept { *this = std::move(other); }

LogEvent& LogEvent::operator=(LogEvent&& other) noexcept {
  if (this == &other) return *this;
  if (line_ != nullptr) release();
  line_ = std::exchange(other.line_, nullptr);
  if (line_ == nullptr) return *this;  // An absent event has nothing more to carry.
  fields_ = other.fields_;
  other.fields_.out = nullptr;
  other.fields_.suppressed = nullptr;
  sink_ = other.sink_;
  caller_file_ = other.caller_file_;
  caller_line_ = other.caller_line_;
  caller_static_ = other.caller_static_;
  level_ = other.level_;
  step_count_ = other.step_count_;
  steps_dropped_ = other.steps_dropped_;
  steps_ = other.steps_;
  return *this;
}

[[gnu::hot]] void LogEvent::complete(std::string_view message) {
  if (fields_.depth != 0 || fields_.suppressed != nullptr) internal::closeContainers(fields_);
  LineBuffer& line = *line_;
  if (caller_file_ != nullptr) {
    if (caller_static_) {
      appendCachedCaller(line, caller_file_, caller_line_);
    } else {
      appendCaller(line, caller_file_, caller_line_);
    }
  }
  for (std::size_t i = 0; i < step_count_; ++i) steps_[i](*this, level_, message);
  if (message.empty()) {
    line.append("}\n");
  } else if (!text::detail::hasSpecialByte(
                 message)) {  // The usual message, and the rest of the line, at once.
    constexpr std::string_view kKey = R"(,"message":")";
    char* p = line.ensure(kKey.size() + message.size() + 3);
    LineBuffer::copyBytes(p, kKey.data() + (line.size() > 1 ? 0 : 1), kKey.size());
    p += line.size() > 1 ? kKey.size() : kKey.size() - 1;
    LineBuffer::copyBytes(p, message.data(), message.size());
    p += message.size();
    *p++ = '"';
    *p++ = '}';
    *p++ = '\n';
    line.commit(p);
  } else {
    appendKnownKey(line, R"(,"message":)");
    appendJsonString(line, message);
    line.append("}\n");
  }
  const WriteResult result =
      sink_ != nullptr ? sink_->writeLine(level_, line.view()) : WriteResult{line.size(), {}};
  release();
  if (result.error) internal::reportWriteFailure(result.error);
  if (steps_dropped_) reportDroppedSteps();
}

[[gnu::hot]] void LogEvent::release() {
  fields_.out = nullptr;
  fields_.suppressed = nullptr;
  releaseLine(std::exchange(line_, nullptr));
}

EventLogger EventLogger::withTimestamp(TimeFormat format) const {
  return withStep(format.zone == TimeZone::kUtc
                      ? timestampStepFor<TimeZone::kUtc>(format.precision)
                      : timestampStepFor<TimeZone::kLocal>(format.precision));
}

[[gnu::hot]] LogEvent EventLogger::startEvent(LogLevel level, const char* file, int line,
                                              bool static_file) const {
  if (sampler_ != nullptr && !sampler_->admit(level)) return {};
  LogEvent event;
  event.line_ = acquireLine();
  event.fields_.begin(event.line_);
  event.sink_ = sink_;
  event.level_ = level;
  event.caller_file_ = caller_ ? file : nullptr;
  event.caller_line_ = line;
  event.caller_static_ = static_file;
  event.step_count_ = step_count_;
  event.steps_dropped_ = steps_dropped_;
  event.steps_ = steps_;
  event.line_->append(lineOpening(level));
  if (!bound_.empty()) appendKnownKey(*event.line_, bound_);
  return event;
}

EventLogger& defaultLogger() { return default_logger; }

ChildBuilder::ChildBuilder(const EventLogger& parent)
    : parent_(parent), bytes_(new LineBuffer()) {  // NOLINT(cppcoreguidelines-owning-memory)
  // A leading '{' stands for the line's opening, so the first member gets its comma like any
  // other; build() drops it.
  bytes_->push_back('{');
  bytes_->append(parent.bound_.empty() ? std::string_view() : parent.bound_.substr(1));
  state_.begin(bytes_);
}

ChildBuilder::~ChildBuilder() { delete bytes_; }  // NOLINT(cppcoreguidelines-owning-memory)

ChildLogger ChildBuilder::build() {
  internal::closeContainers(state_);
  std::string bytes;
  if (bytes_->size() > 1) {
    bytes = ",";
    bytes += bytes_->view().substr(1);
  }
  return {std::move(bytes), parent_};
}

namespace internal {

std::string& printScratch() { return text::detail::ThreadScratch<std::string>::get(); }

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
