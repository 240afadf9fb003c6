#include "internal/compact_json.h"

#include <algorithm>
#include <cstring>

namespace hello::console::internal {
namespace {

// Appends the members of `object` in the order they stood.
void collectMembers(const JsonDocument& doc, const JsonNode& object,
                    std::vector<DecodedMember>& out) {
  for (std::uint32_t i = object.first_child; i != kNoNode; i = doc.node(i).next) {
    out.push_back({doc.name(doc.node(i)), i});
  }
}

}  // namespace

void sortMembersKeepLast(std::vector<DecodedMember>& members) {
  // Node numbers grow in document order, so they break ties as a stable sort would, without its
  // buffer.
  const auto before = [](const DecodedMember& a, const DecodedMember& b) {
    // The first bytes settle most comparisons without a call to compare the rest.
    if (!a.name.empty() && !b.name.empty() && a.name[0] != b.name[0]) {
      return static_cast<unsigned char>(a.name[0]) < static_cast<unsigned char>(b.name[0]);
    }
    return a.name != b.name ? a.name < b.name : a.node < b.node;
  };
  if (members.size() <= 16) {  // A line's handful of fields: insertion sort, no recursion.
    for (std::size_t i = 1; i < members.size(); ++i) {
      const DecodedMember m = members[i];
      std::size_t j = i;
      for (; j > 0 && before(m, members[j - 1]); --j) members[j] = members[j - 1];
      members[j] = m;
    }
  } else {
    std::sort(members.begin(), members.end(), before);
  }
  auto out = members.begin();
  for (auto it = members.begin(); it != members.end(); ++it) {
    const auto next = it + 1;
    if (next != members.end() && next->name == it->name) continue;
    *out++ = *it;
  }
  members.erase(out, members.end());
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
      for (std::uint32_t i = value.first_child; i != kNoNode; i = doc.node(i).next) {
        if (i != value.first_child) out.push_back(',');
        appendCompactJson(out, doc, doc.node(i), style);
      }
      out.push_back(']');
      return;
    }
    case JsonKind::kObject: {
      std::vector<DecodedMember> members;
      collectMembers(doc, value, members);
      sortMembersKeepLast(members);
      out.push_back('{');
      bool first = true;
      for (const DecodedMember& m : members) {
        const JsonNode& member = doc.node(m.node);
        if (m.node == style.hidden) continue;
        if (style.stacks != nullptr && isStackTrace(doc, m.name, member)) {
          style.stacks->push_back(doc.text(member));
          continue;
        }
        if (!first) out.push_back(',');
        first = false;
        style.write_text(out, m.name);
        out.push_back(':');
        appendCompactJson(out, doc, member, style);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace hello::console::internal
