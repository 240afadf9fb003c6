// hello/logging/fields.h: the typed adders that put members into a log line, shared by an event,
// a child logger's builder and their deferred counterparts, and the nested objects and arrays
// built with them.
//
//   event.addText("user", "ann").beginObject("http").addText("method", "GET").addInt("status", 200)
//        .endObject().beginArray("tags").addText("", "a").addText("", "b").endArray();
//
// gives "user":"ann","http":{"method":"GET","status":200},"tags":["a","b"]. Inside an array the
// key is not written. Whatever the calls, the line stays valid JSON: an object or array still
// open when the line is finished is closed then, an end without a begin does nothing, and a
// container nested deeper than kMaxNesting is written as the text "(nested too deep)" with
// everything inside it dropped, so a line never nests deeper than the console form reads.
//
// Keys are `Key`s: a string literal (or other constant text) converts to one, and is checked when
// the program is compiled, so that the adders copy it without looking at its bytes. A literal key
// that is not well-formed UTF-8 or holds a byte a JSON string must escape does not compile:
//
//   event.addText("size\n", "1");               // error: keyNeedsEscapingOrIsNotUtf8
//
// A key known only at run time goes through runtimeKey(), and is escaped as a text value is:
//
//   event.addText(hello::logging::runtimeKey(name), value);
#ifndef HELLO_LOGGING_FIELDS_H_
#define HELLO_LOGGING_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <system_error>

namespace hello::text::detail {
class LineBuffer;
}  // namespace hello::text::detail

namespace hello::logging {

// Nested objects and arrays one member may hold, its own level included.
inline constexpr int kMaxNesting = 32;

namespace internal {

// Declared and never defined as constexpr: a key checked at compile time calls it when the check
// fails, which makes the key's conversion no constant and the program ill-formed, with this name
// in the compiler's message.
void keyNeedsEscapingOrIsNotUtf8();

// Whether `text` is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF) without a byte that a JSON string escapes (the controls, 0x7F, `"` and `\`): the bytes
// a key may be copied with as they are.
constexpr bool isPlainJsonText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') return false;
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;   // The range of the second byte, which rules out overlong forms,
    unsigned char high = 0xBF;  // surrogates and code points above U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace internal

class Key;
constexpr Key runtimeKey(std::string_view name);
namespace detail {
template <typename T>
struct RecordedValue;  // How a deferred logger records a value (detail/deferred_record.h).
}  // namespace detail

// The key of a member. One made from a constant text is checked when the program is compiled
// (see isPlainJsonText) and then written as it is; one made at run time by runtimeKey() is
// escaped, any bytes, as a text value is. Refers to its text and does not own it; a key is passed
// by value, in two registers.
class Key {
 public:
  // A string literal, checked at compile time.
  template <std::size_t kSize>
  consteval Key(const char (&literal)[kSize])  // NOLINT(google-explicit-constructor)
      : data_(literal), size_(kSize - 1) {
    // A char array without the literal's final NUL, or one with a NUL inside, is no key text.
    if (literal[kSize - 1] != '\0' || !internal::isPlainJsonText({literal, kSize - 1})) {
      internal::keyNeedsEscapingOrIsNotUtf8();
    }
  }
  // A constant text (a constexpr std::string_view), checked at compile time.
  consteval Key(std::string_view name)  // NOLINT(google-explicit-constructor)
      : data_(name.data()), size_(name.size()) {
    if (!internal::isPlainJsonText(name)) internal::keyNeedsEscapingOrIsNotUtf8();
  }

  // The key's bytes, unescaped.
  [[nodiscard]] constexpr std::string_view name() const { return {data_, size_ & ~kRuntime}; }
  // True when the key was checked at compile time, so that it needs no escaping.
  [[nodiscard]] constexpr bool checked() const { return (size_ & kRuntime) == 0; }

