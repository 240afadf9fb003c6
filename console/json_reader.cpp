#include <hello/console/json_reader.h>
#include <hello/text/scan.h>
#include <hello/text/utf8.h>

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

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
class JsonParser {
 public:
  JsonParser(std::string_view in, JsonReadOptions options, JsonDocument& doc)
      : in_(in), keep_bad_bytes_(options.keep_bad_bytes), doc_(doc) {}

  [[nodiscard]] std::size_t position() const { return pos_; }

  JsonError parseRoot() {
    // Decoding grows a text at most threefold (a bad byte becomes U+FFFD), within 32-bit offsets.
    if (in_.size() >= UINT32_MAX / 4) return JsonError::kTooLarge;
    std::uint32_t root = 0;
    return parseValue(root, 0);
  }

 private:
  void skipSpace() {
    // Compact lines have no white space between tokens: one compare settles most calls.
    while (pos_ < in_.size() && static_cast<unsigned char>(in_[pos_]) <= ' ' &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // The input from pos_ on (pos_ never passes the end).
  [[nodiscard]] std::string_view rest() const { return {in_.data() + pos_, in_.size() - pos_}; }

  bool consumeWord(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::uint32_t addNode(JsonKind kind) {
    doc_.nodes_.push_back(JsonNode{.kind = kind});
    return static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
  }

  JsonError parseValue(std::uint32_t& index, int depth) {
    skipSpace();
    if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
    switch (in_[pos_]) {
      case '{': return parseContainer(index, depth, JsonKind::kObject);
      case '[': return parseContainer(index, depth, JsonKind::kArray);
      case '"': {
        index = addNode(JsonKind::kString);
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        bool in_input = false;
        if (const JsonError e = parseString(offset, length, in_input); e != JsonError::kNone)
          return e;
        doc_.nodes_[index].text_offset = offset;
        doc_.nodes_[index].text_length = length;
        doc_.nodes_[index].text_in_input = in_input;
        doc_.nodes_[index].text_plain = string_plain_;
        return JsonError::kNone;
      }
      case 't': return parseWord(index, "true", JsonKind::kTrue);
      case 'f': return parseWord(index, "false", JsonKind::kFalse);
      case 'n': return parseWord(index, "null", JsonKind::kNull);
      default:
        if (in_[pos_] == '-' || isDigit(in_[pos_])) return parseNumber(index);
        return JsonError::kUnexpectedCharacter;
    }
  }

  JsonError parseWord(std::uint32_t& index, std::string_view word, JsonKind kind) {
    if (!consumeWord(word)) {
      return in_.size() - pos_ < word.size() && word.starts_with(in_.substr(pos_))
                 ? JsonError::kUnexpectedEnd
                 : JsonError::kUnexpectedCharacter;
    }
    index = addNode(kind);
    return JsonError::kNone;
  }

  // The grammar -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written.
  JsonError parseNumber(std::uint32_t& index) {
    const std::size_t start = pos_;
    const auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < in_.size() && isDigit(in_[pos_])) ++pos_;
      return pos_ - from;
    };
    const auto end_or_bad = [&] {
      return pos_ >= in_.size() ? JsonError::kUnexpectedEnd : JsonError::kBadNumber;
    };
    if (in_[pos_] == '-') ++pos_;
    if (pos_ < in_.size() && in_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return end_or_bad();
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return end_or_bad();
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (digits() == 0) return end_or_bad();
    }
    index = addNode(JsonKind::kNumber);
    doc_.nodes_[index].text_offset = static_cast<std::uint32_t>(start);
    doc_.nodes_[index].text_length = static_cast<std::uint32_t>(pos_ - start);
    doc_.nodes_[index].text_in_input = true;
    doc_.nodes_[index].text_plain = true;
    return JsonError::kNone;
  }

  // Four hexadecimal digits after "\u".
  JsonError parseHex4(char32_t& code) {
    if (in_.size() - pos_ < 4) return JsonError::kUnexpectedEnd;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hexValue(in_[pos_++]);
      if (v < 0) return JsonError::kBadEscape;
      code = (code << 4) | static_cast<char32_t>(v);
    }
    return JsonError::kNone;
  }

