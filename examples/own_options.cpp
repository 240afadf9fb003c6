// Defines two boolean options of its own and prints what the command line set.
#include <cstdio>
#include <string_view>
#include <vector>

#include <hello/cmdline/options.h>

int main(int argc, char** argv) {
  hello::cmdline::CommandOptionSet options(argc > 0 ? argv[0] : "own_options");
  const bool& verbose = options.defineBoolOption("verbose", false, "say more");
  const bool& color = options.defineBoolOption("color", true, "colour the output");
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto rest = hello::cmdline::parseArguments(options, args);  // Exits with 2 on a bad one.
  std::printf("verbose=%s color=%s arguments=%zu\n", verbose ? "true" : "false",
              color ? "true" : "false", rest.size());
}
