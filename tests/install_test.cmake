# Installs the build into a scratch prefix, builds examples/ against it with find_package(hello),
# and runs both programs. Called by CTest with BUILD_DIR, SOURCE_DIR and SCRATCH set.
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

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file bin/hello bin/logview include/hello/logging/event.h include/hello/cmdline/options.h
             lib/cmake/hello/helloConfig.cmake lib/cmake/hello/helloConfigVersion.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(EXISTS ${prefix}/include/hello/logging/internal)
  message(FATAL_ERROR "internal headers were installed")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${SCRATCH}/consumer -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${SCRATCH}/consumer)

run(${SCRATCH}/consumer/own_options -verbose --color=false rest)
expect("${out}" "verbose=true color=false arguments=1\n" "own_options")
run(${SCRATCH}/consumer/typed_fields)
string(REGEX REPLACE "\"time\":\"[^\"]*\"" "\"time\":\"T\"" err "${err}")
expect("${err}"
  "{\"level\":\"info\",\"user\":\"ann\",\"attempt\":3,\"bytes\":1048576,\"latency_ms\":12.5,\"cached\":false,\"time\":\"T\",\"message\":\"request served\"}\n"
  "typed_fields")
