# Runs the layer checker (CHECKER, with ARGS, a ;-list) and passes only if it
# fails and names every breach in EXPECT (a ;-list of texts).
execute_process(COMMAND ${CHECKER} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "the checker ended with ${status}, not 1:\n${out}${err}")
endif()
foreach(text IN LISTS EXPECT)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the checker did not name \"${text}\":\n${out}")
  endif()
endforeach()
