// hello/text/quote.h: the quoted form of a text, as command-line diagnostics and the console form
// of log lines show it, and its pieces for callers that escape only some characters. Pure
// functions; any thread may call them.
#ifndef HELLO_TEXT_QUOTE_H_
#define HELLO_TEXT_QUOTE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace hello::text {

// True for the characters the quoted form writes as themselves: a Unicode letter, mark, number,
// punctuation character or symbol (Unicode 15.0, from the table in text/printable_table.inc), or
// the ASCII space. A binary search over about 700 ranges.
[[nodiscard]] bool isPrintable(char32_t code);

// Appends `text` in double quotes. The text is read as UTF-8: a quote and a backslash get a
// backslash before them; printable characters stay as they are (so "é" stays readable); \a \b \t
// \n \v \f \r stand for those controls; other controls below 0x20 and bytes that do not begin a
// well-formed sequence become \xNN; other unprintable characters become \uNNNN, or \UNNNNNNNN
// above U+FFFF. Examples: `a"b` gives "a\"b"; "\x7f" gives "\u007f"; "\xff" gives "\xff".
void appendQuoted(std::string& out, std::string_view text);

// `text` in its quoted form; see appendQuoted.
[[nodiscard]] std::string quoted(std::string_view text);

// The character at the start of `text` (one UTF-8 sequence, or one byte that begins none), and
// whether the quoted form writes it as an escape.
struct QuotedCharacter {
  std::size_t length = 0;  // Bytes of `text` it covers; 0 only for an empty text.
  bool escaped = false;    // False when the quoted form writes the bytes as they are.
};
[[nodiscard]] QuotedCharacter inspectCharacter(std::string_view text);

// Appends the character at the start of a non-empty `text` as the quoted form writes it, without
// the surrounding quotes, and returns how many bytes of `text` it covered: "\x1b[" appends `\x1b`
// and returns 1; "é" appends "é" and returns 2.
std::size_t appendQuotedCharacter(std::string& out, std::string_view text);

}  // namespace hello::text

#endif  // HELLO_TEXT_QUOTE_H_
