// A service-shaped program: two worker threads handle a few requests, each with a child logger
// that carries the request's id. The workers only record their events: a deferred logger's
// thread encodes them as JSON lines with millisecond times and the caller, and writes them to a
// file that moves itself aside daily and before it passes a size (old files gzipped, seven kept),
// and as console lines to standard error when it is a terminal. Debug lines are sampled, one in
// ten; the count of those left out is a line of its own.
//   service [-log FILE] [-rotate-bytes N]   default service.jsonl, 64 MiB; ends after the requests
//   service -h                              the usage, exit status 2
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <hello/cmdline/options.h>
#include <hello/console/renderer.h>
#include <hello/logging/buffered_writer.h>
#include <hello/logging/deferred_logger.h>
#include <hello/logging/event.h>
#include <hello/logging/rotating_file_writer.h>
#include <hello/logging/sampler.h>
#include <hello/logging/tee.h>
#include <hello/logging/terminal.h>

namespace {

namespace logging = hello::logging;
using logging::LogLevel;

// Handles one request; every line of it carries the request's id and the worker's number.
void handle(const logging::DeferredLogger& logger, int worker, int request) {
  const logging::DeferredChild log = logger.child()
                                         .addText("request_id", "req-" + std::to_string(request))
                                         .addInt("worker", worker)
                                         .build();
  log.beginEvent(LogLevel::kInfo)
      .beginObject("http")
      .addText("method", request % 2 == 0 ? "GET" : "POST")
      .addText("path", "/items/" + std::to_string(request))
      .endObject()
      .finish("request received");
  for (int probe = 0; probe < 10; ++probe) {  // Kept one in ten, by the logger's sampler.
    log.beginEvent(LogLevel::kDebug).addInt("probe", probe).finish("cache probe");
  }
  if (request % 3 == 2) {
    log.beginEvent(LogLevel::kError)
        .addError(std::error_code(ENOENT, std::system_category()))
        .addInt("status", 404)
        .finish("item not found");
    return;
  }
  try {
    if (request == 4) throw std::runtime_error("payload too large");
    log.beginEvent(LogLevel::kInfo)
        .addInt("status", 200)
        .beginArray("tags")
        .addText("", "cached")
        .addText("", "fast")
        .endArray()
        .finish("request served");
  } catch (const std::exception& e) {
    log.beginEvent(LogLevel::kWarn).addError(e).addInt("status", 413).finish("request refused");
  }
}

}  // namespace

int main(int argc, char** argv) {
  hello::cmdline::CommandOptionSet options(argc > 0 ? argv[0] : "service");
  options.setUsageHeader(
      "Usage: service [OPTION...]\nHandles a few requests on two threads and logs them.");
  const std::string& log_path =
      options.defineTextOption("log", "service.jsonl", "the file JSON lines are appended to");
  const std::uint64_t& rotate_bytes = options.defineUintOption(
      "rotate-bytes", std::uint64_t{64} << 20, "the size the log file is moved aside before");
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Exits with status 2 after the usage for -h or a bad option; nothing is opened before.
  const auto rest = hello::cmdline::parseArguments(options, args);
  if (!rest.empty()) {  // The log file is an option, never a bare argument.
    std::fprintf(stderr, "unexpected argument: %.*s\n", static_cast<int>(rest[0].size()),
                 rest[0].data());
    hello::cmdline::printUsage(options);
    return hello::cmdline::kUsageExitStatus;
  }

  // Old files: FILE.1.gz (the newest) to FILE.7.gz.
  logging::RotatingFileWriter file(log_path, {.max_bytes = rotate_bytes,
                                              .period = logging::RotationPeriod::kDaily,
                                              .keep = 7,
                                              .compress = true});
  if (const std::error_code e = file.open()) {
    std::fprintf(stderr, "service: %s: %s\n", file.path().c_str(), e.message().c_str());
    return 1;
  }

  logging::BufferedWriter buffered(&file);  // Written out at warn and up, when full, and at exit.
  hello::console::ConsoleRenderer console(&logging::standardError(),
                                          {.color = true, .read_fractions = true});
  logging::TeeSink tee;
  tee.add(&buffered);
  if (logging::isTerminal(STDERR_FILENO)) tee.add(&console, LogLevel::kInfo);
  // Debug lines one in ten; info and up are all kept. What it leaves out is counted and reported.
  logging::Sampler sampler(&tee, {.one_in = 10, .sampled_below = LogLevel::kInfo});
  // The workers' events are encoded on the deferred logger's own thread, into the sinks above.
  const logging::DeferredLogger logger(
      logging::EventLogger(&tee).withSampler(&sampler).withCaller().withTimestamp(
          {logging::TimePrecision::kMillis}));

  logger.beginEvent(LogLevel::kInfo).addInt("workers", 2).finish("service started");
  std::vector<std::thread> workers;
  workers.reserve(2);
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&logger, w] {
      for (int r = w; r < 6; r += 2) handle(logger, w, r);
    });
  }
  for (std::thread& t : workers) t.join();
  logger.beginEvent(LogLevel::kInfo).addInt("requests", 6).finish("service stopped");
}