 private:
  friend constexpr Key runtimeKey(std::string_view name);
  // A deferred logger records a key as its two words and replays it as the same key: a checked
  // one stays checked (its text is the caller's constant) and is copied without escaping.
  friend struct detail::RecordedValue<Key>;
  // The top bit of the size marks a key made at run time; no text is that long.
  static constexpr std::size_t kRuntime = ~(~std::size_t{0} >> 1);
  constexpr Key(const char* data, std::size_t size_word) : data_(data), size_(size_word) {}

  const char* data_;
  std::size_t size_;
};

// A key known only at run time: any bytes, escaped as a text value is when written. It refers to
// `name`, which must outlive the adder's call (not the event).
[[nodiscard]] constexpr Key runtimeKey(std::string_view name) {
  return {name.data(), name.size() | Key::kRuntime};
}

namespace internal {

// Where adders write, and the containers open there. `out` is null for an absent event, and
// while the members of a too-deep container are dropped.
// Only `out` and `suppressed` are set for an absent event, so that one costs two stores; the
// counts are set when an event begins (an absent event never reads them).
struct FieldState {
  text::detail::LineBuffer* out = nullptr;
  text::detail::LineBuffer* suppressed =
      nullptr;           // `out` while it is held back for a too-deep container.
  std::uint8_t depth;    // Containers open.
  std::uint8_t dropped;  // Too-deep containers open inside the last one kept.
  std::uint32_t arrays;  // Bit d-1 set: the container at depth d is an array.

  void begin(text::detail::LineBuffer* line) {
    out = line;
    suppressed = nullptr;
    depth = 0;
    dropped = 0;
    arrays = 0;
  }

  // The adders' sink (see FieldAdders): a member of `Kind` is encoded at once.
  [[nodiscard]] bool active() const { return out != nullptr; }
  template <typename Kind, typename... Values>
  void put(const Values&... values) {
    Kind::encode(*this, values...);
  }
};

void appendTextMember(FieldState& s, Key key, std::string_view value);
void appendRawMember(FieldState& s, Key key, std::string_view json);
void appendIntMember(FieldState& s, Key key, std::int64_t value);
void appendUintMember(FieldState& s, Key key, std::uint64_t value);
void appendFloatMember(FieldState& s, Key key, double value);
void appendErrorMember(FieldState& s, Key key, const std::error_code& error);
void beginContainer(FieldState& s, Key key, bool array);
void endContainer(FieldState& s, bool array);
void closeContainers(FieldState& s);

// The kinds of member the adders put, each with `encode`, its JSON form. A member's encoder does
// nothing on an absent event or inside a too-deep container (`out` null); a container's begin and
// end are always told, as they count the levels of a container being dropped. An event encodes a
// member at once; a deferred event records its kind and values raw (a new kind is listed in
// RecordedMembers, hello/logging/detail/deferred_record.h), and its logger's thread replays them
// through the same `encode`, so the two loggers write the same bytes.
struct TextMember {
  static void encode(FieldState& s, Key key, std::string_view value) {
    if (s.out != nullptr) appendTextMember(s, key, value);
  }
};
struct IntMember {
  static void encode(FieldState& s, Key key, std::int64_t value) {
    if (s.out != nullptr) appendIntMember(s, key, value);
  }
};
struct UintMember {
  static void encode(FieldState& s, Key key, std::uint64_t value) {
    if (s.out != nullptr) appendUintMember(s, key, value);
  }
};
struct FloatMember {
  static void encode(FieldState& s, Key key, double value) {
    if (s.out != nullptr) appendFloatMember(s, key, value);
  }
};
struct BoolMember {
  static void encode(FieldState& s, Key key, bool value) {
    if (s.out != nullptr) appendRawMember(s, key, value ? "true" : "false");
  }
};
struct RawMember {
  static void encode(FieldState& s, Key key, std::string_view json) {
    if (s.out != nullptr) appendRawMember(s, key, json);
  }
};
struct ErrorMember {
  static void encode(FieldState& s, Key key, const std::error_code& error) {
    if (s.out != nullptr) appendErrorMember(s, key, error);
  }
};
struct ObjectBegin {
  static void encode(FieldState& s, Key key) { beginContainer(s, key, false); }
};
struct ObjectEnd {
  static void encode(FieldState& s) { endContainer(s, false); }
};
struct ArrayBegin {
  static void encode(FieldState& s, Key key) { beginContainer(s, key, true); }
};
struct ArrayEnd {
  static void encode(FieldState& s) { endContainer(s, true); }
};

}  // namespace internal

// The adders, written once for an event, a child's builder and a deferred event. `Derived` gives
// them its sink through fieldSink(): an internal::FieldState, which encodes each member at once,
// or a deferred event's record, which records it. A sink has put<Kind>(values...) and active(),
// false when it takes no members (an absent event).
template <typename Derived>
class FieldAdders {
 public:
  // "key":"value". Keys are not checked for repeats: a field named "level" gives a line with two
  // level members. Any bytes are fine in a text (and in a run-time key): it is written as a JSON
  // string, with `"` and `\` escaped, \b \t \n \f \r for those controls, \u00XX for the other
  // controls and 0x7F, well-formed UTF-8 as it is, and \ufffd for each byte that does not begin a
  // well-formed sequence.
  Derived& addText(Key key, std::string_view value) {
    return put<internal::TextMember>(key, value);
  }

