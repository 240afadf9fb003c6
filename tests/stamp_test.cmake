# Configures the project in a scratch folder with build settings given on the command line, and
# checks the generated build_info.cpp byte for byte: every value, even an empty one or one with
# quotes, backslashes, tabs, non-ASCII letters or bytes that are not UTF-8, is stamped as given,
# and a setting not given is filled (or left empty with HELLO_AUTO_STAMP=OFF). A new value
# recompiles that file alone, not the programs' sources that read the settings.
# Called by CTest with SOURCE_DIR and SCRATCH set.
string(ASCII 9 tab)
string(ASCII 255 bad_byte)
string(ASCII 195 169 e_acute)

# The escaped C++ form the generator writes for `text`.
function(escaped text out)
  file(WRITE ${SCRATCH}.bin "${text}")
  file(READ ${SCRATCH}.bin hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

function(configure_and_expect what)
  cmake_parse_arguments(PARSE_ARGV 1 arg "KEEP" "" "ARGS;EXPECT")
  if(NOT arg_KEEP)  # KEEP: configure the build already there again.
    file(REMOVE_RECURSE ${SCRATCH})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1571659387
            ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH} -G Ninja -DHELLO_BUILD_TESTS=OFF
            -DHELLO_LTO=OFF ${arg_ARGS}
    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "${what}: configure failed\n${err}")
  endif()
  file(READ ${SCRATCH}/build_info.cpp generated)
  foreach(line IN LISTS arg_EXPECT)
    string(FIND "${generated}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: expected the line\n  ${line}\nin\n${generated}")
    endif()
  endforeach()
endfunction()

escaped("1.2.3" version)
escaped("quote\"back\\slash" arch)
escaped("2019-10-21 14:03:07${tab}UTC" time)
escaped("Ren${e_acute}e ${bad_byte}" user)
configure_and_expect("given"
  ARGS "-DHELLO_VERSION=1.2.3" "-DHELLO_BUILDARCH=quote\"back\\slash"
       "-DHELLO_BUILDTIME=2019-10-21 14:03:07${tab}UTC" "-DHELLO_BUILDUSER=Ren${e_acute}e ${bad_byte}"
  EXPECT "Version = \"${version}\"sv;" "Buildarch = \"${arch}\"sv;" "Buildtime = \"${time}\"sv;"
         "Builduser = \"${user}\"sv;")

# The sources that read the settings through <hello/build_info.h>, and the one that defines them,
# are compiled; then a new build time is configured. The header's text does not depend on the
# values, so only the generated source is out of date.
function(build what)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH} ${ARGN}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "${what}: build failed\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
set(ENV{NINJA_STATUS} "[%f/%t] ")
set(generated_object CMakeFiles/hello_build_info.dir/build_info.cpp.o)
set(objects CMakeFiles/hello_program.dir/main.cpp.o
            logview-targets/CMakeFiles/hello_logview.dir/main.cpp.o ${generated_object})
build("the readers of the settings" --target ${objects})
escaped("2019-10-22T08:00:00Z" new_time)
configure_and_expect("a new build time, in the same build" KEEP
  ARGS "-DHELLO_BUILDTIME=2019-10-22T08:00:00Z"
  EXPECT "Version = \"${version}\"sv;" "Buildtime = \"${new_time}\"sv;")
build("what a new build time recompiles" --target ${objects} -- -n)
if(NOT out STREQUAL "[1/1] Building CXX object ${generated_object}\n")
  message(FATAL_ERROR "a new build time should recompile ${generated_object} alone; "
                      "the build would run:\n${out}")
endif()

escaped("2019-10-21T12:03:07Z" epoch_time)
configure_and_expect("given empty, the others filled"
  ARGS "-DHELLO_VERSION=" "-DHELLO_BUILDUSER="
  EXPECT "Version = \"\"sv;" "Builduser = \"\"sv;" "Buildtime = \"${epoch_time}\"sv;")

configure_and_expect("not given, not filled"
  ARGS "-DHELLO_AUTO_STAMP=OFF"
  EXPECT "Version = \"\"sv;" "Buildarch = \"\"sv;" "Buildtime = \"\"sv;" "Builduser = \"\"sv;")
file(REMOVE_RECURSE ${SCRATCH} ${SCRATCH}.bin)
