# A consumer of the libraries, three ways: against the installed package with find_package, with
# pkg-config, and from the source tree with add_subdirectory into a parent that has a target named
# hello of its own (once more with the parent building shared libraries). Each builds the examples
# and runs them. Then archives built by clang, linked by a program built with GCC, and the project
# at top level with BUILD_SHARED_LIBS on. Called by CTest with BUILD_DIR, SOURCE_DIR, SCRATCH and
# CXX set.
file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect actual expected what)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}: expected [${expected}], got [${actual}]")
  endif()
endfunction()

# Runs `dir`/service with `argument` in an empty directory: it must write `diagnostic` and the
# usage to standard error, nothing to standard output, exit with status 2 and make no file.
function(service_refuses dir argument diagnostic)
  set(cwd ${dir}/service-refuses)
  file(REMOVE_RECURSE ${cwd})
  file(MAKE_DIRECTORY ${cwd})
  execute_process(COMMAND ${dir}/service ${argument} WORKING_DIRECTORY ${cwd}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(usage "Usage: service [OPTION...]\nHandles a few requests on two threads and logs them.\n  -log string\n    \tthe file JSON lines are appended to (default \"service.jsonl\")\n  -rotate-bytes uint\n    \tthe size the log file is moved aside before (default 67108864)\n")
  expect("${status}" "2" "exit status of service ${argument} in ${dir}")
  expect("${out}" "" "standard output of service ${argument} in ${dir}")
  expect("${err}" "${diagnostic}${usage}" "standard error of service ${argument} in ${dir}")
  file(GLOB made LIST_DIRECTORIES true ${cwd}/* ${cwd}/.*)
  expect("${made}" "" "files made by service ${argument} in ${dir}")
endfunction()

# Runs the example programs in `dir` and checks what they write.
function(check_examples dir typed_fields)
  # The viewer: lines of other loggers at warn and above, in UTC; the rest left out.
  file(WRITE ${dir}/warnings-input.jsonl
       "{\"lvl\":\"WARN\",\"ts\":1797868382,\"msg\":\"disk full\",\"free\":0}\n"
       "not json\n{\"level\":\"info\",\"message\":\"fine\"}\n"
       "{\"severity\":\"ERROR\",\"message\":\"boom\",\"stack\":\"at a\\nat b\"}\n")
  execute_process(COMMAND ${dir}/warnings INPUT_FILE ${dir}/warnings-input.jsonl
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect("${status}:${err}" "0:" "warnings in ${dir}")
  expect("${out}" "3:53PM WRN disk full free=0\nERR boom\n    at a\n    at b\n" "warnings in ${dir}")
  run(${dir}/own_options -verbose --color=false rest)
  expect("${out}" "verbose=true color=false arguments=1\n" "own_options in ${dir}")
  if(EXISTS ${dir}/typed_options)
    run(${dir}/typed_options -offset -0x10 --wait=1h30m -name=ann)
    expect("${out}" "name=ann (set)\noffset=-16 (set)\nport=8080\nratio=0.25\nverbose=false\nwait=1h30m (set)\n" "typed_options in ${dir}")
  endif()
  if(EXISTS ${dir}/service)
    run(${dir}/service -log ${dir}/service.jsonl)
    file(STRINGS ${dir}/service.jsonl lines)
    # Of its 60 debug lines the sampler keeps one in ten; the rest are counted in report lines
    # (one at the end, and one more when the run crossed a second).
    set(reports ${lines})
    list(FILTER reports INCLUDE REGEX "\"sampled_out\":")
    list(FILTER lines EXCLUDE REGEX "\"sampled_out\":")
    set(sampled_out 0)
    foreach(report IN LISTS reports)
      string(REGEX REPLACE ".*\"sampled_out\":([0-9]+).*" "\\1" n "${report}")
      math(EXPR sampled_out "${sampled_out} + ${n}")
    endforeach()
    expect("${sampled_out}" "54" "debug lines service left out in ${dir}")
    list(LENGTH lines count)
    expect("${count}" "20" "lines of service in ${dir}")
    list(GET lines 0 first)
    string(REGEX REPLACE "\"time\":\"[^\"]*\"" "\"time\":\"T\"" first "${first}")
    string(REGEX REPLACE "\"caller\":\"[^\"]*service.cpp:[0-9]+\"" "\"caller\":\"C\"" first "${first}")
    expect("${first}" "{\"level\":\"info\",\"workers\":2,\"caller\":\"C\",\"time\":\"T\",\"message\":\"service started\"}" "service's first line in ${dir}")
    # With a small size the file moves aside several times: every line is in exactly one file
    # (old ones gzipped or not yet), each file holds whole lines and no more than the size.
    set(rotated ${dir}/rotated)
    file(REMOVE_RECURSE ${rotated})
    file(MAKE_DIRECTORY ${rotated})
    run(${dir}/service -log ${rotated}/service.jsonl -rotate-bytes 1000)
    file(GLOB files ${rotated}/service.jsonl*)
    set(all "")
    foreach(f IN LISTS files)
      if(f MATCHES "\\.gz$")
        run(gzip -dc ${f})
        set(text "${out}")
      else()
        file(READ ${f} text)
      endif()
      string(LENGTH "${text}" size)
      if(size GREATER 1000 OR NOT text MATCHES "^({\"level\"[^\n]*\n)+$")
        message(FATAL_ERROR "${f} of service in ${dir}: ${size} bytes, not whole lines within 1000:\n${text}")
      endif()
      string(APPEND all "${text}")
    endforeach()
    list(LENGTH files file_count)
    if(file_count LESS 3)
      message(FATAL_ERROR "service in ${dir} rotated into ${file_count} files only: ${files}")
    endif()
    string(REGEX MATCHALL "\"message\":\"[^\"]*\"}\n" messages "${all}")
    list(FILTER messages EXCLUDE REGEX "left out by sampling")
    list(LENGTH messages count)
    expect("${count}" "20" "lines of service, rotated, in ${dir}")
    # A request for help, and a bare argument (the old way of naming the file), get the usage and
    # status 2, and open no file.
    service_refuses(${dir} -h "")
    service_refuses(${dir} -help "")
    service_refuses(${dir} out.jsonl "unexpected argument: out.jsonl\n")
  endif()
  run(${dir}/${typed_fields})
  string(REGEX REPLACE "\"time\":\"[^\"]*\"" "\"time\":\"T\"" err "${err}")
  expect("${err}"
    "{\"level\":\"info\",\"user\":\"ann\",\"attempt\":3,\"bytes\":1048576,\"latency_ms\":12.5,\"cached\":false,\"time\":\"T\",\"message\":\"request served\"}\n"
    "typed_fields in ${dir}")
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file bin/hello bin/logview share/man/man1/hello.1 share/man/man1/logview.1
             include/hello/version.h include/hello/text/quote.h
             include/hello/logging/event.h include/hello/cmdline/options.h
             include/hello/console/renderer.h include/hello/console/read.h
             include/hello/console/show.h include/hello/console/detail/line_state.h
             lib/cmake/hello/helloConfig.cmake lib/cmake/hello/helloConfigVersion.cmake
             lib/pkgconfig/hello-logging.pc lib/pkgconfig/hello-cmdline.pc
             lib/pkgconfig/hello-console.pc
             lib/pkgconfig/hello-text.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Every installed header is the tree's own, nothing else: what is under each library's include/,
# and no internal/ folder.
file(GLOB_RECURSE internal_headers ${prefix}/include/*/internal/*)
if(internal_headers)
  message(FATAL_ERROR "internal headers were installed: ${internal_headers}")
endif()
file(GLOB_RECURSE installed RELATIVE ${prefix}/include ${prefix}/include/hello/*.h)
set(expected hello/version.h)
foreach(library text cmdline logging console)
  file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR}/${library}/include
       ${SOURCE_DIR}/${library}/include/*.h)
  list(APPEND expected ${headers})
endforeach()
list(SORT installed)
list(SORT expected)
expect("${installed}" "${expected}" "the installed headers")
if(EXISTS ${prefix}/include/hello/build_info.h)  # The programs' own, not the libraries'.
  message(FATAL_ERROR "the programs' build_info.h was installed")
endif()

# The package's version, as code, pkg-config and find_package see it. find_package asks the
# version file whether it fits a request: only a request of the same major version does.
file(READ ${prefix}/include/hello/version.h version_h)
string(REGEX MATCH "inline constexpr int kVersionMajor[^}]*" version_h "${version_h}")
expect("${version_h}" "inline constexpr int kVersionMajor = 3;\ninline constexpr int kVersionMinor = 0;\ninline constexpr int kVersionPatch = 0;\ninline constexpr std::string_view kVersionText = \"3.0.0\";\n\n" "the versions in version.h")
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --modversion hello-logging)
expect("${out}" "3.0.0\n" "pkg-config's version of hello-logging")
function(version_fits request expected)
  set(PACKAGE_FIND_VERSION ${request})
  string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR ${request})
  set(CMAKE_SIZEOF_VOID_P 8)
  include(${prefix}/lib/cmake/hello/helloConfigVersion.cmake)
  expect("${PACKAGE_VERSION}" "3.0.0" "the package version for a request of ${request}")
  if(PACKAGE_VERSION_COMPATIBLE)
    set(fits "fits")
  else()
    set(fits "does not fit")
  endif()
  expect("${fits}" "${expected}" "the installed package for a request of version ${request}")
endfunction()
foreach(case "3;fits" "3.0;fits" "3.0.0;fits" "3.1;does not fit" "2.0;does not fit"
             "4.0;does not fit")
  version_fits(${case})
endforeach()

# 1. find_package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${SCRATCH}/consumer -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${SCRATCH}/consumer)
check_examples(${SCRATCH}/consumer typed_fields)

# 2. pkg-config.
file(MAKE_DIRECTORY ${SCRATCH}/pkgconfig)
foreach(pair "typed_fields;hello-console" "own_options;hello-cmdline"
             "typed_options;hello-cmdline" "service;hello-console hello-cmdline"
             "warnings;hello-console")
  list(GET pair 0 example)
  list(GET pair 1 packages)
  separate_arguments(packages UNIX_COMMAND "${packages}")
  run(pkg-config --cflags --libs ${packages})
  separate_arguments(flags UNIX_COMMAND "${out}")
  run(${CXX} -O1 -o ${SCRATCH}/pkgconfig/${example} ${SOURCE_DIR}/examples/${example}.cpp ${flags})
endforeach()
check_examples(${SCRATCH}/pkgconfig typed_fields)

# 3. add_subdirectory, into a parent whose own target is named hello.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/subproject -B ${SCRATCH}/parent -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DHELLO_SOURCE_DIR=${SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${SCRATCH}/parent)
check_examples(${SCRATCH}/parent hello)
run(${CMAKE_COMMAND} --install ${SCRATCH}/parent --prefix ${SCRATCH}/parent-prefix)
if(EXISTS ${SCRATCH}/parent-prefix)
  message(FATAL_ERROR "a sub-project build installed files of its own")
endif()

# The lines of configure output `text` that say the libraries are built static.
function(static_notes text result)
  string(REGEX MATCHALL "[^\n]*libraries are built static[^\n]*\n" notes "${text}")
  set(${result} "${notes}" PARENT_SCOPE)
endfunction()

# 3b. The same parent building shared libraries: hello's stay static archives (without a word, as
#     a sub-project), which the examples link and a shared library of the parent's own holds.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/subproject -B ${SCRATCH}/parent-shared -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DHELLO_SOURCE_DIR=${SOURCE_DIR} -DBUILD_SHARED_LIBS=ON)
static_notes("${out}" notes)
expect("${notes}" "" "what a parent building shared libraries is told")
run(${CMAKE_COMMAND} --build ${SCRATCH}/parent-shared)
check_examples(${SCRATCH}/parent-shared hello)
file(GLOB_RECURSE shared_objects RELATIVE ${SCRATCH}/parent-shared ${SCRATCH}/parent-shared/*.so*)
expect("${shared_objects}" "libgreeting.so" "shared objects of a parent building shared libraries")
foreach(library text cmdline logging console)
  if(NOT EXISTS ${SCRATCH}/parent-shared/hello-build/${library}/libhello_${library}.a)
    message(FATAL_ERROR "no archive libhello_${library}.a in a parent building shared libraries")
  endif()
endforeach()
run(${SCRATCH}/parent-shared/greet)
string(REGEX REPLACE "\"time\":\"[^\"]*\"" "\"time\":\"T\"" err "${err}")
expect("${out}${err}" "{\"level\":\"info\",\"name\":\"ann\",\"time\":\"T\",\"message\":\"greeted\"}\n"
       "greet, through the parent's shared library")

# 4. Archives built by clang in an optimised build, linked by a program built with GCC that does
#    no link-time optimisation. clang cannot put ordinary code beside its bitcode, so its
#    libraries must be built without link-time optimisation, or GCC's linker rejects them ("file
#    format not recognized"). Only the two libraries own_options needs are built, to keep this
#    short; a consumer links the archives that cmake --install would copy.
find_program(clang_cxx NAMES clang++ clang++-14)
find_program(gnu_cxx NAMES g++)
if(NOT clang_cxx OR NOT gnu_cxx)
  message(STATUS "clang++ or g++ not found: archives built by clang are not checked "
                 "(tools/install-deps fuzz installs clang)")
else()
  message(STATUS "building hello::cmdline with ${clang_cxx}, linking it with ${gnu_cxx}")
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/clang -G Ninja -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_CXX_COMPILER=${clang_cxx} -DHELLO_BUILD_PROGRAMS=OFF -DHELLO_BUILD_TESTS=OFF)
  run(${CMAKE_COMMAND} --build ${SCRATCH}/clang --target hello_cmdline)
  file(MAKE_DIRECTORY ${SCRATCH}/clang-consumer)
  run(${gnu_cxx} -std=c++20 -O1 -o ${SCRATCH}/clang-consumer/own_options
      ${SOURCE_DIR}/examples/own_options.cpp -I${SOURCE_DIR}/cmdline/include
      -I${SOURCE_DIR}/text/include -I${SCRATCH}/clang/include
      ${SCRATCH}/clang/cmdline/libhello_cmdline.a ${SCRATCH}/clang/text/libhello_text.a)
  run(${SCRATCH}/clang-consumer/own_options -verbose --color=false rest)
  expect("${out}" "verbose=true color=false arguments=1\n" "own_options on clang's archives")
endif()

# 5. At top level with BUILD_SHARED_LIBS on, the project says once that its libraries are built
#    static, and every library it defines is an archive. The targets are read from CMake's file
#    API after configuring, so nothing is built.
set(top ${SCRATCH}/top-shared)
file(WRITE ${top}/.cmake/api/v1/query/codemodel-v2 "")
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${top} -G Ninja -DBUILD_SHARED_LIBS=ON
    -DHELLO_BUILD_TESTS=OFF -DHELLO_LTO=OFF)
static_notes("${out}" notes)
expect("${notes}" "-- BUILD_SHARED_LIBS is on, but hello's libraries are built static: the logger keeps process-wide state (the default logger and the level threshold) that must exist once in a process\n"
       "what a top-level build with BUILD_SHARED_LIBS on is told")
file(GLOB index ${top}/.cmake/api/v1/reply/index-*.json)
file(READ ${index} json)
string(JSON codemodel_file GET "${json}" reply codemodel-v2 jsonFile)
file(READ ${top}/.cmake/api/v1/reply/${codemodel_file} json)
string(JSON targets GET "${json}" configurations 0 targets)
string(JSON count LENGTH "${targets}")
math(EXPR last "${count} - 1")
set(archives "")
set(not_archives "")
foreach(i RANGE ${last})
  string(JSON target_file GET "${targets}" ${i} jsonFile)
  file(READ ${top}/.cmake/api/v1/reply/${target_file} target)
  string(JSON type GET "${target}" type)
  string(JSON name GET "${target}" name)
  if(type STREQUAL "STATIC_LIBRARY")
    string(JSON file GET "${target}" nameOnDisk)
    list(APPEND archives "${name}:${file}")
  elseif(type MATCHES "_LIBRARY$" AND NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND not_archives "${name}:${type}")
  endif()
endforeach()
expect("${not_archives}" "" "libraries that are not archives with BUILD_SHARED_LIBS on")
foreach(library hello_text hello_cmdline hello_logging hello_console hello_build_info hello_logview_viewer)
  list(FIND archives "${library}:lib${library}.a" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${library} is not the archive lib${library}.a; the archives: ${archives}")
  endif()
endforeach()
