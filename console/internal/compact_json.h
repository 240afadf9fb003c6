// console/internal/compact_json.h: a decoded JSON value written again as compact JSON, as the
// console form shows nested values. Pure functions; any thread may call them.
#ifndef HELLO_CONSOLE_INTERNAL_COMPACT_JSON_H_
#define HELLO_CONSOLE_INTERNAL_COMPACT_JSON_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <hello/console/detail/line_state.h>
#include <hello/console/json_reader.h>
#include <hello/text/detail/json_string.h>
#include <hello/text/detail/line_buffer.h>

namespace hello::console::internal {

using text::detail::LineBuffer;

// The first eight bytes of `name` as a big-endian number, zeros after a shorter name: numbers
// in the order of the names' first eight bytes, so that most compares of names are one compare.
[[nodiscard]] inline std::uint64_t namePrefix(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t w = 0;
  if (n >= 8) {
    std::memcpy(&w, p, 8);
  } else if (n >= 4) {  // Two overlapping halves; the bytes past the name cleared.
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    if constexpr (std::endian::native == std::endian::little) {
      w = a | (std::uint64_t{b} << (8 * (n - 4)));
    } else {
      w = (std::uint64_t{a} << 32) | (std::uint64_t{b} << (8 * (8 - n)));
    }
  } else {
    // One to three bytes: the first, the middle and the last hold them all, in order once the
    // bytes past the name are cleared. Already in big-endian order.
    if (n == 0) return 0;
    const auto byte = [p](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])};
    };
    return (byte(0) << 56 | byte(n / 2) << 48 | byte(n - 1) << 40) &
           ~(~std::uint64_t{0} >> (8 * n));
  }
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// A named member of a decoded object: its name, its node number in the document, and the
// name's prefix (namePrefix), compared before the name.
struct DecodedMember {
  DecodedMember() = default;
  DecodedMember(std::string_view member_name, std::uint32_t member_node)
      : name(member_name), node(member_node), prefix(namePrefix(member_name)) {}

  std::string_view name;
  std::uint32_t node = kNoNode;
  std::uint64_t prefix = 0;
};

// Whether the names of `a` and `b`, whose prefixes are the same, are the same name. A name of
// eight bytes or fewer is then a prefix of the other (the bytes after it in the other's prefix are
// zeros, as after it in its own), so the lengths settle it.
[[nodiscard]] inline bool sameName(const DecodedMember& a, const DecodedMember& b) {
  const std::size_t n = a.name.size();
  return n == b.name.size() &&
         (n <= 8 || std::memcmp(a.name.data() + 8, b.name.data() + 8, n - 8) == 0);
}

// Whether `a` goes before `b`: by name in byte order, the prefixes compared first; then by node
// number, which grows in document order, so that it breaks ties as a stable sort would, without
// its buffer.
[[nodiscard]] inline bool before(const DecodedMember& a, const DecodedMember& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  const std::size_t an = a.name.size();
  const std::size_t bn = b.name.size();
  if (an > 8 && bn > 8) {
    if (const int c = std::memcmp(a.name.data() + 8, b.name.data() + 8, std::min(an, bn) - 8);
        c != 0) {
      return c < 0;
    }
  }
  return an != bn ? an < bn : a.node < b.node;
}

// Sorts the members from `from` on by name in ascending byte order (a name that is a prefix of
// another first) and keeps, of each name, the one that stood last.
void sortMembersKeepLast(std::vector<DecodedMember>& members, std::size_t from = 0);

// The step of an insertion sort: `m`, which stood at `at`, moved down among the sorted members
// from `first` to its place. `tie` is set when its prefix is found the same as another's.
inline void moveDown(DecodedMember* first, DecodedMember* at, const DecodedMember& m, bool& tie) {
  DecodedMember* j = at;
  for (; j > first; --j) {
    if (m.prefix != j[-1].prefix) {
      if (m.prefix > j[-1].prefix) break;
    } else {
      tie = true;
      if (!before(m, j[-1])) break;
    }
    *j = j[-1];
  }
  *j = m;
}

// Puts `m`, a member that stood after all of `members`, in its place among them, sorted as
// sortMembersKeepLast sorts; `tie` is set when its prefix is found the same as another's. A
// member moving down meets each of the sorted ones with its prefix before it passes any smaller,
// so while `tie` stays unset no two members share a prefix, and no name is there twice.
inline void insertMember(std::vector<DecodedMember>& members, const DecodedMember& m, bool& tie) {
  members.push_back(m);
  moveDown(members.data(), members.data() + members.size() - 1, m, tie);
}

// Of sorted members from `from` on, keeps of each name the one that stood last.
void dropRepeatedNames(std::vector<DecodedMember>& members, std::size_t from = 0);

// How a text (a string value or a member name) is written inside compact JSON: appendJsonString
// by default; a viewer may escape more.
using JsonTextWriter = void (*)(LineBuffer& out, std::string_view text);

// Whether `name` is one loggers give stack traces: stack, stacktrace, stack_trace, exc_info,
// exception, traceback, backtrace.
[[nodiscard]] bool isStackTraceName(std::string_view name);

// Whether the array `value` is a list of frames: not empty, and all texts or all objects.
[[nodiscard]] bool isFrameList(const JsonDocument& doc, const JsonNode& value);

// Whether a member named `name` holds a stack trace, under one of those names: a text with a line
// feed in it, or a list of frames (isFrameList), as loggers that write a trace frame by frame give
// it. Asked of every field: the usual answer comes without a call.
[[nodiscard]] inline bool isStackTrace(const JsonDocument& doc, std::string_view name,
                                       const JsonNode& value) {
  // The length first: most names are shorter than any of those.
  if (name.size() - 5 > 6 || (value.kind != JsonKind::kString && value.kind != JsonKind::kArray)) {
    return false;
  }
  // The first byte each length of those names may have (see isStackTraceName): most fields of
  // those lengths are turned away here, without the call.
  const char c = name[0];
  if (name.size() == 9 ? c != 'e' && c != 't' && c != 'b' : c != (name.size() == 8 ? 'e' : 's')) {
    return false;
  }
  if (!isStackTraceName(name)) return false;
  return value.kind == JsonKind::kString ? doc.text(value).find('\n') != std::string_view::npos
                                         : isFrameList(doc, value);
}

// How compact JSON is written.
struct CompactStyle {
  JsonTextWriter write_text = &text::detail::appendJsonString;
  // When set, members of objects that readLine marked as stack traces are left out, and their
  // values collected here: an object's own before those inside its members (an error's trace
  // before its causes'), each object's in the order they would have been written.
  std::vector<const JsonNode*>* stacks = nullptr;
};

// Appends `value` with no spaces anywhere: object members sorted by name with the last of a
// repeated name kept, array elements in order, numbers as their literal text; members and
// elements that readLine read as parts of the line (detail::kHiddenMark) left out.
void appendCompactJson(LineBuffer& out, const JsonDocument& doc, const JsonNode& value,
                       const CompactStyle& style);
inline void appendCompactJson(LineBuffer& out, const JsonDocument& doc, const JsonNode& value,
                              JsonTextWriter write_text = &text::detail::appendJsonString) {
  appendCompactJson(out, doc, value, CompactStyle{.write_text = write_text});
}

}  // namespace hello::console::internal

#endif  // HELLO_CONSOLE_INTERNAL_COMPACT_JSON_H_
