/*
 * Shortens a caller's path for display by cutting off the working directory it starts with.
 */
#include "internal/parts.h"

namespace hello::console::internal {

std::string_view trimCaller(std::string_view path, std::string_view working_directory) {
  if (working_directory.empty()) return path;
  // Only whole components match: under "/a/b", "/a/bc/x.cpp" loses just its first slash, giving
  // "a/bc/x.cpp".
  if (path.starts_with(working_directory) &&
      (path.size() == working_directory.size() || path[working_directory.size()] == '/' ||
       working_directory.ends_with('/'))) {
    path.remove_prefix(working_directory.size());
  }
  if (path.starts_with('/')) path.remove_prefix(1);
  return path;
}

}  // namespace hello::console::internal
