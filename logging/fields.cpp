#include <string.h>

#include <charconv>

#include <hello/logging/fields.h>
#include <hello/text/json_string.h>
#include <hello/text/line_buffer.h>
#include <hello/text/scan.h>

namespace hello::logging::internal {

using text::internal::appendJsonString;
using text::internal::LineBuffer;
namespace {

bool inArray(const FieldState& s) { return s.depth > 0 && ((s.arrays >> (s.depth - 1)) & 1U) != 0; }

// The comma and key of a member: no comma first in a container, no key inside an array.
void appendKey(FieldState& s, std::string_view key) {
  LineBuffer& out = *s.out;
  const char last = out.view().back();
  if (last != '{' && last != '[') out.push_back(',');
  if (inArray(s)) return;
  appendJsonString(out, key);
  out.push_back(':');
}

// The message of a system or generic error, into `buffer`. The GNU and the POSIX strerror_r
// differ in their result; each overload takes one.
[[maybe_unused]] const char* errorText(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* errorText(const char* result, const char* /*buffer*/) {
  return result;
}

}  // namespace

[[gnu::hot]] void appendTextMember(FieldState& s, std::string_view key, std::string_view value) {
  // The usual case, a key and a value that need no escaping outside an array, in one piece:
  // `,"key":"value"` with one check of the room.
  if (!inArray(s) && !text::internal::hasSpecialByte(key) &&
      !text::internal::hasSpecialByte(value)) {
    LineBuffer& out = *s.out;
    const char last = out.view().back();
    char* p = out.ensure(key.size() + value.size() + 6);
    if (last != '{' && last != '[') *p++ = ',';
    *p++ = '"';
    LineBuffer::copyBytes(p, key.data(), key.size());
    p += key.size();
    *p++ = '"';
    *p++ = ':';
    *p++ = '"';
    LineBuffer::copyBytes(p, value.data(), value.size());
    p += value.size();
    *p++ = '"';
    out.commit(p);
    return;
  }
  appendKey(s, key);
  appendJsonString(*s.out, value);
}

void appendRawMember(FieldState& s, std::string_view key, std::string_view json) {
  appendKey(s, key);
  s.out->append(json);
}

[[gnu::hot]] void appendIntMember(FieldState& s, std::string_view key, std::int64_t value) {
  char digits[24];
  appendRawMember(
      s, key, std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr));
}

[[gnu::hot]] void appendUintMember(FieldState& s, std::string_view key, std::uint64_t value) {
  char digits[24];
  appendRawMember(
      s, key, std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr));
}

void appendErrorMember(FieldState& s, std::string_view key, const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    char buffer[256];
    appendTextMember(s, key, errorText(strerror_r(error.value(), buffer, sizeof buffer), buffer));
    return;
  }
  appendTextMember(s, key, error.message());
}

void beginContainer(FieldState& s, std::string_view key, bool array) {
  if (s.out == nullptr) {
    if (s.suppressed != nullptr) ++s.dropped;  // Inside a dropped container.
    return;
  }
  if (s.depth + 1 >= kMaxNesting) {
    appendTextMember(s, key, "(nested too deep)");
    s.suppressed = s.out;
    s.out = nullptr;
    s.dropped = 1;
    return;
  }
  appendKey(s, key);
  s.out->push_back(array ? '[' : '{');
  if (array) {
    s.arrays |= 1U << s.depth;
  } else {
    s.arrays &= ~(1U << s.depth);
  }
  ++s.depth;
}

void endContainer(FieldState& s, bool /*array*/) {
  if (s.out == nullptr) {
    if (s.suppressed != nullptr && --s.dropped == 0) {
      s.out = s.suppressed;
      s.suppressed = nullptr;
    }
    return;
  }
  if (s.depth == 0) return;  // Nothing open: nothing to end.
  s.out->push_back(inArray(s) ? ']' : '}');
  --s.depth;
}

void closeContainers(FieldState& s) {
  if (s.suppressed != nullptr) {
    s.out = s.suppressed;
    s.suppressed = nullptr;
    s.dropped = 0;
  }
  while (s.depth > 0) endContainer(s, false);
}

}  // namespace hello::logging::internal
