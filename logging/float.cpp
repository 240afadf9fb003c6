// Floating-point fields, in a file of their own: the shortest round-trip formatting brings in a
// part of the C++ runtime (and the maths library) that a program logging no floats need not load.
#include <charconv>
#include <cmath>

#include <hello/logging/event.h>

namespace hello::logging {

void internal::appendFloatMember(FieldState& s, Key key, double value) {
  if (std::isnan(value)) return appendRawMember(s, key, R"("NaN")");
  if (std::isinf(value)) return appendRawMember(s, key, value > 0 ? R"("+Inf")" : R"("-Inf")");
  char digits[32];  // The shortest round-trip form never needs more than 24.
  appendRawMember(
      s, key, std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr));
}

void internal::appendPrintValue(std::string& out, double value) {
  char digits[32];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace hello::logging
