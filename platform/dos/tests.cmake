# The DOS build is tested in DOSBox (included by tests/CMakeLists.txt).
add_subdirectory(dos)
