# The manual pages format without a single warning (groff -ww, tables through tbl). Called by CTest
# with PAGES set.
foreach(page ${PAGES})
  execute_process(COMMAND groff -t -ww -man -Tutf8 ${page} RESULT_VARIABLE failed
                  OUTPUT_QUIET ERROR_VARIABLE warnings)
  if(failed OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page}:\n${warnings}")
  endif()
endforeach()
