# What every build's tests share: the groups a machine cannot run stand in
# CTest as disabled tests and are listed, one a line, in the build folder's
# left-out.txt, which scripts/test (and a distribution's package build) sums
# up at the end.
file(WRITE ${PROJECT_BINARY_DIR}/left-out.txt "")

# Sets variable to those of the tools named after it that this machine lacks,
# as a text ("tmux, strace"), empty when it has them all.
function(krestix_missing_tools variable)
  set(missing "")
  foreach(tool IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "${tool}" tool_id)
    find_program(KRESTIX_TOOL_${tool_id} ${tool})
    if(NOT KRESTIX_TOOL_${tool_id})
      list(APPEND missing ${tool})
    endif()
  endforeach()
  list(JOIN missing ", " missing_text)
  set(${variable} "${missing_text}" PARENT_SCOPE)
endfunction()

# Stands in CTest for the cases name that are left out, as a disabled test
# that says what they need (and carries LABELS, when given), so that CTest
# lists them as not run, and adds them to left-out.txt.
function(krestix_left_out name needs)
  cmake_parse_arguments(GROUP "" "" "LABELS" ${ARGN})
  message(STATUS "Tests left out: ${name} needs ${needs}")
  file(APPEND ${PROJECT_BINARY_DIR}/left-out.txt "${name}: needs ${needs}\n")
  add_test(NAME ${name}.left_out COMMAND ${CMAKE_COMMAND} -E echo "needs ${needs}")
  set_tests_properties(${name}.left_out PROPERTIES DISABLED TRUE)
  if(GROUP_LABELS)
    set_tests_properties(${name}.left_out PROPERTIES LABELS "${GROUP_LABELS}")
  endif()
endfunction()
