// hello/logging/fields.h: the typed adders that put members into a log line, shared by an event
// and by a child logger's bound members, and the nested objects and arrays built with them.
//
//   event.addText("user", "ann").beginObject("http").addText("method", "GET").addInt("status", 200)
//        .endObject().beginArray("tags").addText("", "a").addText("", "b").endArray();
//
// gives "user":"ann","http":{"method":"GET","status":200},"tags":["a","b"]. Inside an array the
// key is not written. Whatever the calls, the line stays valid JSON: an object or array still
// open when the line is finished is closed then, an end without a begin does nothing, and a
// container nested deeper than kMaxNesting is written as the text "(nested too deep)" with
// everything inside it dropped, so a line never nests deeper than the console form reads.
#ifndef HELLO_LOGGING_FIELDS_H_
#define HELLO_LOGGING_FIELDS_H_

#include <cstdint>
#include <exception>
#include <string_view>
#include <system_error>

namespace hello::text::internal {
class LineBuffer;
}  // namespace hello::text::internal

namespace hello::logging {

// Nested objects and arrays one member may hold, its own level included.
inline constexpr int kMaxNesting = 32;

namespace internal {

// Where adders write, and the containers open there. `out` is null for an absent event, and
// while the members of a too-deep container are dropped.
// Only `out` and `suppressed` are set for an absent event, so that one costs two stores; the
// counts are set when an event begins (an absent event never reads them).
struct FieldState {
  text::internal::LineBuffer* out = nullptr;
  text::internal::LineBuffer* suppressed =
      nullptr;           // `out` while it is held back for a too-deep container.
  std::uint8_t depth;    // Containers open.
  std::uint8_t dropped;  // Too-deep containers open inside the last one kept.
  std::uint32_t arrays;  // Bit d-1 set: the container at depth d is an array.

  void begin(text::internal::LineBuffer* line) {
    out = line;
    suppressed = nullptr;
    depth = 0;
    dropped = 0;
    arrays = 0;
  }
};

void appendTextMember(FieldState& s, std::string_view key, std::string_view value);
void appendRawMember(FieldState& s, std::string_view key, std::string_view json);
void appendIntMember(FieldState& s, std::string_view key, std::int64_t value);
void appendUintMember(FieldState& s, std::string_view key, std::uint64_t value);
void appendFloatMember(FieldState& s, std::string_view key, double value);
void appendErrorMember(FieldState& s, std::string_view key, const std::error_code& error);
void beginContainer(FieldState& s, std::string_view key, bool array);
void endContainer(FieldState& s, bool array);
void closeContainers(FieldState& s);

}  // namespace internal

// The adders; `Derived` gives them its state through fieldState().
template <typename Derived>
class FieldAdders {
 public:
  // "key":"value". Keys are not checked for repeats: a field named "level" gives a line with two
  // level members. Any bytes are fine: keys and texts are written as JSON strings, with `"` and
  // `\` escaped, \b \t \n \f \r for those controls, \u00XX for the other controls and 0x7F,
  // well-formed UTF-8 as it is, and \ufffd for each byte that does not begin a well-formed
  // sequence.
  Derived& addText(std::string_view key, std::string_view value) {
    if (auto& s = state(); s.out != nullptr) internal::appendTextMember(s, key, value);
    return derived();
  }

  // "key" with a JSON number: a signed or unsigned 64-bit integer in decimal.
  Derived& addInt(std::string_view key, std::int64_t value) {
    if (auto& s = state(); s.out != nullptr) internal::appendIntMember(s, key, value);
    return derived();
  }
  Derived& addUint(std::string_view key, std::uint64_t value) {
    if (auto& s = state(); s.out != nullptr) internal::appendUintMember(s, key, value);
    return derived();
  }

  // "key" with the shortest decimal text that reads back as `value` (1.5, 1e+100, -0). NaN and
  // the infinities, which JSON numbers cannot hold, become the strings "NaN", "+Inf" and "-Inf".
  Derived& addFloat(std::string_view key, double value) {
    if (auto& s = state(); s.out != nullptr) internal::appendFloatMember(s, key, value);
    return derived();
  }

  // "key" with true or false.
  Derived& addBool(std::string_view key, bool value) {
    if (auto& s = state(); s.out != nullptr) {
      internal::appendRawMember(s, key, value ? "true" : "false");
    }
    return derived();
  }

  // "key" with `json` as it is. `json` must already be one whole JSON value: this is the one call
  // through which a caller can make a malformed line, and nothing checks it.
  Derived& addRawJson(std::string_view key, std::string_view json) {
    if (auto& s = state(); s.out != nullptr) internal::appendRawMember(s, key, json);
    return derived();
  }

  // The error's message text as the member `key` ("error" unless named), which the console form
  // shows first, in red. For the system and generic categories the text is made in a buffer on
  // the stack, without allocating; any other category's message() makes a std::string, which may
  // allocate.
  Derived& addError(const std::error_code& error, std::string_view key = "error") {
    if (auto& s = state(); s.out != nullptr) internal::appendErrorMember(s, key, error);
    return derived();
  }
  // The exception's what() text; nothing is allocated.
  Derived& addError(const std::exception& error, std::string_view key = "error") {
    if (auto& s = state(); s.out != nullptr) internal::appendTextMember(s, key, error.what());
    return derived();
  }

  // A nested object or array as the member `key`; the adders that follow fill it until the end.
  Derived& beginObject(std::string_view key) {
    internal::beginContainer(state(), key, false);
    return derived();
  }
  Derived& endObject() {
    internal::endContainer(state(), false);
    return derived();
  }
  Derived& beginArray(std::string_view key) {
    internal::beginContainer(state(), key, true);
    return derived();
  }
  Derived& endArray() {
    internal::endContainer(state(), true);
    return derived();
  }

 protected:
  FieldAdders() = default;

 private:
  Derived& derived() { return static_cast<Derived&>(*this); }
  internal::FieldState& state() { return derived().fieldState(); }
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_FIELDS_H_
