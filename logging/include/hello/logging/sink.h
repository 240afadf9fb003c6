// hello/logging/sink.h: the base of a destination that stays sound to the end of the process and
// across fork(), so that a sink of your own is one function: its state's write.
//
//   // Counts the lines of each level; any number of threads may log through it.
//   struct LevelCounts final : hello::logging::SinkState {
//     hello::logging::WriteResult write(const hello::logging::LogBatch& batch) override {
//       for (const auto& record : batch.records) ++lines[static_cast<int>(record.level)];
//       return {batch.bytes.size(), {}};
//     }
//     std::uint64_t lines[8] = {};
//   };
//   hello::logging::SafeSink counts(std::make_unique<LevelCounts>());
//   auto logger = hello::logging::EventLogger(&counts);
//
// The sink owns its state, on the heap. Every write (writeLine, writeBatch, and for a
// SafeByteSink write) passes the exit gate: once the process has begun to end normally (exit, a
// return from main) only the thread ending it writes, and every line of another thread is out
// whole or not at all. It holds the sink's lock, so the state sees one write at a time. In a child
// made by fork() the lock works again whatever a thread of the parent was doing, and before the
// first write there the state puts itself in order (renewInChild). A sink in static storage, when
// it is destroyed at exit, retires its state (retire) and leaves it in place, so that static
// objects destroyed after it and later atexit handlers may still log through it; so does a sink
// destroyed in a child made by fork() after its state was made in the parent, whose threads may
// hold what the state holds. Anywhere else the state is destroyed with the sink.
//
// Lines arrive with their levels (LogRecord): a sink that routes by level (a syslog severity, a
// branch of a tee) reads the level there and never parses the line.
#ifndef HELLO_LOGGING_SINK_H_
#define HELLO_LOGGING_SINK_H_

#include <memory>
#include <string_view>
#include <utility>

#include <hello/logging/detail/lifecycle.h>
#include <hello/logging/level.h>
#include <hello/logging/writer.h>

namespace hello::logging {

namespace detail {
class SinkCore;
}  // namespace detail

// What a safe sink holds and does. A state of your own derives from it and writes write(); the
// other hooks have defaults that do nothing.
class SinkState {
 public:
  SinkState() = default;
  virtual ~SinkState() = default;
  SinkState(const SinkState&) = delete;
  SinkState& operator=(const SinkState&) = delete;

  // The sink's one write: `batch`, whole lines in order, to the destination. Called with the
  // sink's lock held and the exit gate passed. Returns the bytes taken (on success all of
  // `batch.bytes`) and the first error.
  virtual WriteResult write(const LogBatch& batch) = 0;

  // One line, as write() takes it; a state may take it more directly (a buffer copies it in).
  virtual WriteResult writeLine(const LogRecord& record) {
    return write({{&record, 1}, record.line});
  }

  // Writes out what the state holds back (with the lock held). By default nothing is held.
  virtual WriteResult flush() { return {}; }

  // In a child made by fork(), with the lock held, before the state's first use there: what a
  // thread of the parent may have left half done, or what the child must not share with the
  // parent (a buffer of the parent's lines, a socket), is put in order.
  virtual void renewInChild() {}

  // The sink is destroyed and the state stays (see above): whatever it holds back is written
  // out, and later lines are written as they come.
  virtual void retire() {}

 protected:
  // Runs `f()` with the sink's lock held (the state renewed first in a child made by fork()): for
  // what a state does besides a write, such as a sink's open() or a final flush at exit.
  template <typename F>
  decltype(auto) locked(F&& f) {
    const Lock lock(*this);
    return std::forward<F>(f)();
  }

 private:
  friend class detail::SinkCore;

  class Lock {
   public:
    [[gnu::always_inline]] explicit Lock(SinkState& state) : lock_(state.mutex_) {
      if (lock_.renewed()) [[unlikely]]
        state.renewInChild();
    }

   private:
    detail::ForkSafeLock lock_;
  };

  unsigned generation_ = detail::forkGeneration();  // The process the state was made in.
  detail::ForkSafeMutex mutex_{generation_};
};

// What a safe sink does around its state's write.
struct SafeSinkOptions {
  // Writes pass the exit gate. Off for a sink that hands its lines to another that passes it
  // (a buffer in front of a file): a line is then stopped once, where it is written.
  bool exit_gate = true;
  // Writes hold the sink's fork-safe lock. Off only for a state that locks itself, in a way
  // of its own that it keeps sound across fork() (a queue with a thread that waits on it).
  bool lock = true;
};

namespace detail {

// The part of a safe sink that SafeSink and SafeByteSink share: the state and what happens around
// its write. A member, so that the destructor that decides the state's fate is not a sink's (the
// sinks' own tables of calls stay whole to the end, for static objects that log after them).
class SinkCore {
 public:
  SinkCore(std::unique_ptr<SinkState> state, SafeSinkOptions options)
      : state_((watchForks(), state.release())), options_(options) {}
  ~SinkCore() {
    if (inStaticStorage(this) || state_->generation_ != forkGeneration()) {
      state_->retire();
      return;
    }
    delete state_;  // NOLINT(cppcoreguidelines-owning-memory): made by the unique_ptr given.
  }
  SinkCore(const SinkCore&) = delete;
  SinkCore& operator=(const SinkCore&) = delete;