  // "key" with a JSON number: a signed or unsigned 64-bit integer in decimal.
  Derived& addInt(Key key, std::int64_t value) { return put<internal::IntMember>(key, value); }
  Derived& addUint(Key key, std::uint64_t value) { return put<internal::UintMember>(key, value); }

  // "key" with the shortest decimal text that reads back as `value` (1.5, 1e+100, -0). NaN and
  // the infinities, which JSON numbers cannot hold, become the strings "NaN", "+Inf" and "-Inf".
  Derived& addFloat(Key key, double value) { return put<internal::FloatMember>(key, value); }

  // "key" with true or false.
  Derived& addBool(Key key, bool value) { return put<internal::BoolMember>(key, value); }

  // "key" with `json` as it is. `json` must already be one whole JSON value: this is the one call
  // through which a caller can make a malformed line, and nothing checks it.
  Derived& addRawJson(Key key, std::string_view json) {
    return put<internal::RawMember>(key, json);
  }

  // The error's message text as the member `key` ("error" unless named), which the console form
  // shows first, in red. For the system and generic categories the text is made in a buffer on
  // the stack, without allocating; any other category's message() makes a std::string, which may
  // allocate. A deferred event records the category and the value; the text is made on its
  // logger's thread.
  Derived& addError(const std::error_code& error, Key key = "error") {
    return put<internal::ErrorMember>(key, error);
  }
  // The exception's what() text; nothing is allocated.
  Derived& addError(const std::exception& error, Key key = "error") {
    if (sink().active()) put<internal::TextMember>(key, std::string_view(error.what()));
    return derived();
  }

  // A nested object or array as the member `key`; the adders that follow fill it until the end.
  Derived& beginObject(Key key) { return put<internal::ObjectBegin>(key); }
  Derived& endObject() { return put<internal::ObjectEnd>(); }
  Derived& beginArray(Key key) { return put<internal::ArrayBegin>(key); }
  Derived& endArray() { return put<internal::ArrayEnd>(); }

 protected:
  FieldAdders() = default;

 private:
  Derived& derived() { return static_cast<Derived&>(*this); }
  auto& sink() { return derived().fieldSink(); }
  template <typename Kind, typename... Values>
  Derived& put(const Values&... values) {
    sink().template put<Kind>(values...);
    return derived();
  }
};

}  // namespace hello::logging

#endif  // HELLO_LOGGING_FIELDS_H_
