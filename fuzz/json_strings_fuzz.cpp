// Any bytes as a JSON string through the reader, held to a reading of strings written here a byte
// at a time, which is the definition: the reader judges each string in one pass, a vector at a
// time (the first one or two inline), and must come to what the definition says of it: its
// decoded text, whether it stays a piece of the input (no escape, no ill-formed UTF-8), whether
// it is plain (in the input and all printable ASCII, and so without a quote or a backslash, which
// the console form's quoting relies on), whether a name needs quotes (a space, a
// tab, '=' or '"' in its text), where the value ends, and the error when it is not a string.
// The first byte of the input says how the rest is read: bit 0 a name (the string is the name of
// a member, `{"<string>":0}`, with ":0}" right after the quote that closes it) or a value
// (`"<string>`, whatever follows the string left in place), bit 1 whether ill-formed bytes are
// kept, and bits 2 to 7 how many spaces stand before it (0 to 63: the string at every place of a
// vector, and the input ending at every place of one). The string is the rest of the input from
// each of its first 41 offsets, so that one input puts each of its bytes at many places of it.
#include <cstdint>
#include <string>
#include <string_view>

#include <hello/console/json_reader.h>
#include <hello/text/utf8.h>

#include "check.h"

namespace {

using hello::console::JsonDocument;
using hello::console::JsonError;
using hello::console::JsonKind;
using hello::console::JsonNode;

// A string as the definition reads it, from the byte after its opening quote.
struct Reading {
  JsonError error = JsonError::kNone;
  std::string text;
  std::size_t end = 0;  // Just after the closing quote.
  bool in_input = true;
  bool plain = true;
  bool needs_quotes = false;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at s[i]: the unexpected end when fewer than four bytes are left, else a
// bad escape at the first that is not a digit.
JsonError hex4(std::string_view s, std::size_t& i, char32_t& code) {
  if (s.size() - i < 4) return JsonError::kUnexpectedEnd;
  code = 0;
  for (int k = 0; k < 4; ++k) {
    const int v = hexValue(s[i++]);
    if (v < 0) return JsonError::kBadEscape;
    code = code << 4 | static_cast<char32_t>(v);
  }
  return JsonError::kNone;
}

// The string whose bytes start at s[0]. An escaped high surrogate pairs with an escaped low one
// right after it; any other surrogate is U+FFFD, and so is each ill-formed byte unless kept.
Reading readString(std::string_view s, bool keep_bad_bytes, bool name) {
  Reading r;
  std::size_t i = 0;
  const auto fail = [&](JsonError e) {
    r.error = e;
    return r;
  };
  while (true) {
    if (i >= s.size()) return fail(JsonError::kUnexpectedEnd);
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') break;
    if (c < 0x20) return fail(JsonError::kControlInString);
    if (c == '\\') {
      r.in_input = false;
      if (++i >= s.size()) return fail(JsonError::kUnexpectedEnd);
      const char e = s[i++];
      switch (e) {
        case '"': r.text += '"'; continue;
        case '\\': r.text += '\\'; continue;
        case '/': r.text += '/'; continue;
        case 'b': r.text += '\b'; continue;
        case 'f': r.text += '\f'; continue;
        case 'n': r.text += '\n'; continue;
        case 'r': r.text += '\r'; continue;
        case 't': r.text += '\t'; continue;
        case 'u': break;
        default: return fail(JsonError::kBadEscape);
      }
      char32_t code = 0;
      if (const JsonError err = hex4(s, i, code); err != JsonError::kNone) return fail(err);
      if (code >= 0xD800 && code <= 0xDBFF && s.size() - i >= 2 && s[i] == '\\' &&
          s[i + 1] == 'u') {
        std::size_t j = i + 2;
        char32_t low = 0;
        if (const JsonError err = hex4(s, j, low); err != JsonError::kNone) return fail(err);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          hello::text::appendUtf8(r.text, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
          i = j;
          continue;
        }
      }
      hello::text::appendUtf8(r.text, code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : code);
      continue;
    }
    if (c < 0x80) {
      r.text += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t n = fuzz_support::wellFormedLength(s.substr(i));
    if (n == 0) {
      r.in_input = false;
      if (keep_bad_bytes) {
        r.text += static_cast<char>(c);
      } else {
        r.text += "\xEF\xBF\xBD";
      }
      ++i;
    } else {
      r.text.append(s.substr(i, n));
      i += n;
    }
  }
  r.end = i + 1;
  for (const char c : r.text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) r.plain = false;
    if (name && (c == ' ' || c == '\t' || c == '=' || c == '"')) r.needs_quotes = true;
  }
  r.plain = r.plain && r.in_input;
  return r;
}

// Reads `input` and checks the string that starts `before` bytes in, after its opening quote,
// against `expected`: node 0 itself for a value, node 0's one member for a name.
void checkDocument(std::string_view input, std::size_t before, bool name, bool keep_bad_bytes,
                   const Reading& expected) {
  JsonDocument doc;
  const std::error_code error = doc.parse(input, {.keep_bad_bytes = keep_bad_bytes});
  if (expected.error != JsonError::kNone) {
    HELLO_FUZZ_CHECK(error == expected.error);
    return;
  }
  HELLO_FUZZ_CHECK(!error);
  if (!name) {
    const JsonNode& node = doc.node(0);
    HELLO_FUZZ_CHECK(node.kind == JsonKind::kString);
    HELLO_FUZZ_CHECK(doc.text(node) == expected.text);
    HELLO_FUZZ_CHECK(node.text_in_input == expected.in_input);
    HELLO_FUZZ_CHECK(node.text_plain == expected.plain);
    HELLO_FUZZ_CHECK(!node.text_plain ||
                     doc.text(node).find_first_of("\"\\") == std::string_view::npos);
    HELLO_FUZZ_CHECK(!node.name_needs_quotes);
    HELLO_FUZZ_CHECK(doc.end() == before + expected.end);
    return;
  }
  const JsonNode& object = doc.node(0);
  HELLO_FUZZ_CHECK(object.kind == JsonKind::kObject &&
                   object.first_child != hello::console::kNoNode);
  const JsonNode& member = doc.node(object.first_child);
  HELLO_FUZZ_CHECK(member.next == hello::console::kNoNode && member.kind == JsonKind::kNumber);
  HELLO_FUZZ_CHECK(doc.name(member) == expected.text);
  HELLO_FUZZ_CHECK(member.name_in_input == expected.in_input);
  HELLO_FUZZ_CHECK(member.name_plain == expected.plain);
  HELLO_FUZZ_CHECK(member.name_needs_quotes == expected.needs_quotes);
  HELLO_FUZZ_CHECK(doc.end() == input.size());
}

// The string of bytes `rest` as a value or a name, after `spaces` spaces.
void checkString(std::string_view rest, std::size_t spaces, bool name, bool keep_bad_bytes) {
  std::string input(spaces, ' ');
  if (!name) {
    input += '"';
    input += rest;
    checkDocument(input, spaces + 1, false, keep_bad_bytes,
                  readString(rest, keep_bad_bytes, false));
    return;
  }
  input += "{\"";
  // The name closed by the quote added here (unless the bytes before it hold one, or it is
  // escaped), then ":0}"; the input cut after the closing quote the definition finds, if any.
  const std::string tail = "\":0}";
  const std::string whole = std::string(rest) + tail;
  const Reading expected = readString(whole, keep_bad_bytes, true);
  if (expected.error == JsonError::kNone) {
    input.append(whole, 0, expected.end);
    input += tail.substr(1);
  } else {
    input += whole;
  }
  checkDocument(input, spaces + 2, true, keep_bad_bytes, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool name = (data[0] & 1) != 0;
  const bool keep_bad_bytes = (data[0] & 2) != 0;
  const std::size_t spaces = data[0] >> 2;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::size_t from = 0; from <= rest.size() && from <= 40; ++from)
    checkString(rest.substr(from), spaces, name, keep_bad_bytes);
  return 0;
}
