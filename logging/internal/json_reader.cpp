/*
 * Parses JSON text into the flat node array of a JsonDocument. JsonDocument::parse empties the
 * document and runs one JsonParser over the bytes; parseValue picks a reader by the first
 * character, and parseContainer calls parseValue again for its members, so the readers share one
 * position in the input. Nodes link to each other by index and give their text by offset and
 * length, either in the input or in the document's store of decoded strings. The first failure
 * ends the parse with a std::error_code of the category defined here.
 */
#include "logging/internal/json_reader.h"

#include "cmdline/utf8.h"
#include "logging/internal/json.h"

namespace logging::internal {
namespace {

class JsonErrorCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "json"; }
  [[nodiscard]] std::string message(int code) const override {
    switch (static_cast<JsonError>(code)) {
      case JsonError::kUnexpectedEnd: return "unexpected end of JSON input";
      case JsonError::kUnexpectedCharacter: return "invalid character in JSON value";
      case JsonError::kControlInString: return "invalid control character in JSON string";
      case JsonError::kBadEscape: return "invalid escape in JSON string";
      case JsonError::kBadNumber: return "invalid JSON number";
      case JsonError::kTooDeep: return "JSON value nested too deep";
      case JsonError::kTooLarge: return "JSON input too large";
    }
    // Reached by a code that matches no enumerator above, since an error_code can carry any int.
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

// Error categories compare by address, so errors have to refer to this one object, which is built
// on first use.
const std::error_category& jsonCategory() {
  static const JsonErrorCategory kCategory;
  return kCategory;
}

// A recursive-descent reader over one input; recursion is bounded by JsonDocument::kMaxDepth.
class JsonParser {
 public:
  JsonParser(std::string_view in, JsonDocument& doc) : in_(in), doc_(doc) {}

  std::error_code parseRoot() {
    // Decoding grows a text at most threefold (a bad byte becomes U+FFFD), within 32-bit offsets.
    if (in_.size() >= UINT32_MAX / 4) return JsonError::kTooLarge;
    // The index is not needed afterwards: parse() has cleared nodes_, and a value's own node is
    // added before those of its children, so the root is node 0.
    std::uint32_t root = 0;
    return parseValue(root, 0);
  }

 private:
  void skipSpace() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool consumeWord(std::string_view word) {
    // Near the end substr returns fewer characters, which compare unequal, so a word cut short
    // consumes nothing.
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::uint32_t addNode(JsonKind kind) {
    doc_.nodes_.push_back(JsonNode{.kind = kind});
    return static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
  }

  std::error_code parseValue(std::uint32_t& index, int depth) {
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
        if (const std::error_code e = parseString(offset, length, in_input)) return e;
        doc_.nodes_[index].text_offset = offset;
        doc_.nodes_[index].text_length = length;
        doc_.nodes_[index].text_in_input = in_input;
        return {};
      }
      case 't': return parseWord(index, "true", JsonKind::kTrue);
      case 'f': return parseWord(index, "false", JsonKind::kFalse);
      case 'n': return parseWord(index, "null", JsonKind::kNull);
      default:
        if (in_[pos_] == '-' || isDigit(in_[pos_])) return parseNumber(index);
        return JsonError::kUnexpectedCharacter;
    }
  }

  std::error_code parseWord(std::uint32_t& index, std::string_view word, JsonKind kind) {
    if (!consumeWord(word)) {
      // Input that ends inside the word, such as "tru", is an unexpected end; "trx" has three
      // characters left too but is no prefix of "true", so it is an unexpected character.
      return in_.size() - pos_ < word.size() && word.starts_with(in_.substr(pos_))
                 ? JsonError::kUnexpectedEnd
                 : JsonError::kUnexpectedCharacter;
    }
    index = addNode(kind);
    return {};
  }

  // The grammar -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written.
  std::error_code parseNumber(std::uint32_t& index) {
    const std::size_t start = pos_;
    const auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < in_.size() && isDigit(in_[pos_])) ++pos_;
      return pos_ - from;
    };
    // Tells a number cut off by the end of the input ("1.") from one with a wrong character in it
    // ("1.x").
    const auto end_or_bad = [&] {
      return pos_ >= in_.size() ? JsonError::kUnexpectedEnd : JsonError::kBadNumber;
    };
    if (in_[pos_] == '-') ++pos_;
    if (pos_ < in_.size() && in_[pos_] == '0') {
      // A leading zero stands alone: of [01] only the 0 is taken, and parseContainer then refuses
      // the 1, which is neither a comma nor the bracket.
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
    // Only the range of the text is stored, so a number of any size or precision passes here
    // without overflow or rounding.
    index = addNode(JsonKind::kNumber);
    doc_.nodes_[index].text_offset = static_cast<std::uint32_t>(start);
    doc_.nodes_[index].text_length = static_cast<std::uint32_t>(pos_ - start);
    doc_.nodes_[index].text_in_input = true;
    return {};
  }

