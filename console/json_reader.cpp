#include <algorithm>
#include <bit>
#include <cstring>

#include <hello/console/json_reader.h>
#include <hello/text/detail/scan.h>
#include <hello/text/utf8.h>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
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

// Whether a name must be quoted to be told apart from more than one field.
bool needsQuotes(std::string_view name) {
  return std::ranges::any_of(name,
                             [](char c) { return c == ' ' || c == '\t' || c == '=' || c == '"'; });
}

#if defined(__SSE2__)
// What one vector of a string's bytes holds, a bit a byte (the lowest bit for the first byte):
// the bytes that end its plain run (controls, the quote, the backslash, DEL and from 0x80 up), its
// quotes, and its spaces and '=' (which make a name need quotes).
struct Window {
  std::uint64_t stops;
  std::uint64_t quotes;
  std::uint64_t spaces;
};

// Adding kPlainShift moves the printable bytes 0x20 to 0x7E to the lowest signed bytes, -128 to
// kPlainLast, and every other byte (a control, DEL, 0x80 and up) above them: one add and one
// signed compare find them all.
constexpr char kPlainShift = 0x60;
constexpr char kPlainLast = static_cast<char>(0x7E + 0x60 - 0x100);

#if defined(__AVX2__)
constexpr std::size_t kWindow = 32;

template <bool kSpaces>
Window windowAt(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const auto mask = [](__m256i m) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(m))};
  };
  const __m256i quote = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'));
  const __m256i stops = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_add_epi8(v, _mm256_set1_epi8(kPlainShift)),
                                        _mm256_set1_epi8(kPlainLast)),
                      quote),
      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')));
  Window w{.stops = mask(stops), .quotes = mask(quote), .spaces = 0};
  if constexpr (kSpaces) {
    w.spaces = mask(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')),
                                    _mm256_cmpeq_epi8(v, _mm256_set1_epi8('='))));
  }
  return w;
}
#else
constexpr std::size_t kWindow = 16;

template <bool kSpaces>
Window windowAt(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto mask = [](__m128i m) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(m))};
  };
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i stops = _mm_or_si128(
      _mm_or_si128(
          _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(kPlainShift)), _mm_set1_epi8(kPlainLast)),
          quote),
      _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  Window w{.stops = mask(stops), .quotes = mask(quote), .spaces = 0};
  if constexpr (kSpaces) {
    w.spaces = mask(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('='))));
  }
  return w;
}
#endif

