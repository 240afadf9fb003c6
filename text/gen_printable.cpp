// Writes, as C++ initialisers, the ranges of code points that the quoted form shows as they are:
// the letters, marks, numbers, punctuation and symbols of utf8proc's Unicode tables, and the
// space. Its output is checked in as text/printable_table.inc, so the libraries carry a few
// kilobytes of ranges and build without utf8proc. To move to a newer Unicode version:
//   tools/install-deps unicode && cmake --build --preset dev --target hello_printable_table
// which rewrites the table from the host's utf8proc; then review and commit the change.
#include <utf8proc.h>

#include <cstdio>

namespace {

bool printable(utf8proc_int32_t code) {
  if (code == ' ') return true;
  const utf8proc_category_t category = utf8proc_category(code);
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

}  // namespace

int main() {
  std::printf("// Generated from utf8proc %s (Unicode %s); do not edit.\n", utf8proc_version(),
              utf8proc_unicode_version());
  utf8proc_int32_t start = -1;
  for (utf8proc_int32_t code = 0; code <= 0x110000; ++code) {
    const bool in = code <= 0x10FFFF && printable(code);
    if (in && start < 0) start = code;
    if (!in && start >= 0) {
      std::printf("{0x%X, 0x%X},\n", static_cast<unsigned>(start), static_cast<unsigned>(code - 1));
      start = -1;
    }
  }
  return 0;
}
