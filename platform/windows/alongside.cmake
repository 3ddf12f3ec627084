# What the default build runs of the Windows build (included by
# tests/CMakeLists.txt): krestix.exe made with the windows preset, with its
# own tests (tests.cmake beside this), and the shared file and screen cases
# run once more against it under Wine, when it has been built here or
# KRESTIX_WINDOWS_EXE names one, and Wine is installed.
set(KRESTIX_WINDOWS_EXE "" CACHE FILEPATH "krestix.exe to test under Wine")
set(KRESTIX_WINE /usr/lib/wine/wine64)
set(KRESTIX_WINDOWS_BUILT_HERE OFF)
if(KRESTIX_DISTRIBUTION_BUILD)
  # A distribution packages the Linux program alone: the other platforms'
  # tests stay with the project's own builds.
  krestix_left_out(windows "the Windows build under Wine, which a distribution's package build goes without")
  return()
endif()
if(KRESTIX_WITH_OTHER_PLATFORMS)
  krestix_missing_tools(missing_for_windows x86_64-w64-mingw32-g++)
  if(NOT EXISTS ${KRESTIX_WINE})
    list(APPEND missing_for_windows wine64)
  endif()
  krestix_other_platform(windows "${missing_for_windows}" PROPERTIES FIXTURES_REQUIRED wine_prefix)
  if(NOT missing_for_windows)
    set(KRESTIX_WINDOWS_EXE ${PROJECT_SOURCE_DIR}/build/windows/krestix.exe)
    set(KRESTIX_WINDOWS_BUILT_HERE ON)
  endif()
endif()
if(NOT (KRESTIX_WINDOWS_BUILT_HERE OR (KRESTIX_WINDOWS_EXE AND EXISTS "${KRESTIX_WINDOWS_EXE}"
                                       AND EXISTS "${KRESTIX_WINE}")))
  if(KRESTIX_WINDOWS_EXE)
    message(STATUS "Windows cases: skipped, ${KRESTIX_WINDOWS_EXE} or ${KRESTIX_WINE} is missing")
  endif()
  return()
endif()

# Wine's prefix (scripts/wine), made once before the first Windows case, so
# that no case waits for it: the cases that would start together otherwise
# all wait while the first makes it. The build makes it already, beside the
# compiles, as making one takes some 15 s; the fixture makes sure of it for a
# run of the tests alone.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix.stamp
                   COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine cmd /c exit 0
                   COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix.stamp
                   COMMENT "Making Wine's prefix for the Windows cases" VERBATIM)
add_custom_target(krestix_wine_prefix ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix.stamp)
add_test(NAME windows.wine_prefix COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine cmd /c exit 0)
set_tests_properties(windows.wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300 COST 1000)

set(KRESTIX_WINE_LAUNCHER "${CMAKE_CURRENT_BINARY_DIR}/krestix-wine")
file(CONFIGURE OUTPUT "${KRESTIX_WINE_LAUNCHER}" CONTENT
     "#!/bin/sh\nexec '${PROJECT_SOURCE_DIR}/scripts/wine' '${KRESTIX_WINDOWS_EXE}' \"$@\"\n")
file(CHMOD "${KRESTIX_WINE_LAUNCHER}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
set(under_wine KRESTIX_BINARY=${KRESTIX_WINE_LAUNCHER} KRESTIX_WINDOWS_EXE=${KRESTIX_WINDOWS_EXE}
               KRESTIX_WINE=${KRESTIX_WINE})
foreach(program krestix_file_tests krestix_permission_tests krestix_screen_tests)
  set(needs "")
  if(program STREQUAL "krestix_permission_tests")
    set(needs setpriv)
  elseif(program STREQUAL "krestix_screen_tests")
    set(needs tmux)
  endif()
  krestix_test_group(${program} PREFIX "windows." ENVIRONMENT ${under_wine} NEEDS ${needs}
                     PROPERTIES FIXTURES_REQUIRED wine_prefix)
endforeach()
# What only Wine shows: the host's links, a league renamed over while Wine's
# server is held by strace, and the restore lines run in Wine's command prompt;
# and what only Windows has: a file that another program holds (hold_file.exe,
# made by the Windows build beside krestix.exe).
get_filename_component(KRESTIX_WINDOWS_EXE_FOLDER "${KRESTIX_WINDOWS_EXE}" DIRECTORY)
krestix_test_program(krestix_windows_only_tests windows_files_test.cpp)
krestix_test_group(krestix_windows_only_tests PREFIX "windows."
                   ENVIRONMENT ${under_wine} KRESTIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
                               KRESTIX_WINE_SCRIPT=${PROJECT_SOURCE_DIR}/scripts/wine
                               KRESTIX_HOLD_FILE=${KRESTIX_WINDOWS_EXE_FOLDER}/tests/hold_file.exe
                   NEEDS strace PROPERTIES FIXTURES_REQUIRED wine_prefix)
message(STATUS "Windows cases: testing ${KRESTIX_WINDOWS_EXE} under Wine")
