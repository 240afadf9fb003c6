# Installs the libraries with their public headers (never internal/) under include/hello/, a
# CMake package and a pkg-config file for each library, and the programs when they are built.
# Another project then writes
#   find_package(hello CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE hello::console hello::logging hello::cmdline)
# or `pkg-config --cflags --libs hello-logging`.
include(CMakePackageConfigHelpers)

set(HELLO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/hello)

if(TARGET hello_program)
  install(TARGETS hello_program hello_logview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/hello.1 ${PROJECT_SOURCE_DIR}/logview/logview.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(TARGETS hello_text hello_cmdline hello_logging hello_console EXPORT helloTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Every header under a library's include/ is installed: its public ones, and in detail/ what an
# installed header's inline code needs or the project's libraries share (not for callers; a
# library's own internals are in its internal/, which is never installed).
foreach(library text cmdline logging console)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${library}/include/hello/${library}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hello)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/include/hello/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hello)
install(EXPORT helloTargets NAMESPACE hello:: DESTINATION ${HELLO_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/helloConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/helloConfig.cmake INSTALL_DESTINATION ${HELLO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/helloConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/helloConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/helloConfigVersion.cmake
        DESTINATION ${HELLO_INSTALL_CMAKEDIR})

# pkg-config: the libraries are static, so each names the libraries it needs under Requires.
set(HELLO_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH HELLO_PC_TO_PREFIX /root/${HELLO_PKGCONFIG_DIR} /root)
foreach(entry "text;;;UTF-8, the quoted form of texts and whole writes to descriptors"
              "cmdline;hello-text;;command-line options, their scan and usage text"
              "logging;hello-text;-pthread -lz;structured JSON log lines, their writers and sinks"
              "console;hello-logging hello-text;;the console form of log lines, and reading them")
  list(GET entry 0 HELLO_PC_NAME)
  list(GET entry 1 HELLO_PC_REQUIRES)
  list(GET entry 2 HELLO_PC_LIBS)
  list(GET entry 3 HELLO_PC_DESCRIPTION)
  configure_file(cmake/pkgconfig.pc.in ${CMAKE_CURRENT_BINARY_DIR}/hello-${HELLO_PC_NAME}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hello-${HELLO_PC_NAME}.pc
          DESTINATION ${HELLO_PKGCONFIG_DIR})
endforeach()
