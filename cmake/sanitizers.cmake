# With HELLO_SANITIZE, every target is built with AddressSanitizer and UndefinedBehaviorSanitizer,
# and any finding stops the program.
if(HELLO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Fuzz builds instrument every target for coverage; the fuzz targets themselves add libFuzzer.
if(HELLO_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
