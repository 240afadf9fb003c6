# Installs the programs, the two libraries with their public headers (never internal/) under
# include/hello/, and a CMake package, so that another project can write
#   find_package(hello CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE hello::logging hello::cmdline)
include(CMakePackageConfigHelpers)

set(HELLO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/hello)

install(TARGETS hello logview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS hello_cmdline hello_logging EXPORT helloTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES cmdline/options.h cmdline/quote.h cmdline/utf8.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hello/cmdline)
install(FILES logging/level.h logging/writer.h logging/event.h logging/console.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hello/logging)
install(EXPORT helloTargets NAMESPACE hello:: DESTINATION ${HELLO_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/helloConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/helloConfig.cmake INSTALL_DESTINATION ${HELLO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/helloConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/helloConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/helloConfigVersion.cmake
        DESTINATION ${HELLO_INSTALL_CMAKEDIR})
