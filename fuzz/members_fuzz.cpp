// Any bytes as the names of an object's members, one a line (up to 40 of them, so that both of
// sortMembersKeepLast's sorts run): the members put in their places one at a time as they are
// found (insertMember, then dropRepeatedNames when it met two prefixes the same), as the console
// form does with a line's fields, come to what sortMembersKeepLast makes of them, and both to the
// definition, written here with a map: each name once, in ascending byte order, with the node of
// the member that stood last under it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "console/internal/compact_json.h"

namespace {

using hello::console::internal::DecodedMember;

void checkSame(const std::vector<DecodedMember>& got,
               const std::map<std::string, std::uint32_t>& want) {
  HELLO_FUZZ_CHECK(got.size() == want.size());
  auto it = want.begin();
  for (const DecodedMember& m : got) {
    HELLO_FUZZ_CHECK(m.name == it->first && m.node == it->second);
    ++it;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<DecodedMember> found;
  for (std::size_t start = 0; start <= input.size() && found.size() < 40;) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    found.emplace_back(input.substr(start, end - start), static_cast<std::uint32_t>(found.size()));
    start = end + 1;
  }
  std::map<std::string, std::uint32_t> want;
  for (const DecodedMember& m : found) want[std::string(m.name)] = m.node;

  std::vector<DecodedMember> sorted = found;
  hello::console::internal::sortMembersKeepLast(sorted);
  checkSame(sorted, want);

  std::vector<DecodedMember> inserted;
  bool tie = false;
  for (const DecodedMember& m : found) hello::console::internal::insertMember(inserted, m, tie);
  if (tie) hello::console::internal::dropRepeatedNames(inserted);
  checkSame(inserted, want);
  return 0;
}
