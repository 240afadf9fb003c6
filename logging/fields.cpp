#include <string.h>

#include <charconv>

#include <hello/logging/fields.h>
#include <hello/text/detail/json_string.h>
#include <hello/text/detail/line_buffer.h>
#include <hello/text/detail/scan.h>

namespace hello::logging::internal {

using text::detail::appendJsonString;
using text::detail::LineBuffer;
namespace {

bool inArray(const FieldState& s) { return s.depth > 0 && ((s.arrays >> (s.depth - 1)) & 1U) != 0; }

// The comma and key of a member: no comma first in a container, no key inside an array. A key
// checked at compile time is copied as it is; one made at run time is escaped.
void appendKey(FieldState& s, Key key) {
  LineBuffer& out = *s.out;
  const char last = out.view().back();
  const bool comma = last != '{' && last != '[';
  if (inArray(s)) {
    if (comma) out.push_back(',');
    return;
  }
  if (!key.checked()) {
    if (comma) out.push_back(',');
    appendJsonString(out, key.name());
    out.push_back(':');
    return;
  }
  const std::string_view name = key.name();
  char* p = out.ensure(name.size() + 4);
  *p = ',';
  p += comma ? 1 : 0;
  *p++ = '"';
  LineBuffer::copyBytes(p, name.data(), name.size());
  p += name.size();
  *p++ = '"';
  *p++ = ':';
  out.commit(p);
}

// The message of a system or generic error, into `buffer`. The GNU and the POSIX strerror_r
// differ in their result; each overload takes one.
[[maybe_unused]] const char* errorText(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* errorText(const char* result, const char* /*buffer*/) {
  return result;
}

// A text member that takes escaping or goes in an array: kept out of line, so that the usual
// case above needs no registers saved.
[[gnu::noinline]] void appendTextMemberSlowly(FieldState& s, Key key, std::string_view value) {
  appendKey(s, key);
  appendJsonString(*s.out, value);
}

}  // namespace

[[gnu::hot]] void appendTextMember(FieldState& s, Key key, std::string_view value) {
  // The usual case, a key checked at compile time and a value that needs no escaping, outside an
  // array, in one piece: `,"key":"value"` with one check of the room.
  if (key.checked() && !inArray(s) && !text::detail::hasSpecialByte(value)) {
    const std::string_view name = key.name();
    LineBuffer& out = *s.out;
    const char last = out.view().back();
    char* p = out.ensure(name.size() + value.size() + 6);
    *p = ',';
    p += last != '{' && last != '[' ? 1 : 0;
    *p++ = '"';
    LineBuffer::copyBytes(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    *p++ = '"';
    LineBuffer::copyBytes(p, value.data(), value.size());
    p += value.size();
    *p++ = '"';
    out.commit(p);
    return;
  }
  appendTextMemberSlowly(s, key, value);
}

void appendRawMember(FieldState& s, Key key, std::string_view json) {
  appendKey(s, key);
  s.out->append(json);
}

[[gnu::hot]] void appendIntMember(FieldState& s, Key key, std::int64_t value) {
  char digits[24];
  appendRawMember(
      s, key, std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr));
}

[[gnu::hot]] void appendUintMember(FieldState& s, Key key, std::uint64_t value) {
  char digits[24];
  appendRawMember(
      s, key, std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr));
}

void appendErrorMember(FieldState& s, Key key, const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    char buffer[256];
    appendTextMember(s, key, errorText(strerror_r(error.value(), buffer, sizeof buffer), buffer));
    return;
  }
  appendTextMember(s, key, error.message());
}

void beginContainer(FieldState& s, Key key, bool array) {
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
