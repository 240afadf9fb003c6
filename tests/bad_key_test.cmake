# A key that needs JSON escaping or is not UTF-8 stops the build, with the check's name in the
# compiler's message; the same file without it builds. Called by CTest with CXX, SOURCE_DIR and
# BUILD_DIR set.
set(flags -std=c++20 -fsyntax-only -I${SOURCE_DIR}/logging/include -I${SOURCE_DIR}/text/include
          -I${BUILD_DIR}/include)
foreach(case 0 1 2 3 4 5)
  execute_process(COMMAND ${CXX} ${flags} -DHELLO_BAD_KEY=${case} ${SOURCE_DIR}/tests/bad_key.cpp
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(case EQUAL 0)
    if(failed)
      message(FATAL_ERROR "the good keys do not compile:\n${out}")
    endif()
  elseif(NOT failed)
    message(FATAL_ERROR "bad key ${case} compiled")
  elseif(NOT out MATCHES "keyNeedsEscapingOrIsNotUtf8")
    message(FATAL_ERROR "bad key ${case} failed for another reason:\n${out}")
  endif()
endforeach()
