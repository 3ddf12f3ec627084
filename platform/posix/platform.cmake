# The services that POSIX systems share with WASI, and the ECMA-48 terminal's,
# are in sources of their own, which the web build compiles too.
target_sources(krestix_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/shared_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_video.cpp)
