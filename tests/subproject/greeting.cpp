/*
 * Chains one info event on the default logger, with `name` as a text field.
 */
#include "greeting.h"

#include <string_view>

#include <hello/logging/event.h>

namespace parent {

void greet(std::string_view name) {
  hello::logging::defaultLogger()
      .beginEvent(hello::logging::LogLevel::kInfo)
      .addText("name", name)
      .finish("greeted");
}

}  // namespace parent
