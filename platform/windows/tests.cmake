# The Windows build's own tests (included by tests/CMakeLists.txt): its
# console layer on real screen buffers, and the version resource; the file
# and screen cases run from the Linux build against krestix.exe
# (alongside.cmake).
add_executable(console_windows_test console_windows_test.cpp)
target_link_libraries(console_windows_test PRIVATE krestix_core)
target_link_options(console_windows_test PRIVATE -static)
# One test for each group of its cases (CASE_GROUPS there), side by side,
# each in a folder of its own with a copy of krestix.exe, since the cases make
# their leagues beside it.
foreach(group screen_buffers names ctrl_c console_of_its_own no_wait broken_pipe)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/console_windows/${group})
  add_custom_command(OUTPUT ${folder}/krestix.exe
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                     COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:krestix> ${folder}
                     DEPENDS krestix VERBATIM)
  list(APPEND console_windows_copies ${folder}/krestix.exe)
  add_test(NAME console_windows.${group} COMMAND console_windows_test $<TARGET_FILE_NAME:krestix> ${group}
           WORKING_DIRECTORY ${folder})
  set_tests_properties(console_windows.${group} PROPERTIES TIMEOUT 300)
endforeach()
add_custom_target(console_windows_krestix_copies ALL DEPENDS ${console_windows_copies})
add_test(NAME version_resource COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/version_resource_test $<TARGET_FILE:krestix>
                                       ${KRESTIX_VERSION})
# Another Windows program that holds a file, for the Wine cases of the
# Linux build.
add_executable(hold_file hold_file.cpp)
target_link_options(hold_file PRIVATE -static -municode)
