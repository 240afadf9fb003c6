# Link-time optimisation: the event path crosses files (encoder, clock, writer), and inlining
# across them nearly halves the cost of a line. Off for sanitizer and fuzz builds and Debug. The
# libraries keep ordinary object code beside the optimiser's (fat objects), so a project that
# links the installed archives needs no link-time optimisation of its own.
if(HELLO_LTO AND NOT HELLO_SANITIZE AND NOT HELLO_BUILD_FUZZERS
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT hello_ipo_supported OUTPUT hello_ipo_output LANGUAGES CXX)
  if(hello_ipo_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options(-ffat-lto-objects)
    endif()
  endif()
endif()
