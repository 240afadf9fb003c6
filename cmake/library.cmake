# hello_add_library(NAME name SOURCES ... [DEPENDS target...]): one of the project's libraries,
# hello_<name> with the alias hello::<name>. Its public headers are include/hello/<name>/ beside
# its sources, reached as <hello/<name>/...> both here and when installed. Its internal/ headers
# are reached as "internal/..." from its own sources only: no library can include another's.
#
# The library is a static archive whatever BUILD_SHARED_LIBS says: the logger keeps process-wide
# state (the default logger, the level threshold) that must exist once. When a parent project
# builds shared libraries, it may link this archive into one of them, so the code is then made
# position-independent, unless the parent chose for itself (CMAKE_POSITION_INDEPENDENT_CODE).
function(hello_add_library)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "SOURCES;DEPENDS")
  set(target hello_${arg_NAME})
  add_library(${target} STATIC ${arg_SOURCES})
  add_library(hello::${arg_NAME} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${arg_NAME})
  if(BUILD_SHARED_LIBS AND NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
  target_link_libraries(${target} PUBLIC ${arg_DEPENDS} PRIVATE $<BUILD_INTERFACE:hello_warnings>)
  set_property(GLOBAL APPEND PROPERTY HELLO_LIBRARIES ${arg_NAME})
endfunction()
