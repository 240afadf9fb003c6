// Logs one event with typed fields: JSON on standard error, or the console form at a terminal.
#include <hello/console/terminal.h>
#include <hello/logging/event.h>

int main() {
  hello::console::useConsoleAtTerminal();
  hello::logging::defaultLogger()
      .beginEvent(hello::logging::LogLevel::kInfo)
      .addText("user", "ann")
      .addInt("attempt", 3)
      .addUint("bytes", 1048576)
      .addFloat("latency_ms", 12.5)
      .addBool("cached", false)
      .finish("request served");
  hello::logging::setLevelThreshold(hello::logging::LogLevel::kWarn);
  hello::logging::defaultLogger().printDebug("not shown: below the threshold");
}
