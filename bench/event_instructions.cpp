// Logs COUNT events of one kind to a discarding writer, for counting instructions per event with
// callgrind: bench/run runs it with two counts and divides the difference.
//   event_instructions greeting|identity|caller COUNT
// greeting: printDebug of one text; identity: four 10-byte text fields with the time in seconds;
// caller: the same four fields with the caller and the time in milliseconds.
#include <cstdlib>
#include <string_view>

#include <hello/logging/event.h>

namespace {

class NullWriter final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult write(std::string_view bytes) override { return {bytes.size(), {}}; }
};

void logIdentity(const hello::logging::EventLogger& logger) {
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
  // The kind is told once, outside the loops, so that its comparison is not counted per event.
  if (kind == "greeting") {
    for (long i = 0; i < count; ++i) logger.printDebug("hello world");
  } else if (kind == "caller") {
    for (long i = 0; i < count; ++i) logIdentity(with_caller);
  } else {
    for (long i = 0; i < count; ++i) logIdentity(logger);
  }
  return 0;
}
