/*
 * Words the library's own reports: a failed write goes straight to standard error, while a count
 * is only laid out for the caller to write.
 */
#include "internal/report.h"

#include <charconv>
#include <string>

#include <hello/logging/writer.h>

namespace hello::logging::internal {

void reportWriteFailure(const std::error_code& error) {
  std::string diagnostic = "logging: could not write event: ";
  diagnostic += error.message();
  diagnostic.push_back('\n');
  static_cast<void>(standardError().write(diagnostic));
}

CountLine::CountLine(std::string_view name, std::uint64_t count, std::int64_t unix_seconds,
                     std::string_view message) {
  char* p = bytes_.data();
  // No bounds check here: the line fits because both texts are cut to kMaxText. Neither is
  // escaped, so they must need no JSON escaping.
  const auto put = [&p](std::string_view text) { p += text.copy(p, text.size()); };
  put(R"({"level":"warn",")");
  put(name.substr(0, kMaxText));
  put(R"(":)");
  p = std::to_chars(p, p + 24, count).ptr;
  put(cachedTimeMember(unix_seconds));
  put(R"(,"message":")");
  put(message.substr(0, kMaxText));
  put("\"}\n");
  size_ = static_cast<std::size_t>(p - bytes_.data());
}

}  // namespace hello::logging::internal
