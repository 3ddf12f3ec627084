# Read by CTest before the default build's tests run (TEST_INCLUDE_FILES):
# lists the tests of the build that OTHER_PRESET made beside it and adds each
# as a test that runs it there, under its own name (with the preset's before
# it, where it has not that already), so that each counts and is timed on
# its own. Disabled tests (groups that build left out) stay out: the
# default build's scripts/test names them. Where that build lists no tests,
# one failing test says why.
execute_process(COMMAND ${CTEST_COMMAND} --preset ${OTHER_PRESET} --show-only=json-v1
                WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE listing ERROR_VARIABLE why RESULT_VARIABLE failed)
if(NOT failed)
  string(JSON count ERROR_VARIABLE why LENGTH "${listing}" tests)
  if(NOT why)
    set(why "")
  endif()
endif()
if(NOT failed AND why STREQUAL "" AND count EQUAL 0)
  set(why "its build folder holds none; build it first")
endif()
if(failed OR NOT why STREQUAL "")
  string(STRIP "${why}" why)
  add_test(${OTHER_PRESET}.listing ${CMAKE_COMMAND} -E echo "the ${OTHER_PRESET} build listed no tests: ${why}")
  set_tests_properties(${OTHER_PRESET}.listing PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  return()
endif()
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${listing}" tests ${index} name)
  string(JSON properties ERROR_VARIABLE no_properties GET "${listing}" tests ${index} properties)
  if(properties MATCHES "\"DISABLED\"")
    continue()
  endif()
  string(REGEX REPLACE "([][.*+?^$()|\\\\])" "\\\\\\1" pattern "${name}")
  set(own_name ${name})
  if(NOT name MATCHES "^${OTHER_PRESET}\\.")
    set(own_name ${OTHER_PRESET}.${name})
  endif()
  add_test(${own_name} ${CTEST_COMMAND} --preset ${OTHER_PRESET} --tests-regex "^${pattern}$")
  set_tests_properties(${own_name} PROPERTIES WORKING_DIRECTORY ${SOURCE_DIR} TIMEOUT 900 ${OTHER_PROPERTIES})
endforeach()
