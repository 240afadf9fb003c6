// hello/console/json_reader.h: reads the first JSON value of a log line into a flat tree. It
// keeps numbers as their literal text, replaces lone surrogate escapes in strings by U+FFFD, and
// ill-formed UTF-8 too unless asked to keep those bytes; it never reads past the bytes it is
// given, nests at most kMaxDepth deep, and costs time linear in the input. One document belongs
// to one thread.
#ifndef HELLO_CONSOLE_JSON_READER_H_
#define HELLO_CONSOLE_JSON_READER_H_

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace hello::console {

enum class JsonError {
  kNone = 0,
  kUnexpectedEnd,
  kUnexpectedCharacter,
  kControlInString,
  kBadEscape,
  kBadNumber,
  kTooDeep,
  kTooLarge,
};

// Errors of the reader; their messages describe the fault, e.g. "unexpected end of JSON input".
const std::error_category& jsonCategory();
inline std::error_code make_error_code(JsonError e) {  // NOLINT(readability-identifier-naming)
  return {static_cast<int>(e), jsonCategory()};
}

enum class JsonKind : std::uint8_t { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };

inline constexpr std::uint32_t kNoNode = UINT32_MAX;

// One value. A string holds its decoded text, a number its literal text; the children of an array
// or object are linked through `next`, and a member of an object has a name.
// Read the texts through JsonDocument::text and name; the offsets and flags are the reader's own
// bookkeeping (text_plain and name_plain let a renderer skip escaping, name_needs_quotes tells it
// without a look at the name whether it must quote the name). `mark` is the reader's user's: the
// reader leaves it 0, and readLine notes there what a member is to the line. 32 bytes.
struct JsonNode {
  JsonKind kind = JsonKind::kNull;
  bool text_in_input = false;  // The text is a piece of the input, not of the text store.
  bool name_in_input = false;
  // The text surely holds only printable ASCII (0x20 to 0x7E); a string's then has no quote and
  // no backslash either (it stood in the input without an escape).
  bool text_plain = false;
  bool name_plain = false;
  bool name_needs_quotes = false;  // The name holds a space, a tab, '=' or '"'.
  std::uint8_t mark = 0;
  std::uint32_t text_offset = 0;
  std::uint32_t text_length = 0;
  std::uint32_t name_offset = 0;
  std::uint32_t name_length = 0;
  std::uint32_t first_child = kNoNode;
  std::uint32_t next = kNoNode;
};

// How a document is read.
struct JsonReadOptions {
  // Bytes of a string that are not well-formed UTF-8 stay in its text as they are (for a viewer
  // that shows them as \xNN), rather than each becoming U+FFFD.
  bool keep_bad_bytes = false;
};

// Which members of a root object JsonDocument::parseMembers reads into nodes: those whose first
// byte and length `shapes` holds (bit min(length, 63) of shapes[first byte], a table of 256
// words: a test of two loads and a shift, which may take more members than a caller needs, never
// fewer), those whose (decoded) names are among `names`, and those of an empty name.
struct JsonMemberTest {
  const std::uint64_t* shapes = nullptr;
  std::span<const std::string_view> names;

  [[nodiscard]] bool wants(std::string_view name) const {
    if (name.empty() ||
        ((shapes[static_cast<unsigned char>(name[0])] >> std::min<std::size_t>(name.size(), 63)) &
         1U) != 0) {
      return true;
    }
    for (const std::string_view wanted : names) {
      if (wanted == name) return true;
    }
    return false;
  }
};

class JsonDocument {
 public:
  static constexpr int kMaxDepth = 64;

  // Reads the first JSON value of `bytes` (white space before it is skipped; whatever follows it
  // is ignored). On success the root is node 0. Reuses its storage from one call to the next.
  std::error_code parse(std::string_view bytes, JsonReadOptions options = {});
  // Reads as parse() does, and accepts and refuses the same bytes with the same error and end(),
  // but of a root object only the members `wanted` wants are nodes (in their order): the others
  // are read only to check them, and are not in the document. A root of another kind is read
  // whole.
  std::error_code parseMembers(std::string_view bytes, JsonMemberTest wanted,
                               JsonReadOptions options = {});

  [[nodiscard]] const JsonNode& node(std::uint32_t index) const { return nodes_[index]; }
  // Sets the mark of a node of the document read last.
  void setMark(std::uint32_t index, std::uint8_t mark) { nodes_[index].mark = mark; }
  // The node's number in the document (its index for node()).
  [[nodiscard]] std::uint32_t indexOf(const JsonNode& n) const {
    return static_cast<std::uint32_t>(&n - nodes_.data());
  }
  // Where reading stopped: just after the first value when parse() succeeded.
  [[nodiscard]] std::size_t end() const { return end_; }
  // A string's text, a number's literal text, or a member's name. Texts that needed no decoding
  // are views of the input, so they last as long as the bytes given to parse().
  // (The reader made the offsets, so they need no check.)
  [[nodiscard]] std::string_view text(const JsonNode& n) const {
    return {(n.text_in_input ? input_.data() : strings_.data()) + n.text_offset, n.text_length};
  }
  [[nodiscard]] std::string_view name(const JsonNode& n) const {
    return {(n.name_in_input ? input_.data() : strings_.data()) + n.name_offset, n.name_length};
  }

 private:
  friend class JsonParser;
  std::string_view input_;
  std::size_t end_ = 0;
  // The reader's storage, grown ahead of the nodes it writes: its size is its capacity, and the
  // nodes past those of the last parse() are left over from earlier ones.
  std::vector<JsonNode> nodes_;
  std::string strings_;
};

}  // namespace hello::console

template <>
struct std::is_error_code_enum<hello::console::JsonError> : std::true_type {};

#endif  // HELLO_CONSOLE_JSON_READER_H_
