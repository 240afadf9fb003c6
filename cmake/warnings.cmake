# hello_warnings: the warning set every target of the project builds with.
add_library(hello_warnings INTERFACE)
target_compile_options(hello_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  -Wno-missing-field-initializers)  # Designated initializers leave the rest at their defaults.
