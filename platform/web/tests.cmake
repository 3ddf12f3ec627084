# The page is tested under Node and in browsers, not by GoogleTest
# (included by tests/CMakeLists.txt).
add_subdirectory(web)
