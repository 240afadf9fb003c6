// cmdline/quote.h: the quoted form of a text, as command-line diagnostics and the console form of
// log lines show it. Pure functions; any thread may call them.
#ifndef HELLO_CMDLINE_QUOTE_H_
#define HELLO_CMDLINE_QUOTE_H_

#include <string>
#include <string_view>

namespace cmdline {

// True for the characters the quoted form writes as themselves: a Unicode letter, mark, number,
// punctuation character or symbol (utf8proc's Unicode 15 classes, taken at build time), or the
// ASCII space. A binary search over about a thousand ranges.
[[nodiscard]] bool isPrintable(char32_t code);

// Appends `text` in double quotes. The text is read as UTF-8: a quote and a backslash get a
// backslash before them; printable characters stay as they are (so "é" stays readable); \a \b \t
// \n \v \f \r stand for those controls; other controls below 0x20 and bytes that do not begin a
// well-formed sequence become \xNN; other unprintable characters become \uNNNN, or \UNNNNNNNN
// above U+FFFF. Examples: `a"b` gives "a\"b"; "\x7f" gives "\u007f"; "\xff" gives "\xff".
void appendQuoted(std::string& out, std::string_view text);

// `text` in its quoted form; see appendQuoted.
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace cmdline

#endif  // HELLO_CMDLINE_QUOTE_H_
