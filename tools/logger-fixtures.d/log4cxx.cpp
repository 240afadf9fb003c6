// log4cxx with its JSONLayout, the location included: every level, an MDC value, and a
// caught exception's message.
#include <log4cxx/basicconfigurator.h>
#include <log4cxx/consoleappender.h>
#include <log4cxx/jsonlayout.h>
#include <log4cxx/logger.h>
#include <log4cxx/mdc.h>

#include <stdexcept>

int main() {
  auto layout = std::make_shared<log4cxx::JSONLayout>();
  layout->setLocationInfo(true);
  auto appender = std::make_shared<log4cxx::ConsoleAppender>(layout);
  // Attaches the appender to the root logger, from which "orders" inherits it.
  log4cxx::BasicConfigurator::configure(appender);
  auto logger = log4cxx::Logger::getLogger("orders");
  // Lets the TRACE and DEBUG lines below through as well.
  logger->setLevel(log4cxx::Level::getAll());
  LOG4CXX_TRACE(logger, "loading configuration");
  LOG4CXX_DEBUG(logger, "configuration read from /etc/app/config.json");
  LOG4CXX_INFO(logger, "server started on port " << 8080);
  // The value stays in this thread's context until requestId is destroyed at the end of main, so
  // the three lines above lack it and those from WARN on carry it.
  log4cxx::MDC requestId("request_id", "r-42");
  LOG4CXX_WARN(logger, "slow request: " << 1234.5 << " ms");
  try {
    throw std::runtime_error("order 42 lookup failed");
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(logger, "request failed: " << e.what());
  }
  LOG4CXX_FATAL(logger, "out of memory");
  return 0;
}
