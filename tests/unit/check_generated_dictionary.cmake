# Regenerates the dictionary tables from dictionary.tsv into WORK and compares
# them with the committed ones, byte for byte.
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${PYTHON} ${SOURCE}/scripts/gen-dictionary ${SOURCE}/src/toolkit/dcm/dictionary.tsv
    ${WORK}/dictionary_table.inc ${WORK}/tags.h ${WORK}/dictionary_hash.h
  RESULT_VARIABLE generated)
if(NOT generated EQUAL 0)
  message(FATAL_ERROR "gen-dictionary failed (${generated})")
endif()
foreach(pair "dictionary_table.inc;src/toolkit/dcm/dictionary_table.inc" "tags.h;src/toolkit/tags.h"
    "dictionary_hash.h;src/toolkit/dcm/dictionary_hash.h")
  list(GET pair 0 made)
  list(GET pair 1 committed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${made} ${SOURCE}/${committed}
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${committed} is not what scripts/gen-dictionary makes of dictionary.tsv; regenerate it")
  endif()
endforeach()
