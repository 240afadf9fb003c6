// Keys that must not compile, one per value of HELLO_BAD_KEY (0 builds the good keys alone, to show
// that the failures are the keys' own); tests/bad_key_test.cmake compiles each and reads the
// compiler's message.
#include <string_view>

#include <hello/logging/event.h>

void logWith(const hello::logging::EventLogger& logger, std::string_view name) {
  auto event = logger.beginEvent(hello::logging::LogLevel::kInfo);
  event.addText("user", "ann")
      .addText("caf\xC3\xA9", "v")
      .addText(hello::logging::runtimeKey(name), "v");
#if HELLO_BAD_KEY == 1
  event.addText("a\"b", "v");  // A quotation mark.
#elif HELLO_BAD_KEY == 2
  event.addInt("line\n", 1);  // A control.
#elif HELLO_BAD_KEY == 3
  event.beginObject("\xFF");  // Not UTF-8.
#elif HELLO_BAD_KEY == 4
  event.addBool("\xED\xA0\x80", true);  // A surrogate.
#elif HELLO_BAD_KEY == 5
  static constexpr std::string_view kKey = "back\\slash";
  event.addText(kKey, "v");  // A constant text, checked as a literal is.
#endif
  event.finish("");
}
