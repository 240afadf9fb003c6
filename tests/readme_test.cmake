# Every ```cpp block of README.md, built against the installed package with the flags pkg-config
# gives, as a reader would build it. The blocks are read from the README itself each time.
#
# - A block with a line that begins `int main(` is a whole program. It is compiled as it stands
#   and run with its output on pipes, and the first fenced block after it must be a ```text block
#   showing what it writes (standard output, then standard error); every JSON "time" value stands
#   for any time.
# - Any other block is a fragment of a function body. Its `#include` lines go at the top, the rest
#   inside `int main(int argc, char** argv) { ... }`, and it is compiled and linked, not run. Names
#   a fragment uses must be declared in it.
#
# Called by CTest with BUILD_DIR, SOURCE_DIR, SCRATCH and CXX set.
cmake_minimum_required(VERSION 3.25)  # The policies of the project, for this script too.
file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
set(fence "```")

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(failed)
  message(FATAL_ERROR "could not install the build to ${prefix}:\n${out}${err}")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs hello-console hello-logging hello-cmdline
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(failed)
  message(FATAL_ERROR "pkg-config does not find the installed package:\n${err}")
endif()
separate_arguments(flags UNIX_COMMAND "${out}")

# The README's line number of `offset` in `text`, for the messages.
function(line_of text offset result)
  string(SUBSTRING "${text}" 0 ${offset} before)
  string(REGEX REPLACE "[^\n]" "" newlines "${before}")
  string(LENGTH "${newlines}" count)
  math(EXPR count "${count} + 1")
  set(${result} ${count} PARENT_SCOPE)
endfunction()

# A JSON "time" value stands for any time.
function(any_time text result)
  string(REGEX REPLACE "\"time\":\"[^\"]*\"" "\"time\":\"TIME\"" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${SOURCE_DIR}/README.md readme)
set(readme "\n${readme}")  # Every opening fence now follows a newline, the first one too.
set(position 0)
set(programs 0)
set(fragments 0)
while(TRUE)
  string(SUBSTRING "${readme}" ${position} -1 rest)
  string(FIND "${rest}" "\n${fence}cpp\n" start)
  if(start EQUAL -1)
    break()
  endif()
  math(EXPR start "${position} + ${start} + 8")  # The block's first byte, after "\n```cpp\n".
  string(SUBSTRING "${readme}" ${start} -1 rest)
  string(FIND "${rest}" "\n${fence}" length)
  line_of("${readme}" ${start} line)
  math(EXPR line "${line} - 2")  # The opening fence's line, less the newline put in front.
  if(length EQUAL -1)
    message(FATAL_ERROR "README.md:${line}: the ${fence}cpp block is not closed")
  endif()
  string(SUBSTRING "${rest}" 0 ${length} block)
  math(EXPR position "${start} + ${length} + 4")
  set(name block_${line})
  set(source ${SCRATCH}/${name}.cpp)

  string(REGEX MATCH "(^|\n)int main\\(" whole "${block}")
  if(whole)
    file(WRITE ${source} "${block}\n")
  else()
    string(REGEX MATCHALL "(^|\n)#include[^\n]*" includes "${block}")
    string(REPLACE ";" "" includes "${includes}")
    string(REGEX REPLACE "(^|\n)#include[^\n]*" "" body "${block}")
    file(WRITE ${source} "${includes}\n\nint main(int argc, char** argv) {\n${body}\n}\n")
  endif()
  execute_process(COMMAND ${CXX} -o ${SCRATCH}/${name} ${source} ${flags}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "README.md:${line}: the ${fence}cpp block does not build against the "
                        "installed package (as ${source}):\n${out}${err}\nMend the block, or "
                        "the library, so that it builds as the README shows it.")
  endif()
  if(NOT whole)
    math(EXPR fragments "${fragments} + 1")
    continue()
  endif()

  # A program: what it writes is shown in the ```text block that follows it.
  string(SUBSTRING "${readme}" ${position} -1 rest)
  string(FIND "${rest}" "\n${fence}" next)
  set(opening "")
  if(NOT next EQUAL -1)
    string(SUBSTRING "${rest}" ${next} 9 opening)
  endif()
  if(NOT opening STREQUAL "\n${fence}text\n")
    message(FATAL_ERROR "README.md:${line}: the program has no ${fence}text block after it "
                        "showing what it writes; add one.")
  endif()
  math(EXPR next "${next} + 9")
  string(SUBSTRING "${rest}" ${next} -1 rest)
  string(FIND "${rest}" "\n${fence}" length)
  string(SUBSTRING "${rest}" 0 ${length} shown)
  if(NOT shown STREQUAL "")
    string(APPEND shown "\n")
  endif()
  execute_process(COMMAND ${SCRATCH}/${name} WORKING_DIRECTORY ${SCRATCH}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "README.md:${line}: the program ended with status ${status}:\n${out}${err}")
  endif()
  any_time("${out}${err}" written)
  any_time("${shown}" shown)
  if(NOT written STREQUAL shown)
    message(FATAL_ERROR "README.md:${line}: the program writes\n${written}but the README shows\n"
                        "${shown}Mend the block or the text block after it.")
  endif()
  math(EXPR programs "${programs} + 1")
endwhile()

if(programs EQUAL 0 AND fragments EQUAL 0)
  message(FATAL_ERROR "README.md holds no ${fence}cpp block: is this the README?")
endif()
message(STATUS "README.md: ${programs} programs built and run, ${fragments} fragments built")
