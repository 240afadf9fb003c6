// Defines one option of each kind and prints what the command line set.
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include <hello/cmdline/options.h>

// The options are defined before parseArguments runs because it checks the arguments against that
// same set, which the loop then reads back, defaults included. With argc 0 there is no program
// name to skip, so both argc tests keep the argument range empty instead of starting past its end.
// Names are printed by explicit length, so they need no terminating NUL.
int main(int argc, char** argv) {
  hello::cmdline::CommandOptionSet options(argc > 0 ? argv[0] : "typed_options");
  options.setUsageHeader("Usage: typed_options [OPTION...]\nPrints the options it was given.");
  options.defineBoolOption("verbose", false, "say more");
  options.defineTextOption("name", "world", "who to greet");
  options.defineIntOption("offset", 0, "a signed number");
  options.defineUintOption("port", 8080, "port to listen on");
  options.defineFloatOption("ratio", 0.25, "sampling ratio");
  options.defineDurationOption("wait", std::chrono::seconds(90), "how long to wait");
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  hello::cmdline::parseArguments(options, args);  // Exits with 2 on a bad command line.
  for (const auto& entry : options.entries()) {
    std::printf("%.*s=%s%s\n", static_cast<int>(entry.name.size()), entry.name.data(),
                entry.value.c_str(), entry.set ? " (set)" : "");
  }
}
