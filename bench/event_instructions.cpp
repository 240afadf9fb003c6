// Logs COUNT events of one kind to a discarding writer, for counting instructions per event with
// callgrind: bench/run runs it with two counts and divides the difference.
//   event_instructions [deferred-]greeting|identity|caller|child COUNT
// greeting: printDebug of one text; identity: four 10-byte text fields with the time in seconds;
// caller: the same four fields with the caller and the time in milliseconds; child: an event of a
// child logger with two bound members ("request" and "worker") and one int field. The deferred-
// kinds log the same through a DeferredLogger (greeting as an event with that message), whose ring
// is large enough never to make the caller wait; run under callgrind with --separate-threads=yes
// and read the main thread's count, which is the caller's part.
#include <cstdlib>
#include <string_view>

#include <hello/logging/deferred_logger.h>
#include <hello/logging/event.h>

namespace {

class NullWriter final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult write(std::string_view bytes) override { return {bytes.size(), {}}; }
};

template <typename Child>
void logChild(const Child& child, long count) {
  for (long i = 0; i < count; ++i) {
    child.beginEvent(hello::logging::LogLevel::kDebug).addInt("status", 200).finish("served");
  }
}

template <typename Logger>
void logIdentity(const Logger& logger) {
  logger.beginEvent(hello::logging::LogLevel::kDebug)
      .addText("version", "1.2.3-abcd")
      .addText("buildarch", "x86_64-gnu")
      .addText("buildtime", "2019-10-21")
      .addText("builduser", "ann-marie1")
      .finish("");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view kind = argv[1];
  const long count = std::atol(argv[2]);
  NullWriter sink;
  const auto logger = hello::logging::EventLogger(&sink).withTimestamp();
  const auto with_caller = hello::logging::EventLogger(&sink).withCaller().withTimestamp(
      {hello::logging::TimePrecision::kMillis, hello::logging::TimeZone::kLocal});
  if (kind.starts_with("deferred-")) {
    const hello::logging::DeferredLoggerOptions options{.ring_bytes = std::size_t{64} << 20};
    const hello::logging::DeferredLogger deferred(logger, options);
    const hello::logging::DeferredLogger deferred_caller(with_caller, options);
    if (kind == "deferred-greeting") {
      for (long i = 0; i < count; ++i) {
        deferred.beginEvent(hello::logging::LogLevel::kDebug).finish("hello world");
      }
    } else if (kind == "deferred-child") {
      logChild(deferred.child().addText("request", "r-12345678").addInt("worker", 2).build(),
               count);
    } else if (kind == "deferred-caller") {
      for (long i = 0; i < count; ++i) logIdentity(deferred_caller);
    } else {
      for (long i = 0; i < count; ++i) logIdentity(deferred);
    }
    return 0;
  }
  // The kind is told once, outside the loops, so that its comparison is not counted per event.
  if (kind == "greeting") {
    for (long i = 0; i < count; ++i) logger.printDebug("hello world");
  } else if (kind == "child") {
    logChild(logger.child().addText("request", "r-12345678").addInt("worker", 2).build(), count);
  } else if (kind == "caller") {
    for (long i = 0; i < count; ++i) logIdentity(with_caller);
  } else {
    for (long i = 0; i < count; ++i) logIdentity(logger);
  }
  return 0;
}
