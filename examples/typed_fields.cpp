// Logs one event with typed fields: JSON on standard error, or the console form at a terminal.
#include "logging/console.h"
#include "logging/event.h"

int main() {
  logging::selectOutput();
  logging::defaultLogger()
      .beginEvent(logging::LogLevel::kInfo)
      .addText("user", "ann")
      .addInt("attempt", 3)
      .addUint("bytes", 1048576)
      .addFloat("latency_ms", 12.5)
      .addBool("cached", false)
      .finish("request served");
  logging::setLevelThreshold(logging::LogLevel::kWarn);
  logging::defaultLogger().printDebug("not shown: below the threshold");
}
