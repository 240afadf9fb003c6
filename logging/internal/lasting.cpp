#include "internal/lasting.h"

#include <link.h>

#include <cstdint>

namespace hello::logging {
namespace {

struct Search {
  std::uintptr_t address;
  bool found;
};

// Looks for the address among the writable segments (data and bss) of one loaded object.
int searchObject(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto* search = static_cast<Search*>(data);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (search->address >= start && search->address - start < segment.p_memsz) {
      search->found = true;
      return 1;
    }
  }
  return 0;
}

}  // namespace

bool detail::inStaticStorage(const void* object) {
  Search search{reinterpret_cast<std::uintptr_t>(object), false};
  dl_iterate_phdr(&searchObject, &search);
  return search.found;
}

}  // namespace hello::logging
