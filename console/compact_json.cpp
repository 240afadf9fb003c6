#include "internal/compact_json.h"

#include <algorithm>
#include <cstring>

#include <hello/text/detail/thread_scratch.h>

namespace hello::console::internal {
namespace {

// The members of the objects being written, nested ones after those of the object around them.
struct MemberList {
  std::vector<DecodedMember> members;
};

// Appends the members of `object` in the order they stood.
void collectMembers(const JsonDocument& doc, const JsonNode& object,
                    std::vector<DecodedMember>& out) {
  for (std::uint32_t i = object.first_child; i != kNoNode; i = doc.node(i).next) {
    out.emplace_back(doc.name(doc.node(i)), i);
  }
}

}  // namespace

void sortMembersKeepLast(std::vector<DecodedMember>& members, std::size_t from) {
  if (members.size() - from < 2) return;  // None, or one: sorted, and no name twice.
  // Pointers, not the vector: its size is not read again on every step of the loops.
  DecodedMember* const first = members.data() + from;
  DecodedMember* const last = members.data() + members.size();
  if (last - first <= 16) {  // A line's handful of fields: insertion sort, no recursion.
    // Whether two members' prefixes were found the same. A member moving down meets each of the
    // sorted ones with its prefix before it passes any smaller, so when none was met no two
    // members share a prefix, no name is there twice, and the pass that drops them is skipped.
    bool tie = false;
    for (DecodedMember* i = first + 1; i < last; ++i) {
      const DecodedMember m = *i;
      moveDown(first, i, m, tie);
    }
    if (!tie) return;
  } else {
    std::sort(first, last, before);
  }
  dropRepeatedNames(members, from);
}

void dropRepeatedNames(std::vector<DecodedMember>& members, std::size_t from) {
  DecodedMember* const first = members.data() + from;
  DecodedMember* const last = members.data() + members.size();
  DecodedMember* out = first;
  for (DecodedMember* it = first; it != last; ++it) {
    const DecodedMember* next = it + 1;
    if (next != last && next->prefix == it->prefix && sameName(*next, *it)) continue;
    *out++ = *it;
  }
  members.erase(members.begin() + (out - members.data()), members.end());
}

bool isStackTraceName(std::string_view name) {
  // Compares of a constant length, which the compiler does inline.
  const auto is = [name]<std::size_t N>(const char(&literal)[N]) {
    return std::memcmp(name.data(), literal, N - 1) == 0;
  };
  switch (name.size()) {
    case 5: return is("stack");
    case 8: return is("exc_info");
    case 9: return is("exception") || is("traceback") || is("backtrace");
    case 10: return is("stacktrace");
    case 11: return is("stack_trace");
    default: return false;
  }
}

bool isFrameList(const JsonDocument& doc, const JsonNode& value) {
  if (value.kind != JsonKind::kArray || value.first_child == kNoNode) return false;
  const JsonKind kind = doc.node(value.first_child).kind;
  if (kind != JsonKind::kString && kind != JsonKind::kObject) return false;
  for (std::uint32_t i = value.first_child; i != kNoNode; i = doc.node(i).next) {
    if (doc.node(i).kind != kind) return false;
  }
  return true;
}

void appendCompactJson(LineBuffer& out, const JsonDocument& doc, const JsonNode& value,
                       const CompactStyle& style) {
  switch (value.kind) {
    case JsonKind::kNull: out += "null"; return;
    case JsonKind::kFalse: out += "false"; return;
    case JsonKind::kTrue: out += "true"; return;
    case JsonKind::kNumber: out += doc.text(value); return;
    case JsonKind::kString: style.write_text(out, doc.text(value)); return;
    case JsonKind::kArray: {
      out.push_back('[');
      bool first = true;
      for (std::uint32_t i = value.first_child; i != kNoNode; i = doc.node(i).next) {
        const JsonNode& element = doc.node(i);
        if ((element.mark & detail::kHiddenMark) != 0) continue;  // Read as a part of the line.
        if (!first) out.push_back(',');
        first = false;
        appendCompactJson(out, doc, element, style);
      }
      out.push_back(']');
      return;
    }
    case JsonKind::kObject: {
      // The members go on the end of the thread's one list, and are taken off again after, so
      // that writing allocates nothing once the list has grown.
      std::vector<DecodedMember>& members = text::detail::ThreadScratch<MemberList>::get().members;
      const std::size_t base = members.size();
      collectMembers(doc, value, members);
      sortMembersKeepLast(members, base);
      const std::size_t end = members.size();
      out.push_back('{');
      bool first = true;
      // This object's own stack traces go before those its members' values add after them.
      std::size_t own = style.stacks != nullptr ? style.stacks->size() : 0;
      for (std::size_t i = base; i < end; ++i) {
        const DecodedMember m = members[i];  // A copy: the list grows under the nested values.
        const JsonNode& member = doc.node(m.node);
        if ((member.mark & detail::kHiddenMark) != 0) continue;  // Read as a part of the line.
        if (style.stacks != nullptr && (member.mark & detail::kStackMark) != 0) {
          style.stacks->insert(style.stacks->begin() + static_cast<std::ptrdiff_t>(own++), &member);
          continue;
        }
        if (!first) out.push_back(',');
        first = false;
        style.write_text(out, m.name);
        out.push_back(':');
        appendCompactJson(out, doc, member, style);
      }
      out.push_back('}');
      members.resize(base);
      return;
    }
  }
}

}  // namespace hello::console::internal
