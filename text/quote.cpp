#include <algorithm>
#include <iterator>

#include <hello/text/hex.h>
#include <hello/text/quote.h>
#include <hello/text/utf8.h>

namespace hello::text {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// The printable code points, in ascending ranges; text/gen_printable.cpp writes the table.
constexpr CodeRange kPrintable[] = {
#include "printable_table.inc"
};

// The short escape of a C0 control, or 0 when it has none.
char shortEscape(char32_t code) {
  switch (code) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

// The length of the run at the start of `text` that is written as it is without a look at each
// character: printable ASCII other than the quote and the backslash.
std::size_t plainAsciiRun(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size()) {
    const auto c = static_cast<unsigned char>(text[n]);
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') break;
    ++n;
  }
  return n;
}

}  // namespace

bool isPrintable(char32_t code) {
  if (code == ' ') return true;
  if (code < 0x20 || code == 0x7F) return false;
  if (code < 0x7F) return true;
  // The first range that ends at or after `code`, if any, holds it when it starts at or before.
  const auto* range = std::lower_bound(std::begin(kPrintable), std::end(kPrintable), code,
                                       [](const CodeRange& r, char32_t c) { return r.last < c; });
  return range != std::end(kPrintable) && range->first <= code;
}

QuotedCharacter inspectCharacter(std::string_view text) {
  if (text.empty()) return {};
  const Utf8Char c = decodeUtf8(text);
  if (c.length == 0) return {1, true};
  return {c.length, c.code == '"' || c.code == '\\' || !isPrintable(c.code)};
}

std::size_t appendQuotedCharacter(std::string& out, std::string_view text) {
  const Utf8Char c = decodeUtf8(text);
  if (c.length == 0) {
    out += "\\x";
    appendHex(out, static_cast<unsigned char>(text.front()), 2);
    return 1;
  }
  if (c.code == '"' || c.code == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(c.code));
  } else if (isPrintable(c.code)) {
    out.append(text.substr(0, c.length));
  } else if (const char e = shortEscape(c.code); e != 0) {
    out.push_back('\\');
    out.push_back(e);
  } else if (c.code < 0x20) {
    out += "\\x";
    appendHex(out, c.code, 2);
  } else if (c.code <= 0xFFFF) {
    out += "\\u";
    appendHex(out, c.code, 4);
  } else {
    out += "\\U";
    appendHex(out, c.code, 8);
  }
  return c.length;
}

void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  while (!text.empty()) {
    if (const std::size_t run = plainAsciiRun(text); run != 0) {
      out.append(text.substr(0, run));
      text.remove_prefix(run);
      continue;
    }
    text.remove_prefix(appendQuotedCharacter(out, text));
  }
  out.push_back('"');
}

std::string quoted(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

}  // namespace hello::text
