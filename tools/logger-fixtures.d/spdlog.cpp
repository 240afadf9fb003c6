// spdlog with a JSON pattern as its users write one (the message placed in quotes unescaped, so
// a message holding a quote makes a line that is not JSON): every level, a cloned logger under
// another name.
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

int main() {
  auto logger = spdlog::stdout_logger_mt("orders");
  logger->set_pattern(
      R"({"time":"%Y-%m-%dT%H:%M:%S.%f%z","level":"%l","logger":"%n","pid":%P,"thread":%t,)"
      R"("source":"%s:%#","message":"%v"})");
  logger->set_level(spdlog::level::trace);
  SPDLOG_LOGGER_TRACE(logger, "loading configuration");
  SPDLOG_LOGGER_DEBUG(logger, "configuration read from {}", "/etc/app/config.json");
  SPDLOG_LOGGER_INFO(logger, "server started on port {}", 8080);
  auto request = logger->clone("orders.request");
  SPDLOG_LOGGER_WARN(request, "slow request: {} ms", 1234.5);
  SPDLOG_LOGGER_ERROR(request, "file \"{}\" not found", "/var/lib/app/orders.db");
  SPDLOG_LOGGER_CRITICAL(logger, "out of memory");
  return 0;
}
