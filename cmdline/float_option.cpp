// Floating-point options, in a file of their own: see cmdline/internal/typed.h.
#include <hello/cmdline/options.h>
#include <hello/cmdline/values.h>

#include "internal/typed.h"

namespace hello::cmdline {
namespace {

std::string showFloat(double v) { return formatFloat(v); }
using FloatValue = internal::NumberValue<double, &parseFloat, &showFloat>;

}  // namespace

double& CommandOptionSet::defineFloatOption(std::string_view name, double default_value,
                                            std::string_view usage) {
  return defineTyped<FloatValue>(name, usage, default_value, "float", "float");
}

}  // namespace hello::cmdline
