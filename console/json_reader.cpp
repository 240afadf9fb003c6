#include <algorithm>
#include <bit>
#include <cstring>

#include <hello/console/json_reader.h>
#include <hello/text/utf8.h>

#include "internal/string_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hello::console {
namespace {

class JsonErrorCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "json"; }
  [[nodiscard]] std::string message(int code) const override {
    switch (static_cast<JsonError>(code)) {
      case JsonError::kNone: return "no error";
      case JsonError::kUnexpectedEnd: return "unexpected end of JSON input";
      case JsonError::kUnexpectedCharacter: return "invalid character in JSON value";
      case JsonError::kControlInString: return "invalid control character in JSON string";
      case JsonError::kBadEscape: return "invalid escape in JSON string";
      case JsonError::kBadNumber: return "invalid JSON number";
      case JsonError::kTooDeep: return "JSON value nested too deep";
      case JsonError::kTooLarge: return "JSON input too large";
    }
    return "unknown JSON error";
  }
};

constexpr bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

std::uint32_t load32(const char* p) {
  std::uint32_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The four bytes of `word` as load32 reads them.
constexpr std::uint32_t wordOf(const char (&word)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(word[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(word[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(word[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(word[3])) << 24;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

const std::error_category& jsonCategory() {
  // Never destroyed: errors made from static destructors still have their text.
  static const JsonErrorCategory& category = *new JsonErrorCategory();
  return category;
}

// A recursive-descent reader over one input; recursion is bounded by JsonDocument::kMaxDepth.
// Only nested containers recurse: the members of a container, the root's above all, are read in
// its own loop, each written once through a pointer into storage grown ahead.
class JsonParser {
  using Window = internal::ReaderWindow;

 public:
  JsonParser(std::string_view in, JsonReadOptions options, JsonDocument& doc)
      : begin_(in.data()),
        end_(in.data() + in.size()),
        p_(in.data()),
        keep_bad_bytes_(options.keep_bad_bytes),
        doc_(doc),
        nodes_(doc.nodes_.data()),
        capacity_(static_cast<std::uint32_t>(doc.nodes_.size())) {}

  [[nodiscard]] std::size_t position() const { return static_cast<std::size_t>(p_ - begin_); }

  JsonError parseRoot() {
    // Decoding grows a text at most threefold (a bad byte becomes U+FFFD), within 32-bit offsets.
    if (static_cast<std::size_t>(end_ - begin_) >= UINT32_MAX / 4) return JsonError::kTooLarge;
    skipSpace();
    if (p_ >= end_) return JsonError::kUnexpectedEnd;
    std::uint32_t root = 0;
    if (*p_ == '{') return readContainer<true>(root, 0);
    if (*p_ == '[') return readContainer<false>(root, 0);
    return readScalar(root, Text{}, Window::constants());
  }

  // parseRoot, with nodes only for the members of a root object that `wanted` wants.
  JsonError parseRootMembers(const JsonMemberTest& wanted) {
    if (static_cast<std::size_t>(end_ - begin_) >= UINT32_MAX / 4) return JsonError::kTooLarge;
    skipSpace();
    if (p_ >= end_) return JsonError::kUnexpectedEnd;
    if (*p_ == '{') return readRootMembers(wanted);
    std::uint32_t root = 0;
    if (*p_ == '[') return readContainer<false>(root, 0);
    return readScalar(root, Text{}, Window::constants());
  }

 private:
  // A decoded text: where it is and what it holds.
  struct Text {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool in_input = false;
    bool plain = false;
    bool needs_quotes = false;  // Found for names only.
    // Returned with the text by readLongString: 16 bytes in all, so the pair comes back in two
    // registers and the caller's text need not live in memory.
    JsonError error = JsonError::kNone;
  };

  // Compact lines have no white space between tokens: one compare settles most calls.
  [[gnu::always_inline]] void skipSpace() {
    if (p_<end_&& static_cast<unsigned char>(*p_)> ' ') return;
    skipSomeSpace();
  }
  void skipSomeSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // Moves past `c` when it is the next byte, white space before it skipped: the error is an
  // unexpected end or character when it is not there.
  [[gnu::always_inline]] JsonError expect(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return JsonError::kNone;
    }
    skipSomeSpace();
    if (p_ >= end_) return JsonError::kUnexpectedEnd;
    if (*p_ != c) return JsonError::kUnexpectedCharacter;
    ++p_;
    return JsonError::kNone;
  }

  [[nodiscard]] std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  [[nodiscard]] std::string_view rest() const { return {p_, left()}; }
  [[nodiscard]] std::uint32_t offsetOf(const char* p) const {
    return static_cast<std::uint32_t>(p - begin_);
  }

  // Room for `n` more nodes; nodes_ may move.
  void reserveNodes(std::uint32_t n) {
    if (capacity_ - count_ < n) growNodes(n);
  }
  void growNodes(std::uint32_t n) {
    const auto want =
        std::max<std::size_t>({std::size_t{count_} + n, 2 * std::size_t{capacity_}, 64});
    doc_.nodes_.resize(want);
    nodes_ = doc_.nodes_.data();
    capacity_ = static_cast<std::uint32_t>(want);
  }

  // A node of a scalar (null, false, true, a number or a string) at p_, written whole with its
  // text and `name`; the caller links it.
  [[gnu::always_inline]] JsonError readScalar(std::uint32_t& index, const Text& name,
                                              const Window::Constants& c) {
    JsonNode node{.name_in_input = name.in_input,
                  .name_plain = name.plain,
                  .name_needs_quotes = name.needs_quotes,
                  .name_offset = name.offset,
                  .name_length = name.length};
    switch (*p_) {
      case '"': {
        Text t;
        if (const JsonError e = readString<false>(t, c); e != JsonError::kNone) return e;
        node.kind = JsonKind::kString;
        node.text_in_input = t.in_input;
        node.text_plain = t.plain;
        node.text_offset = t.offset;
        node.text_length = t.length;
        break;
      }
      case 't':
        if (left() < 4 || load32(p_) != wordOf("true")) return wordError("true");
        p_ += 4;
        node.kind = JsonKind::kTrue;
        break;
      case 'f':
        if (left() < 5 || load32(p_ + 1) != wordOf("alse")) return wordError("false");
        p_ += 5;
        node.kind = JsonKind::kFalse;
        break;
      case 'n':
        if (left() < 4 || load32(p_) != wordOf("null")) return wordError("null");
        p_ += 4;
        node.kind = JsonKind::kNull;
        break;
      default: {
        if (*p_ != '-' && !isDigit(*p_)) return JsonError::kUnexpectedCharacter;
        const char* const start = p_;
        if (const JsonError e = readNumber(); e != JsonError::kNone) return e;
        node.kind = JsonKind::kNumber;
        node.text_in_input = true;
        node.text_plain = true;
        node.text_offset = offsetOf(start);
        node.text_length = static_cast<std::uint32_t>(p_ - start);
      }
    }
    reserveNodes(1);
    index = count_++;
    nodes_[index] = node;
    return JsonError::kNone;
  }

  // Why the word at p_ is not `word`: cut short, or something else.
  [[nodiscard]] JsonError wordError(std::string_view word) const {
    return left() < word.size() && word.starts_with(rest()) ? JsonError::kUnexpectedEnd
                                                            : JsonError::kUnexpectedCharacter;
  }

  // The grammar -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written; p_ ends after
  // the number, or where it went wrong.
  JsonError readNumber() {
    // A local pointer, not p_: the compiler keeps it in a register through the digit loops.
    const char* p = p_;
    const char* const end = end_;
    const auto digits = [&] {
      const char* const from = p;
      // Eight bytes at a time: a byte outside '0' to '9' sets its high bit in one of the two sums
      // (borrows and carries only flag bytes above a true hit, so the lowest flag is exact).
      if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        while (end - p >= 8) {
          std::uint64_t w = 0;
          std::memcpy(&w, p, sizeof w);
          const std::uint64_t others =
              ((w - kOnes * '0') | (w + kOnes * (0x80 - ':'))) & (kOnes * 0x80);
          if (others != 0) {
            p += std::countr_zero(others) / 8;
            return p != from;
          }
          p += 8;
        }
      }
      while (p < end && isDigit(*p)) ++p;
      return p != from;
    };
    const auto end_or_bad = [&] {
      p_ = p;
      return p >= end ? JsonError::kUnexpectedEnd : JsonError::kBadNumber;
    };
    if (*p == '-') ++p;
    if (p < end && *p == '0') {
      ++p;
    } else if (!digits()) {
      return end_or_bad();
    }
    if (p < end && *p == '.') {
      ++p;
      if (!digits()) return end_or_bad();
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < end && (*p == '+' || *p == '-')) ++p;
      if (!digits()) return end_or_bad();
    }
    p_ = p;
    return JsonError::kNone;
  }

  // Four hexadecimal digits after "\u".
  JsonError parseHex4(char32_t& code) {
    if (left() < 4) return JsonError::kUnexpectedEnd;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hexValue(*p_++);
      if (v < 0) return JsonError::kBadEscape;
      code = (code << 4) | static_cast<char32_t>(v);
    }
    return JsonError::kNone;
  }

  // Moves p_ past bytes a string holds as they are: all but the quote, the backslash, controls
  // and bytes that are not well-formed UTF-8. Tells whether it passed DEL or non-ASCII bytes.
  bool skipPlain() {
    const internal::PlainRun run = internal::skipPlain<internal::ReaderWindow>(begin_, p_, end_);
    p_ = run.stop;
    return run.non_ascii;
  }

  // Reads the string at p_ (its opening quote). A string without escapes or bad bytes, the usual
  // case, stays where it is in the input; any other is decoded into the text store. A short one,
  // most names and values, is judged in one vector, or in the last vector of the input when the
  // input ends within a vector (no byte past the input is read).
  template <bool kName>
  [[gnu::always_inline]] JsonError readString(Text& t, const Window::Constants& c) {
    const char* const body = p_ + 1;
    const internal::ShortString s =
        internal::judgeShortString<Window, kName>(begin_, body, end_, c);
    if (s.done) {
      t = Text{.offset = offsetOf(body),
               .length = static_cast<std::uint32_t>(s.length),
               .in_input = true,
               .plain = true,
               .needs_quotes = s.needs_quotes};
      p_ = body + s.length + 1;
      return JsonError::kNone;
    }
    t = readLongString<kName>(body, s.from);
    return t.error;
  }

  // The rest of readString, past the bytes it judged: bytes before `from` are plain ASCII.
  template <bool kName>
  [[gnu::noinline]] Text readLongString(const char* body, const char* from) {
    const internal::PlainString plain =
        internal::judgeLongString<internal::ReaderWindow, kName>(begin_, body, from, end_);
    p_ = plain.stop;
    if (p_ < end_ && *p_ == '"') {
      ++p_;
      return Text{.offset = offsetOf(body),
                  .length = static_cast<std::uint32_t>(plain.stop - body),
                  .in_input = true,
                  .plain = plain.plain,
                  .needs_quotes = plain.needs_quotes};
    }
    std::string& out = doc_.strings_;
    const std::size_t start = out.size();
    out.append(body, static_cast<std::size_t>(p_ - body));
    while (true) {
      const char* const run = p_;
      skipPlain();
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ >= end_) return Text{.error = JsonError::kUnexpectedEnd};
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        break;
      }
      if (c < 0x20) return Text{.error = JsonError::kControlInString};
      if (c >= 0x80) {
        const std::size_t n = text::decodeUtf8(rest()).length;
        if (n == 0) {
          if (keep_bad_bytes_) {
            out.push_back(*p_);
          } else {
            text::appendUtf8(out, kReplacement);
          }
          ++p_;
        } else {
          out.append(p_, n);
          p_ += n;
        }
        continue;
      }
      if (const JsonError e = parseEscape(out); e != JsonError::kNone) return Text{.error = e};
    }
    const std::string_view text(out.data() + start, out.size() - start);
    // Escapes may have made anything: the text is not called plain, not worth finding out here.
    return Text{.offset = static_cast<std::uint32_t>(start),
                .length = static_cast<std::uint32_t>(text.size()),
                .in_input = false,
                .plain = false,
                .needs_quotes = kName && internal::nameNeedsQuotes(text)};
  }

  JsonError parseEscape(std::string& out) {
    ++p_;  // The backslash.
    if (p_ >= end_) return JsonError::kUnexpectedEnd;
    const char e = *p_++;
    switch (e) {
      case '"': out.push_back('"'); return JsonError::kNone;
      case '\\': out.push_back('\\'); return JsonError::kNone;
      case '/': out.push_back('/'); return JsonError::kNone;
      case 'b': out.push_back('\b'); return JsonError::kNone;
      case 'f': out.push_back('\f'); return JsonError::kNone;
      case 'n': out.push_back('\n'); return JsonError::kNone;
      case 'r': out.push_back('\r'); return JsonError::kNone;
      case 't': out.push_back('\t'); return JsonError::kNone;
      case 'u': break;
      default: return JsonError::kBadEscape;
    }
    char32_t code = 0;
    if (const JsonError err = parseHex4(code); err != JsonError::kNone) return err;
    if (code >= 0xD800 && code <= 0xDBFF && left() >= 2 && p_[0] == '\\' && p_[1] == 'u') {
      // A high surrogate pairs with a low one that follows at once; anything else leaves it lone.
      const char* const save = p_;
      p_ += 2;
      char32_t low = 0;
      if (const JsonError err = parseHex4(low); err != JsonError::kNone) return err;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        text::appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        return JsonError::kNone;
      }
      p_ = save;  // The second escape is read again on its own.
    }
    if (code >= 0xD800 && code <= 0xDFFF) code = kReplacement;
    text::appendUtf8(out, code);
    return JsonError::kNone;
  }

  // The container at p_ (its bracket) and all it holds, as node `index`.
  template <bool kObject>
  JsonError readContainer(std::uint32_t& index, int depth) {
    if (depth >= JsonDocument::kMaxDepth) return JsonError::kTooDeep;
    reserveNodes(1);
    index = count_++;
    nodes_[index] = JsonNode{.kind = kObject ? JsonKind::kObject : JsonKind::kArray};
    const std::uint32_t self = index;
    constexpr char kClose = kObject ? '}' : ']';
    ++p_;
    skipSpace();
    if (p_ >= end_) return JsonError::kUnexpectedEnd;
    if (*p_ == kClose) {
      ++p_;
      return JsonError::kNone;
    }
    std::uint32_t last = kNoNode;
    const Window::Constants c = Window::constants();  // Kept in registers through the loop.
    while (true) {
      Text name;
      if constexpr (kObject) {
        if (p_ >= end_ || *p_ != '"') {
          skipSomeSpace();
          if (p_ >= end_) return JsonError::kUnexpectedEnd;
          if (*p_ != '"') return JsonError::kUnexpectedCharacter;
        }
        if (const JsonError e = readString<true>(name, c); e != JsonError::kNone) return e;
        if (const JsonError e = expect(':'); e != JsonError::kNone) return e;
      }
      if (p_ >= end_ || static_cast<unsigned char>(*p_) <= ' ') {
        skipSomeSpace();
        if (p_ >= end_) return JsonError::kUnexpectedEnd;
      }
      std::uint32_t child = kNoNode;
      JsonError e = JsonError::kNone;
      if (*p_ != '"' && (*p_ == '{' || *p_ == '[')) {
        e = *p_ == '{' ? readContainer<true>(child, depth + 1)
                       : readContainer<false>(child, depth + 1);
        if (e != JsonError::kNone) return e;
        JsonNode& node = nodes_[child];
        node.name_in_input = name.in_input;
        node.name_plain = name.plain;
        node.name_needs_quotes = name.needs_quotes;
        node.name_offset = name.offset;
        node.name_length = name.length;
      } else if (e = readScalar(child, name, c); e != JsonError::kNone) {
        return e;
      }
      if (last == kNoNode) {
        nodes_[self].first_child = child;
      } else {
        nodes_[last].next = child;
      }
      last = child;
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      skipSpace();
      if (p_ >= end_) return JsonError::kUnexpectedEnd;
      if (*p_ == kClose) {
        ++p_;
        return JsonError::kNone;
      }
      if (*p_ != ',') return JsonError::kUnexpectedCharacter;
      ++p_;
    }
  }

  // The root object at p_, read as readContainer<true> reads it, but with nodes only for the
  // members `wanted` wants: the others are checked (checkValue) and left out of the document.
  JsonError readRootMembers(const JsonMemberTest& wanted) {
    reserveNodes(1);
    const std::uint32_t self = count_++;
    nodes_[self] = JsonNode{.kind = JsonKind::kObject};
    ++p_;
    skipSpace();
    if (p_ >= end_) return JsonError::kUnexpectedEnd;
    if (*p_ == '}') {
      ++p_;
      return JsonError::kNone;
    }
    std::uint32_t last = kNoNode;
    const Window::Constants c = Window::constants();  // Kept in registers through the loop.
    while (true) {
      Text name;
      if (p_ >= end_ || *p_ != '"') {
        skipSomeSpace();
        if (p_ >= end_) return JsonError::kUnexpectedEnd;
        if (*p_ != '"') return JsonError::kUnexpectedCharacter;
      }
      if (const JsonError e = readString<true>(name, c); e != JsonError::kNone) return e;
      if (const JsonError e = expect(':'); e != JsonError::kNone) return e;
      if (p_ >= end_ || static_cast<unsigned char>(*p_) <= ' ') {
        skipSomeSpace();
        if (p_ >= end_) return JsonError::kUnexpectedEnd;
      }
      if (wanted.wants(textOf(name))) {
        std::uint32_t child = kNoNode;
        if (*p_ == '{' || *p_ == '[') {
          const JsonError e =
              *p_ == '{' ? readContainer<true>(child, 1) : readContainer<false>(child, 1);
          if (e != JsonError::kNone) return e;
          JsonNode& node = nodes_[child];
          node.name_in_input = name.in_input;
          node.name_plain = name.plain;
          node.name_needs_quotes = name.needs_quotes;
          node.name_offset = name.offset;
          node.name_length = name.length;
        } else if (const JsonError e = readScalar(child, name, c); e != JsonError::kNone) {
          return e;
        }
        if (last == kNoNode) {
          nodes_[self].first_child = child;
        } else {
          nodes_[last].next = child;
        }
        last = child;
      } else if (const JsonError e = checkValue(1, c); e != JsonError::kNone) {
        return e;
      }
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      skipSpace();
      if (p_ >= end_) return JsonError::kUnexpectedEnd;
      if (*p_ == '}') {
        ++p_;
        return JsonError::kNone;
      }
      if (*p_ != ',') return JsonError::kUnexpectedCharacter;
      ++p_;
    }
  }

  // The value at p_ (not white space), at `depth`, checked as readScalar and readContainer read
  // it (the same bytes accepted, the same error at the same byte, p_ left at the same place) but
  // without nodes.
  [[gnu::always_inline]] JsonError checkValue(int depth, const Window::Constants& c) {
    switch (*p_) {
      case '"': return checkString(c);
      case '{': return checkContainer<true>(depth, c);
      case '[': return checkContainer<false>(depth, c);
      case 't':
        if (left() < 4 || load32(p_) != wordOf("true")) return wordError("true");
        p_ += 4;
        return JsonError::kNone;
      case 'f':
        if (left() < 5 || load32(p_ + 1) != wordOf("alse")) return wordError("false");
        p_ += 5;
        return JsonError::kNone;
      case 'n':
        if (left() < 4 || load32(p_) != wordOf("null")) return wordError("null");
        p_ += 4;
        return JsonError::kNone;
      default:
        if (*p_ != '-' && !isDigit(*p_)) return JsonError::kUnexpectedCharacter;
        return readNumber();
    }
  }

  // The container at p_ (its bracket), at `depth`, checked as readContainer reads it.
  template <bool kObject>
  [[gnu::noinline]] JsonError checkContainer(int depth, const Window::Constants& c) {
    if (depth >= JsonDocument::kMaxDepth) return JsonError::kTooDeep;
    constexpr char kClose = kObject ? '}' : ']';
    ++p_;
    skipSpace();
    if (p_ >= end_) return JsonError::kUnexpectedEnd;
    if (*p_ == kClose) {
      ++p_;
      return JsonError::kNone;
    }
    while (true) {
      if constexpr (kObject) {
        if (p_ >= end_ || *p_ != '"') {
          skipSomeSpace();
          if (p_ >= end_) return JsonError::kUnexpectedEnd;
          if (*p_ != '"') return JsonError::kUnexpectedCharacter;
        }
        if (const JsonError e = checkString(c); e != JsonError::kNone) return e;
        if (const JsonError e = expect(':'); e != JsonError::kNone) return e;
      }
      if (p_ >= end_ || static_cast<unsigned char>(*p_) <= ' ') {
        skipSomeSpace();
        if (p_ >= end_) return JsonError::kUnexpectedEnd;
      }
      if (const JsonError e = checkValue(depth + 1, c); e != JsonError::kNone) return e;
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      skipSpace();
      if (p_ >= end_) return JsonError::kUnexpectedEnd;
      if (*p_ == kClose) {
        ++p_;
        return JsonError::kNone;
      }
      if (*p_ != ',') return JsonError::kUnexpectedCharacter;
      ++p_;
    }
  }

  // The string at p_ (its opening quote), checked as readString reads it. A string can go wrong
  // only at a control byte, a backslash or the end of the input (bytes that are not UTF-8 are
  // replaced or kept, never refused): one without those, the usual one, is passed over by looking
  // for its closing quote alone, and any other is read by readString.
  [[gnu::always_inline]] JsonError checkString(const Window::Constants& c) {
    const char* const stop = firstStringStop(p_ + 1);
    if (stop < end_ && *stop == '"') {
      p_ = stop + 1;
      return JsonError::kNone;
    }
    Text unused;
    return readString<false>(unused, c);
  }

  // The first byte from `p` on that is a quote, a backslash or a control byte; end_ for none.
  [[nodiscard]] const char* firstStringStop(const char* p) const {
#if defined(__SSE2__)
    const auto stops = [](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
      const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
      const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
    };
    while (end_ - p >= 16) {
      if (const unsigned found = stops(p); found != 0) return p + std::countr_zero(found);
      p += 16;
    }
    if (p < end_ && end_ - begin_ >= 16) {
      // The input's last 16 bytes, those before `p` left out: no byte past the input is read.
      const char* const at = end_ - 16;
      const unsigned found = stops(at) >> (p - at);
      return found != 0 ? p + std::countr_zero(found) : end_;
    }
#endif
    while (p < end_ && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    return p;
  }

  // A decoded text as a view.
  [[nodiscard]] std::string_view textOf(const Text& t) const {
    return {(t.in_input ? begin_ : doc_.strings_.data()) + t.offset, t.length};
  }

  const char* const begin_;
  const char* const end_;
  const char* p_;
  bool keep_bad_bytes_;
  JsonDocument& doc_;
  JsonNode* nodes_;  // doc_.nodes_.data(), as long as no node is added past capacity_.
  std::uint32_t count_ = 0;
  std::uint32_t capacity_;
};

std::error_code JsonDocument::parse(std::string_view bytes, JsonReadOptions options) {
  input_ = bytes;
  strings_.clear();
  JsonParser parser(bytes, options, *this);
  const JsonError error = parser.parseRoot();
  end_ = parser.position();
  return error == JsonError::kNone ? std::error_code() : make_error_code(error);
}

std::error_code JsonDocument::parseMembers(std::string_view bytes, JsonMemberTest wanted,
                                           JsonReadOptions options) {
  input_ = bytes;
  strings_.clear();
  JsonParser parser(bytes, options, *this);
  const JsonError error = parser.parseRootMembers(wanted);
  end_ = parser.position();
  return error == JsonError::kNone ? std::error_code() : make_error_code(error);
}

}  // namespace hello::console
