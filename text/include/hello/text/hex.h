// hello/text/hex.h: lower-case hexadecimal digits, as every escape of the project writes them.
#ifndef HELLO_TEXT_HEX_H_
#define HELLO_TEXT_HEX_H_

namespace hello::text {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// Appends the low `digits` hexadecimal digits of `code`, most significant first, to any
// string-like `out` with push_back: appendHex(out, 0x1b, 2) appends "1b".
template <typename Out>
void appendHex(Out& out, char32_t code, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(code >> shift) & 0xFU]);
  }
}

}  // namespace hello::text

#endif  // HELLO_TEXT_HEX_H_
