// Any bytes through the console renderer: either the decode error and nothing written, or one
// write of a console line that ends in a line feed. Reads past the input, crashes and hangs are
// the sanitizers' and libFuzzer's to find.
#include <cstdint>
#include <string>
#include <string_view>

#include <hello/console/renderer.h>

#include "check.h"

namespace {

class CountingWriter final : public hello::logging::ByteSink {
 public:
  hello::logging::WriteResult write(std::string_view bytes) override {
    ++writes;
    last = bytes;
    return {bytes.size(), {}};
  }
  int writes = 0;
  std::string last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past the end.
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const bool color : {true, false}) {
    CountingWriter destination;
    hello::console::ConsoleRenderer renderer(&destination, color);
    const hello::logging::WriteResult result =
        renderer.writeLine(hello::logging::LogLevel::kInfo, input);
    if (result.error) {
      HELLO_FUZZ_CHECK(result.count == 0 && destination.writes == 0);
      HELLO_FUZZ_CHECK(result.error.message().starts_with("cannot decode event: "));
      continue;
    }
    HELLO_FUZZ_CHECK(result.count == size && destination.writes == 1);
    HELLO_FUZZ_CHECK(destination.last.ends_with('\n'));
  }
  return 0;
}
