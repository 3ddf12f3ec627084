# The Windows build's own tests (included by tests/CMakeLists.txt): its
# console layer on real screen buffers, and the version resource; the file
# and screen cases run from the Linux build against krestix.exe
# (alongside.cmake).
add_executable(console_windows_test console_windows_test.cpp)
target_link_libraries(console_windows_test PRIVATE krestix_core)
target_link_options(console_windows_test PRIVATE -static)
add_test(NAME console_windows COMMAND console_windows_test $<TARGET_FILE_NAME:krestix>
         WORKING_DIRECTORY $<TARGET_FILE_DIR:krestix>)
set_tests_properties(console_windows PROPERTIES TIMEOUT 300)
add_test(NAME version_resource COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/version_resource_test $<TARGET_FILE:krestix>
                                       ${PROJECT_VERSION})
# Another Windows program that holds a file, for the Wine cases of the
# Linux build.
add_executable(hold_file hold_file.cpp)
target_link_options(hold_file PRIVATE -static -municode)
