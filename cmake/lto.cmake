# Link-time optimisation: the event path crosses files (encoder, clock, writer), and inlining
# across them nearly halves the cost of a line. Off for sanitizer and fuzz builds and Debug.
#
# The libraries' archives are linked by other projects too, which may use either compiler and no
# link-time optimisation of their own, so they must hold ordinary object code. GCC writes it
# beside its own intermediate code (fat objects). clang 14 cannot: its optimised objects hold
# only bitcode, which GCC's linker rejects ("file format not recognized"). So under clang the
# libraries are built without link-time optimisation, and only the programs keep it.
if(HELLO_LTO AND NOT HELLO_SANITIZE AND NOT HELLO_BUILD_FUZZERS
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT hello_ipo_supported OUTPUT hello_ipo_output LANGUAGES CXX)
  if(hello_ipo_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options(-ffat-lto-objects)
    else()
      # clang (or another compiler without fat objects): the libraries go without. This runs when
      # this directory is done, once hello_add_library has defined every library.
      function(hello_libraries_without_lto)
        get_property(names GLOBAL PROPERTY HELLO_LIBRARIES)
        foreach(name IN LISTS names)
          set_target_properties(hello_${name} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
        endforeach()
      endfunction()
      cmake_language(DEFER CALL hello_libraries_without_lto)
    endif()
  endif()
endif()
