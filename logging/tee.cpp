#include <hello/logging/tee.h>

#include "internal/lasting.h"

namespace hello::logging {

TeeSink::~TeeSink() {
  if (internal::inStaticStorage(this)) return;  // Static objects destroyed later may log here.
  delete branches_;                             // NOLINT(cppcoreguidelines-owning-memory)
}

WriteResult TeeSink::flush() {
  std::error_code first;
  for (const Branch& b : *branches_) {
    const WriteResult r = b.sink->flush();
    if (r.error && !first) first = r.error;
  }
  return {0, first};
}

}  // namespace hello::logging
