/*
 * Rewrites one line of key=value pairs as a JSON object in a single pass from left to right, with
 * no step back. Each turn of the loop takes a key, its '=' and a value, and appends the matching
 * JSON member at once, so a line refused halfway leaves a partial object in the buffer. The byte
 * tests decide where keys and bare values end, and the number grammar decides whether a bare value
 * goes out unquoted. The result counts only if some key was one the renderer looks for.
 */
#include "logview/logfmt.h"

#include <algorithm>

#include <hello/text/hex.h>

namespace logview {
namespace {

constexpr bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they are above
// 0x7f). '{' passes here although mayBeLogfmt refuses it, so it can start a later key but not the
// line.
constexpr bool isKeyByte(char c) { return c > ' ' && c < '\x7f' && c != '=' && c != '"'; }

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The keys the renderer reads a level, a message or a time from.
bool isPartKey(std::string_view key) {
  // Matched whole and by case: "Level" or "msg2" does not count.
  static constexpr std::string_view kKeys[] = {"level",   "lvl",  "severity", "levelname", "msg",
                                               "message", "time", "ts",       "timestamp"};
  return std::ranges::any_of(kKeys, [key](std::string_view known) { return key == known; });
}

// True when all of `text` is a JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view text) {
  // Each step moves past one part of the grammar, so 007 stops after its first 0 and is refused at
  // the end, while -0.5e3 is read to its last byte.
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// Appends one byte of a text inside a JSON string: controls as \u00XX, '"' and '\' escaped, any
// other byte (those of non-ASCII characters, well-formed or not, included) as it is.
void appendTextByte(std::string& json, char c) {
  // As a signed char, a byte of 0x80 or more would be negative and be taken for a control.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20) {
    json.append("\\u00");
    hello::text::appendHex(json, byte, 2);
  } else {
    if (c == '"' || c == '\\') json.push_back('\\');
    json.push_back(c);
  }
}

}  // namespace

bool logfmtToJson(std::string_view line, std::string& json) {
  std::size_t n = line.size();
  while (n > 0 && (isSpace(line[n - 1]) || line[n - 1] == '\r')) --n;
  if (n == 0 || !mayBeLogfmt(line[0])) return false;
  json.clear();
  json.push_back('{');
  bool has_part = false;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t key_start = i;
    while (i < n && isKeyByte(line[i])) ++i;
    // Refuses a bare word, a space before '=' and a line that starts a pair with '=' or a quote.
    if (i == key_start || i == n || line[i] != '=') return false;
    const std::string_view key = line.substr(key_start, i - key_start);
    ++i;
    has_part = has_part || isPartKey(key);
    // Size 1 is the opening brace alone, so only the second pair onwards gets a comma.
    if (json.size() > 1) json.push_back(',');
    json.push_back('"');
    for (const char c : key) appendTextByte(json, c);
    json.append("\":");
    if (i < n && line[i] == '"') {
      ++i;
      json.push_back('"');
      while (true) {
        if (i == n) return false;  // No closing quote.
        const char c = line[i];
        if (c == '"') break;
        if (c != '\\') {
          appendTextByte(json, c);
          ++i;
          continue;
        }
        if (i + 1 == n) return false;
        const char e = line[i + 1];
        switch (e) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            // These escapes mean the same in JSON, so they are copied undecoded.
            json.push_back('\\');
            json.push_back(e);
            i += 2;
            break;
          case 'u':
            // The escape needs six bytes counted from the backslash; this test comes first so that
            // the digit tests stay inside the trimmed line.
            if (n - i < 6 || !isHexDigit(line[i + 2]) || !isHexDigit(line[i + 3]) ||
                !isHexDigit(line[i + 4]) || !isHexDigit(line[i + 5])) {
              return false;
            }
            json.append(line.substr(i, 6));  // The reader makes a lone surrogate U+FFFD.
            i += 6;
            break;
          default: return false;
        }
      }
      ++i;  // The closing quote, which white space or the end must follow.
      if (i < n && !isSpace(line[i])) return false;
      json.push_back('"');
    } else {
      const std::size_t value_start = i;
      while (i < n && !isSpace(line[i]) && line[i] != '"') ++i;
      if (i < n && line[i] == '"') return false;
      const std::string_view value = line.substr(value_start, i - value_start);
      // So free=0.5 gives 0.5, while id=007 gives "007" and an empty value gives "".
      if (!value.empty() && isJsonNumber(value)) {
        json.append(value);
      } else {
        json.push_back('"');
        for (const char c : value) appendTextByte(json, c);
        json.push_back('"');
      }
    }
    while (i < n && isSpace(line[i])) ++i;
  }
  json.push_back('}');
  return has_part;
}

}  // namespace logview