  // A batch, or one line: through the gate, under the lock. Inline: a sink's every write. With
  // `State` the state's own (final) class, its call is direct.
  template <typename State = SinkState>
  [[gnu::always_inline]] WriteResult write(const LogBatch& batch) {
    if (options_.exit_gate) [[likely]] {
      const ExitGate gate;
      if (!gate.open()) return {batch.bytes.size(), {}};  // The process is ending: not at all.
      return underLock<State>(batch);
    }
    return underLock<State>(batch);
  }
  template <typename State = SinkState>
  [[gnu::always_inline]] WriteResult writeLine(const LogRecord& record) {
    if (options_.exit_gate) [[likely]] {
      const ExitGate gate;
      if (!gate.open()) return {record.line.size(), {}};
      return underLock<State>(record);
    }
    return underLock<State>(record);
  }
  WriteResult flush() {
    if (!options_.lock) return state_->flush();
    return state_->locked([this] { return state_->flush(); });
  }
  [[nodiscard]] SinkState& state() const { return *state_; }
  template <typename F>
  decltype(auto) locked(F&& f) {
    return state_->locked(std::forward<F>(f));
  }

 private:
  template <typename State>
  [[gnu::always_inline]] WriteResult underLock(const LogBatch& batch) {
    auto& state = static_cast<State&>(*state_);
    if (!options_.lock) return state.write(batch);
    const SinkState::Lock lock(*state_);
    return state.write(batch);
  }
  template <typename State>
  [[gnu::always_inline]] WriteResult underLock(const LogRecord& record) {
    auto& state = static_cast<State&>(*state_);
    if (!options_.lock) return state.writeLine(record);
    const SinkState::Lock lock(*state_);
    return state.writeLine(record);
  }

  SinkState* state_;  // Left in place by the destructor when the sink is static (see above).
  SafeSinkOptions options_;
};

}  // namespace detail

namespace detail {

// What SafeSink and SafeByteSink share, over the interface each gives (`Sink`: LogSink or
// ByteSink): the calls of every sink, through the core, and what a sink's own calls reach.
template <typename Sink>
class SafeSinkOf : public Sink {
 public:
  SafeSinkOf(std::unique_ptr<SinkState> state, SafeSinkOptions options)
      : core_(std::move(state), options) {}
  virtual ~SafeSinkOf() = default;
  SafeSinkOf(const SafeSinkOf&) = delete;
  SafeSinkOf& operator=(const SafeSinkOf&) = delete;

  WriteResult writeLine(LogLevel level, std::string_view line) override {
    return core_.writeLine({level, line});
  }
  WriteResult writeBatch(const LogBatch& batch) final { return core_.write(batch); }
  // Writes out what the state holds back.
  WriteResult flush() override { return core_.flush(); }

 protected:
  // For a sink on the hot path whose state's class is final: its writeLine may call this, which
  // calls the state's writeLine without an indirect call.
  template <typename State>
  WriteResult writeLineTo(LogLevel level, std::string_view line) {
    return core_.writeLine<State>({level, line});
  }
  // The state, for the sink's own calls: reach what the lock guards only inside locked().
  template <typename State>
  [[nodiscard]] State& state() const {
    return static_cast<State&>(core_.state());
  }
  template <typename F>
  decltype(auto) locked(F&& f) {
    return core_.locked(std::forward<F>(f));
  }

 private:
  SinkCore core_;
};

}  // namespace detail

// A sink with a state of its own (SinkState), as above. Derive from it to give the sink calls of
// its own (open(), a path()), reaching the state with state() and its lock with locked(); or use
// it as it is.
class SafeSink : public detail::SafeSinkOf<LogSink> {
 public:
  explicit SafeSink(std::unique_ptr<SinkState> state, SafeSinkOptions options = {})
      : SafeSinkOf(std::move(state), options) {}
};

// The same for a destination of bytes (a file, a descriptor), which also takes any bytes (write):
// several whole lines or text of another kind, passed to the state's writeLine as one record
// without a level.
class SafeByteSink : public detail::SafeSinkOf<ByteSink> {
 public:
  explicit SafeByteSink(std::unique_ptr<SinkState> state, SafeSinkOptions options = {})
      : SafeSinkOf(std::move(state), options) {}

  WriteResult write(std::string_view bytes) override {
    return writeLineTo<SinkState>(LogLevel::kNoLevel, bytes);
  }
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_SINK_H_
