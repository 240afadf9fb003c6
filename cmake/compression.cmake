# The decompression libraries logview reads compressed logs with: zlib (gzip, found once for the
# project by cmake/zlib.cmake), libzstd, liblzma (xz) and libbz2, each linked from its static
# archive so that logview needs none of them installed where it runs. A missing archive or
# header stops the configure, naming the Debian package that holds it (tools/install-deps
# installs all four).
#
# Defines hello_compression, an interface target that links the four archives and adds their
# include directories.
function(hello_find_static_library target archive header package)
  find_library(HELLO_${target}_ARCHIVE NAMES ${archive})
  find_path(HELLO_${target}_INCLUDE NAMES ${header})
  if(NOT HELLO_${target}_ARCHIVE OR NOT HELLO_${target}_INCLUDE)
    message(FATAL_ERROR "${archive} and ${header} are not found; they come with the Debian "
                        "package ${package}: run tools/install-deps (or apt-get install ${package})")
  endif()
  add_library(hello_${target}_static STATIC IMPORTED)
  set_target_properties(hello_${target}_static PROPERTIES
    IMPORTED_LOCATION ${HELLO_${target}_ARCHIVE}
    INTERFACE_INCLUDE_DIRECTORIES ${HELLO_${target}_INCLUDE})
endfunction()

hello_find_static_library(zstd libzstd.a zstd.h libzstd-dev)
hello_find_static_library(lzma liblzma.a lzma.h liblzma-dev)
hello_find_static_library(bz2 libbz2.a bzlib.h libbz2-dev)

add_library(hello_compression INTERFACE)
target_compile_definitions(hello_compression INTERFACE ZLIB_CONST)  # zlib's next_in is const.
target_link_libraries(hello_compression INTERFACE ZLIB::ZLIB hello_zstd_static
                                                  hello_lzma_static hello_bz2_static)
# liblzma's archive calls the threads library (for its multi-threaded coder).
find_package(Threads REQUIRED)
target_link_libraries(hello_compression INTERFACE Threads::Threads)