  // Four hexadecimal digits after "\u".
  std::error_code parseHex4(char32_t& code) {
    if (in_.size() - pos_ < 4) return JsonError::kUnexpectedEnd;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hexValue(in_[pos_++]);
      if (v < 0) return JsonError::kBadEscape;
      // Each digit shifts the earlier ones up by four bits: "00e9" gives 0, 0, 0xE and then 0xE9.
      code = (code << 4) | static_cast<char32_t>(v);
    }
    return {};
  }

  // Moves pos_ past bytes a string holds as they are: all but the quote, the backslash, controls
  // and bytes that are not well-formed UTF-8. Scans a word or a vector at a time.
  void skipPlain() {
    while (true) {
      pos_ += findSpecialByte(in_.substr(pos_));
      if (pos_ >= in_.size()) return;
      const auto c = static_cast<unsigned char>(in_[pos_]);
      // JSON allows a raw DEL in a string, so the scan goes on after it instead of treating it as
      // a control.
      if (c == 0x7F) {
        ++pos_;
      } else if (c >= 0x80) {
        const std::size_t n = cmdline::decodeUtf8(in_.substr(pos_)).length;
        if (n == 0) return;
        pos_ += n;
      } else {
        return;
      }
    }
  }

  // Reads the string at pos_ (its opening quote). A string without escapes or bad bytes, the
  // usual case, stays where it is in the input; any other is decoded into the text store.
  std::error_code parseString(std::uint32_t& offset, std::uint32_t& length, bool& in_input) {
    const std::size_t begin = ++pos_;
    skipPlain();
    if (pos_ < in_.size() && in_[pos_] == '"') {
      offset = static_cast<std::uint32_t>(begin);
      length = static_cast<std::uint32_t>(pos_ - begin);
      in_input = true;
      ++pos_;
      return {};
    }
    // From here the text is built in the store, first the plain part already passed, then runs and
    // escapes in turn. Its place is kept as an offset because the store may reallocate as it
    // grows. For a, \n, b in the input, four bytes, the stored length is 3.
    std::string& out = doc_.strings_;
    const std::size_t start = out.size();
    out.append(in_.substr(begin, pos_ - begin));
    in_input = false;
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
        const std::size_t n = cmdline::decodeUtf8(in_.substr(pos_)).length;
        if (n == 0) {
          // One bad byte gives one replacement character and the scan resumes at the very next
          // byte, so two bytes 0xFF become two U+FFFD, six bytes in all.
          cmdline::appendUtf8(out, kReplacement);
          ++pos_;
        } else {
          out.append(in_.substr(pos_, n));
          pos_ += n;
        }
        continue;
      }
      if (const std::error_code e = parseEscape(out)) return e;
    }
    offset = static_cast<std::uint32_t>(start);
    length = static_cast<std::uint32_t>(out.size() - start);
    return {};
  }

  std::error_code parseEscape(std::string& out) {
    ++pos_;  // The backslash.
    if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
    const char e = in_[pos_++];
    switch (e) {
      case '"': out.push_back('"'); return {};
      case '\\': out.push_back('\\'); return {};
      case '/': out.push_back('/'); return {};
      case 'b': out.push_back('\b'); return {};
      case 'f': out.push_back('\f'); return {};
      case 'n': out.push_back('\n'); return {};
      case 'r': out.push_back('\r'); return {};
      case 't': out.push_back('\t'); return {};
      case 'u': break;
      default: return JsonError::kBadEscape;
    }
    char32_t code = 0;
    if (const std::error_code err = parseHex4(code)) return err;
    if (code >= 0xD800 && code <= 0xDBFF && in_.substr(pos_, 2) == "\\u") {
      // A high surrogate pairs with a low one that follows at once; anything else leaves it lone.
      const std::size_t save = pos_;
      pos_ += 2;
      char32_t low = 0;
      if (const std::error_code err = parseHex4(low)) return err;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cmdline::appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        return {};
      }
      pos_ = save;  // The second escape is read again on its own.
    }
    // Covers a lone low surrogate as well; surrogates have no valid UTF-8 form.
    if (code >= 0xD800 && code <= 0xDFFF) code = kReplacement;
    cmdline::appendUtf8(out, code);
    return {};
  }

  std::error_code parseContainer(std::uint32_t& index, int depth, JsonKind kind) {
    // The root has depth 0, so kMaxDepth nested containers are accepted and one more is refused.
    // Scalars do not recurse and need no check.
    if (depth >= JsonDocument::kMaxDepth) return JsonError::kTooDeep;
    index = addNode(kind);
    const char close = kind == JsonKind::kObject ? '}' : ']';
    ++pos_;
    skipSpace();
    if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
    // Only here may the closing character come in place of a member. After a comma the loop
    // demands one, so [1,] fails in parseValue and an object fails for want of a quote.
    if (in_[pos_] == close) {
      ++pos_;
      return {};
    }
    std::uint32_t last = kNoNode;
    while (true) {
      std::uint32_t name_offset = 0;
      std::uint32_t name_length = 0;
      bool name_in_input = false;
      if (kind == JsonKind::kObject) {
        skipSpace();
        if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
        if (in_[pos_] != '"') return JsonError::kUnexpectedCharacter;
        if (const std::error_code e = parseString(name_offset, name_length, name_in_input)) {
          return e;
        }
        skipSpace();
        if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
        if (in_[pos_] != ':') return JsonError::kUnexpectedCharacter;
        ++pos_;
      }
      std::uint32_t child = kNoNode;
      if (const std::error_code e = parseValue(child, depth + 1)) return e;
      // The nodes are indexed afresh after parseValue, since adding nodes may have moved them.
      // Array elements get an empty name. Repeated names in an object are not merged: each stays a
      // child of its own, in input order.
      doc_.nodes_[child].name_offset = name_offset;
      doc_.nodes_[child].name_length = name_length;
      doc_.nodes_[child].name_in_input = name_in_input;
      if (last == kNoNode) {
        doc_.nodes_[index].first_child = child;
      } else {
        // Siblings need the link because a child's descendants lie between them: in [[5],6] the
        // nodes are outer 0, inner 1, 5 at 2 and 6 at 3, so node 1 points to node 3.
        doc_.nodes_[last].next = child;
      }
      last = child;
      skipSpace();
      if (pos_ >= in_.size()) return JsonError::kUnexpectedEnd;
      if (in_[pos_] == close) {
        ++pos_;
        return {};
      }
      if (in_[pos_] != ',') return JsonError::kUnexpectedCharacter;
      ++pos_;
    }
  }

  std::string_view in_;
  // Must not pass in_.size(): substr would throw, and in_.size() - pos_ would wrap around.
  std::size_t pos_ = 0;
  JsonDocument& doc_;
};

std::error_code JsonDocument::parse(std::string_view bytes) {
  // Text offsets of the new nodes refer to these bytes or to the emptied store. After an error the
  // nodes read so far remain, perhaps with incomplete links or text.
  input_ = bytes;
  nodes_.clear();
  strings_.clear();
  return JsonParser(bytes, *this).parseRoot();
}

}  // namespace logging::internal