  // Moves pos_ past bytes a string holds as they are: all but the quote, the backslash, controls
  // and bytes that are not well-formed UTF-8. Scans a word or a vector at a time.
  void skipPlain() {
    while (true) {
      pos_ += text::internal::findSpecialByte(rest());
      if (pos_ >= in_.size()) return;
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == 0x7F) {
        saw_non_ascii_ = true;
        ++pos_;
      } else if (c >= 0x80) {
        const text::Utf8Char u = text::decodeUtf8(rest());
        if (u.length == 0) return;
        saw_non_ascii_ = true;
        pos_ += u.length;
      } else {
        return;
      }
    }
  }

  // Reads the string at pos_ (its opening quote). A string without escapes or bad bytes, the
  // usual case, stays where it is in the input; any other is decoded into the text store.
  // Afterwards string_plain_ tells whether the text surely holds no control character.
  JsonError parseString(std::uint32_t& offset, std::uint32_t& length, bool& in_input) {
    const std::size_t begin = ++pos_;
    saw_non_ascii_ = false;
    skipPlain();
    if (pos_ < in_.size() && in_[pos_] == '"') {
      offset = static_cast<std::uint32_t>(begin);
      length = static_cast<std::uint32_t>(pos_ - begin);
      in_input = true;
      string_plain_ = !saw_non_ascii_;
      ++pos_;
      return JsonError::kNone;
    }
    std::string& out = doc_.strings_;
    const std::size_t start = out.size();
    out.append(in_.substr(begin, pos_ - begin));
    in_input = false;
    string_plain_ = false;  // Escapes may have made anything; not worth finding out here.
    while (true) {
      const std::size_t run = pos_;
      skipPlain();
      out.append(in_.substr(run, pos_ - run));
      if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        break;
      }
      if (c < 0x20) return JsonError::kControlInString;
      if (c >= 0x80) {
        const std::size_t n = text::decodeUtf8(rest()).length;
        if (n == 0) {
          if (keep_bad_bytes_) {
            out.push_back(in_[pos_]);
          } else {
            text::appendUtf8(out, kReplacement);
          }
          ++pos_;
        } else {
          out.append(in_.substr(pos_, n));
          pos_ += n;
        }
        continue;
      }
      if (const JsonError e = parseEscape(out); e != JsonError::kNone) return e;
    }
    offset = static_cast<std::uint32_t>(start);
    length = static_cast<std::uint32_t>(out.size() - start);
    return JsonError::kNone;
  }

  JsonError parseEscape(std::string& out) {
    ++pos_;  // The backslash.
    if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
    const char e = in_[pos_++];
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
    if (code >= 0xD800 && code <= 0xDBFF && in_.substr(pos_, 2) == "\\u") {
      // A high surrogate pairs with a low one that follows at once; anything else leaves it lone.
      const std::size_t save = pos_;
      pos_ += 2;
      char32_t low = 0;
      if (const JsonError err = parseHex4(low); err != JsonError::kNone) return err;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        text::appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        return JsonError::kNone;
      }
      pos_ = save;  // The second escape is read again on its own.
    }
    if (code >= 0xD800 && code <= 0xDFFF) code = kReplacement;
    text::appendUtf8(out, code);
    return JsonError::kNone;
  }

  JsonError parseContainer(std::uint32_t& index, int depth, JsonKind kind) {
    if (depth >= JsonDocument::kMaxDepth) return JsonError::kTooDeep;
    index = addNode(kind);
    const char close = kind == JsonKind::kObject ? '}' : ']';
    ++pos_;
    skipSpace();
    if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
    if (in_[pos_] == close) {
      ++pos_;
      return JsonError::kNone;
    }
    std::uint32_t last = kNoNode;
    while (true) {
      std::uint32_t name_offset = 0;
      std::uint32_t name_length = 0;
      bool name_in_input = false;
      bool name_plain = false;
      if (kind == JsonKind::kObject) {
        skipSpace();
        if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
        if (in_[pos_] != '"') return JsonError::kUnexpectedCharacter;
        if (const JsonError e = parseString(name_offset, name_length, name_in_input);
            e != JsonError::kNone) {
          return e;
        }
        name_plain = string_plain_;
        skipSpace();
        if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
        if (in_[pos_] != ':') return JsonError::kUnexpectedCharacter;
        ++pos_;
      }
      std::uint32_t child = kNoNode;
      if (const JsonError e = parseValue(child, depth + 1); e != JsonError::kNone) return e;
      doc_.nodes_[child].name_offset = name_offset;
      doc_.nodes_[child].name_length = name_length;
      doc_.nodes_[child].name_in_input = name_in_input;
      doc_.nodes_[child].name_plain = name_plain;
      if (last == kNoNode) {
        doc_.nodes_[index].first_child = child;
      } else {
        doc_.nodes_[last].next = child;
      }
      last = child;
      skipSpace();
      if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
      if (in_[pos_] == close) {
        ++pos_;
        return JsonError::kNone;
      }
      if (in_[pos_] != ',') return JsonError::kUnexpectedCharacter;
      ++pos_;
    }
  }

  std::string_view in_;
  bool keep_bad_bytes_;
  std::size_t pos_ = 0;
  bool saw_non_ascii_ = false;  // DEL or a byte from 0x80 up.
  bool string_plain_ = false;
  JsonDocument& doc_;
};

std::error_code JsonDocument::parse(std::string_view bytes, JsonReadOptions options) {
  input_ = bytes;
  nodes_.clear();
  strings_.clear();
  JsonParser parser(bytes, options, *this);
  const JsonError error = parser.parseRoot();
  end_ = parser.position();
  return error == JsonError::kNone ? std::error_code() : make_error_code(error);
}

}  // namespace hello::console
