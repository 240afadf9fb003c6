#include "logview/view.h"

#include "logging/console.h"

namespace logview {

void renderLine(std::string_view line, bool color, std::string& out) {
  const logging::ConsoleRenderer renderer(nullptr, color,
                                          logging::ConsoleRenderer::Controls::kEscaped);
  if (!renderer.render(line, out)) return;
  logging::appendEscapedControls(out, line);
  out.push_back('\n');
}

}  // namespace logview
