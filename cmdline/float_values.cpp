// Floating-point values, in a file of their own: see cmdline/internal/typed.h.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <hello/cmdline/values.h>

namespace hello::cmdline {

ValueError parseFloat(std::string_view text, double& out) {
  std::string_view body = text;
  if (body.starts_with('+')) body.remove_prefix(1);
  if (body.empty() || body.starts_with('+') || (body.starts_with('-') && text.starts_with('+'))) {
    return ValueError::kParse;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (end != body.data() + body.size()) return ValueError::kParse;
  if (error == std::errc::result_out_of_range) {
    // Overflow or underflow: strtod tells which, and gives the nearest double for the latter.
    const std::string copy(body);
    value = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(value)) return ValueError::kRange;
  } else if (error != std::errc()) {
    return ValueError::kParse;
  }
  out = value;
  return ValueError::kNone;
}

std::string formatFloat(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char digits[32];
  return {digits, std::to_chars(digits, digits + sizeof digits, value).ptr};
}

}  // namespace hello::cmdline
