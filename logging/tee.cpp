#include <hello/logging/tee.h>

#include "logging/internal/lasting.h"

namespace hello::logging {

TeeSink::~TeeSink() {
  if (internal::inStaticStorage(this)) return;  // Static objects destroyed later may log here.
  delete branches_;                             // NOLINT(cppcoreguidelines-owning-memory)
}

}  // namespace hello::logging