std::size_t firstBit(std::uint64_t mask) {
  return static_cast<std::size_t>(std::countr_zero(mask));
}
#endif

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
    return readScalar(root, Text{});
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
  [[gnu::always_inline]] JsonError readScalar(std::uint32_t& index, const Text& name) {
    JsonNode node{.name_in_input = name.in_input,
                  .name_plain = name.plain,
                  .name_needs_quotes = name.needs_quotes,
                  .name_offset = name.offset,
                  .name_length = name.length};
    switch (*p_) {
      case '"': {
        Text t;
        if (const JsonError e = readString<false>(t); e != JsonError::kNone) return e;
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

  // The first byte from `q` on that ends a plain run of a string (see Window), or end_: a vector
  // at a time, the last one overlapping bytes already judged.
  [[nodiscard]] const char* skipToStop(const char* q) const {
#if defined(__SSE2__)
    for (; static_cast<std::size_t>(end_ - q) >= kWindow; q += kWindow) {
      if (const std::uint64_t stops = windowAt<false>(q).stops; stops != 0)
        return q + firstBit(stops);
    }
    if (q == end_) return q;
    if (static_cast<std::size_t>(end_ - begin_) >= kWindow) {
      const std::uint64_t stops =
          windowAt<false>(end_ - kWindow).stops >> (kWindow - static_cast<std::size_t>(end_ - q));
      return stops != 0 ? q + firstBit(stops) : end_;
    }
#endif
    return q + text::detail::findSpecialByte({q, static_cast<std::size_t>(end_ - q)});
  }

  // Moves p_ past bytes a string holds as they are: all but the quote, the backslash, controls
  // and bytes that are not well-formed UTF-8. Tells whether it passed DEL or non-ASCII bytes.
  bool skipPlain() {
    bool non_ascii = false;
    while (true) {
      p_ = skipToStop(p_);
      if (p_ >= end_) return non_ascii;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == 0x7F) {
        ++p_;
      } else if (c >= 0x80) {
        const text::Utf8Char u = text::decodeUtf8(rest());
        if (u.length == 0) return non_ascii;
        p_ += u.length;
      } else {
        return non_ascii;
      }
      non_ascii = true;
    }
  }

  // Reads the string at p_ (its opening quote). A string without escapes or bad bytes, the usual
  // case, stays where it is in the input; any other is decoded into the text store. A short one,
  // most names and values, is judged in one vector, or in the last vector of the input when the
  // input ends within a vector (no byte past the input is read).
  template <bool kName>
  [[gnu::always_inline]] JsonError readString(Text& t) {
    const char* const body = p_ + 1;
    const char* from = body;
#if defined(__SSE2__)
    // The text ends at the first stop when that is a quote: `first` is its bit in `w` shifted.
    const auto done = [&](std::size_t offset, std::uint64_t first, bool spaces) {
      const std::size_t length = offset + firstBit(first);
      t = Text{.offset = offsetOf(body),
               .length = static_cast<std::uint32_t>(length),
               .in_input = true,
               .plain = true,
               .needs_quotes = kName && spaces};
      p_ = body + length + 1;
      return JsonError::kNone;
    };
    const auto left_in_body = static_cast<std::size_t>(end_ - body);
    if (left_in_body >= kWindow) {
      const Window w = windowAt<kName>(body);
      const std::uint64_t first = w.stops & (0 - w.stops);
      if ((first & w.quotes) != 0) return done(0, first, (w.spaces & (first - 1)) != 0);
      if (w.stops == 0) {
        from = body + kWindow;
        // Texts up to two vectors long, such as times, are judged inline too.
        if (left_in_body >= 2 * kWindow) {
          const Window w2 = windowAt<kName>(from);
          const std::uint64_t first2 = w2.stops & (0 - w2.stops);
          if ((first2 & w2.quotes) != 0) {
            return done(kWindow, first2, w.spaces != 0 || (w2.spaces & (first2 - 1)) != 0);
          }
          if (w2.stops == 0) from += kWindow;
        }
      }
    } else if (static_cast<std::size_t>(end_ - begin_) >= kWindow) {
      // The input ends within a vector: its last vector, shifted so that bit 0 is body[0].
      const std::size_t shift = kWindow - left_in_body;
      const Window w = windowAt<kName>(end_ - kWindow);
      const std::uint64_t stops = w.stops >> shift;
      const std::uint64_t first = stops & (0 - stops);
      if ((first & (w.quotes >> shift)) != 0) {
        return done(0, first, ((w.spaces >> shift) & (first - 1)) != 0);
      }
    }
#endif
    t = readLongString<kName>(body, from);
    return t.error;
  }

  // The rest of readString, past the vector it judged: bytes before `from` are plain ASCII.
  template <bool kName>
  [[gnu::noinline]] Text readLongString(const char* body, const char* from) {
    p_ = from;
    const bool non_ascii = skipPlain();
    if (p_ < end_ && *p_ == '"') {
      const std::string_view text(body, static_cast<std::size_t>(p_ - body));
      ++p_;
      return Text{.offset = offsetOf(body),
                  .length = static_cast<std::uint32_t>(text.size()),
                  .in_input = true,
                  .plain = !non_ascii,
                  .needs_quotes = kName && needsQuotes(text)};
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
                .needs_quotes = kName && needsQuotes(text)};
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
    while (true) {
      Text name;
      if constexpr (kObject) {
        if (p_ >= end_ || *p_ != '"') {
          skipSomeSpace();
          if (p_ >= end_) return JsonError::kUnexpectedEnd;
          if (*p_ != '"') return JsonError::kUnexpectedCharacter;
        }
        if (const JsonError e = readString<true>(name); e != JsonError::kNone) return e;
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
      } else if (e = readScalar(child, name); e != JsonError::kNone) {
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

}  // namespace hello::console
