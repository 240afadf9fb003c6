// Any bytes through each window the JSON reader can be built with (none, SSE2 and, on a CPU that
// has it, AVX2), all in this one build: for a string starting at each of the input's first 96
// offsets, within the whole input and within the input from that offset on, each gives what the
// definition written here a byte at a time gives, so all give the same. The definition: a plain
// run of a string stops at the first quote, backslash, control, or byte that does not begin
// well-formed UTF-8 (DEL and well-formed sequences are passed, and make it not plain); the first
// byte from an offset that stops a run is the first below 0x20, the quote, the backslash, or 0x7F
// and up; a string that stops at its quote without passing DEL or non-ASCII is plain, and as a
// name needs quotes when it holds a space or '='. The first look (judgeShortString) may leave a
// string to the rest of the look, but when it decides, it decides so, and what it passes over
// holds no stop.
#include <cstdint>
#include <string_view>

#include "check.h"
#include "console/internal/string_scan.h"

namespace {

namespace internal = hello::console::internal;

constexpr bool isStop(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x7F; }

// What the definition says of a string's bytes from `at` in `s`.
struct Expected {
  std::size_t first_stop;  // The first byte that stops a run, or s.size().
  std::size_t plain_stop;  // Where the plain run stops, or s.size().
  bool non_ascii;          // DEL or non-ASCII bytes before plain_stop.
  bool closed;             // The plain run stops at a quote.
  bool spaces;             // A space or '=' before plain_stop.
};

Expected expectedAt(std::string_view s, std::size_t at) {
  Expected e{.first_stop = s.size(),
             .plain_stop = s.size(),
             .non_ascii = false,
             .closed = false,
             .spaces = false};
  for (std::size_t i = at; i < s.size(); ++i) {
    if (isStop(static_cast<unsigned char>(s[i]))) {
      e.first_stop = i;
      break;
    }
  }
  std::size_t i = at;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    if (c == ' ' || c == '=') e.spaces = true;
    if (c < 0x7F) {
      ++i;
      continue;
    }
    const std::size_t n = c == 0x7F ? 1 : fuzz_support::wellFormedLength(s.substr(i));
    if (n == 0) break;
    e.non_ascii = true;
    i += n;
  }
  e.plain_stop = i;
  e.closed = i < s.size() && s[i] == '"';
  return e;
}

// One window against the definition, for the string at `body` in the input [begin, end).
template <class Window, bool kName>
void checkString(const char* begin, const char* body, const char* end, const Expected& e,
                 const char* base) {
  const auto at = [&](const char* p) { return static_cast<std::size_t>(p - base); };
  HELLO_FUZZ_CHECK(at(internal::skipToStop<Window>(begin, body, end)) == e.first_stop);
  const internal::PlainRun run = internal::skipPlain<Window>(begin, body, end);
  HELLO_FUZZ_CHECK(at(run.stop) == e.plain_stop && run.non_ascii == e.non_ascii);

  const internal::ShortString quick = internal::judgeShortString<Window, kName>(begin, body, end);
  if (quick.done) {
    HELLO_FUZZ_CHECK(e.closed && !e.non_ascii && e.first_stop == e.plain_stop);
    HELLO_FUZZ_CHECK(at(body) + quick.length == e.plain_stop);
    HELLO_FUZZ_CHECK(quick.needs_quotes == (kName && e.spaces));
    return;
  }
  HELLO_FUZZ_CHECK(quick.from >= body && at(quick.from) <= e.first_stop);
  const internal::PlainString whole =
      internal::judgeLongString<Window, kName>(begin, body, quick.from, end);
  HELLO_FUZZ_CHECK(at(whole.stop) == e.plain_stop);
  HELLO_FUZZ_CHECK(whole.plain == !e.non_ascii);
  HELLO_FUZZ_CHECK(whole.needs_quotes == (kName && e.closed && e.spaces));
}

template <class Window>
void checkWindow(const char* begin, const char* body, const char* end, const Expected& e,
                 const char* base) {
  checkString<Window, false>(begin, body, end, e, base);
  checkString<Window, true>(begin, body, end, e, base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const char* const base = input.data();
  const char* const end = base + input.size();
#if defined(__SSE2__)
  static const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif
  for (std::size_t at = 0; at <= input.size() && at < 96; ++at) {
    const Expected e = expectedAt(input, at);
    const char* const body = base + at;
    // The string within the whole input, and in an input that starts with it.
    for (const char* const begin : {base, body}) {
      checkWindow<internal::NoWindow>(begin, body, end, e, base);
#if defined(__SSE2__)
      checkWindow<internal::Sse2Window>(begin, body, end, e, base);
      if (kHasAvx2) checkWindow<internal::Avx2Window>(begin, body, end, e, base);
#endif
    }
  }
  return 0;
}
