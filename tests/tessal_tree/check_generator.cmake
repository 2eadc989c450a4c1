# Runs gen_tessal, checks the tree figures it prints, and compares its output
# with the tree the build generated. The figures are a change detector: a
# tree generated otherwise, even a correct one, fails here.
execute_process(COMMAND ${GEN} ${OUT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gen_tessal failed (${rc}):\n${err}")
endif()
message("${out}")

foreach(figure
    "leaves 255"
    "tests 254"
    "shortest path 4"
    "longest path 14"
    "tests over all 65536 configurations 417416"
    "expected tests per block 6.369")
  string(FIND "\n${out}" "\n${figure}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected the line \"${figure}\"")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${BUILT} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "a fresh run differs from ${BUILT}")
endif()
