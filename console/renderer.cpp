#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/console/renderer.h>
#include <hello/console/show.h>
#include <hello/text/detail/thread_scratch.h>

#include "internal/show.h"

namespace hello::console {
namespace {

// What a thread renders in: its document and what showing works in, made together on first use
// and kept until the process ends, so that lines logged by static destructors still render.
struct RenderScratch {
  JsonDocument doc;
  internal::ShowScratch show;
};

}  // namespace

logging::WriteResult ConsoleRenderer::writeLine(logging::LogLevel /*level*/,
                                                std::string_view line) {
  RenderScratch& scratch = text::detail::ThreadScratch<RenderScratch>::get();
  const ReadResult read = readLine(line, {.read_fractions = options_.read_fractions}, scratch.doc);
  if (!read) return {0, read.error()};
  const std::string_view shown = internal::showInScratch(
      *read, {.color = options_.color, .text = ShownText::kAsWritten, .time = options_.time},
      scratch.show);
  if (destination_ == nullptr) return {line.size(), {}};  // Nowhere to go: discarded.
  const logging::WriteResult result = destination_->write(shown);
  return {line.size(), result.error};
}

logging::WriteResult ConsoleRenderer::flush() {
  return destination_ != nullptr ? destination_->flush() : logging::WriteResult{};
}

}  // namespace hello::console
