# zlib, found once for the whole project: the rotating writer gzips old files with it, and logview
# reads gzip with it (cmake/compression.cmake). Linked from its static archive (Debian's
# zlib1g-dev, which tools/install-deps installs), as the programs link their other libraries, so
# nothing needs it installed where they run. Defines ZLIB::ZLIB.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB)
if(NOT ZLIB_FOUND)
  message(FATAL_ERROR "zlib's static archive (libz.a) and zlib.h are not found; they come with "
                      "the Debian package zlib1g-dev: run tools/install-deps (or apt-get install "
                      "zlib1g-dev)")
endif()
