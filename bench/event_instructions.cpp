// Logs COUNT events of one kind to a discarding writer, for counting instructions per event with
// callgrind: bench/run runs it with two counts and divides the difference.
//   event_instructions greeting|identity COUNT
#include <cstdlib>
#include <string_view>

#include <hello/logging/event.h>

namespace {

class NullWriter final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult write(std::string_view bytes) override { return {bytes.size(), {}}; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view kind = argv[1];
  const long count = std::atol(argv[2]);
  NullWriter sink;
  const auto logger = hello::logging::EventLogger(&sink).withTimestamp();
  for (long i = 0; i < count; ++i) {
    if (kind == "greeting") {
      logger.printDebug("hello world");
    } else {
      logger.beginEvent(hello::logging::LogLevel::kDebug)
          .addText("version", "1.2.3-abcd")
          .addText("buildarch", "x86_64-gnu")
          .addText("buildtime", "2019-10-21")
          .addText("builduser", "ann-marie1")
          .finish("");
    }
  }
  return 0;
}
