# The services that POSIX systems share with WASI, and the ECMA-48 terminal's,
# are in sources of their own, which the web build compiles too.
target_sources(krestix_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/shared_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_video.cpp)
# Blocks as large as a plain copy tool's.
target_compile_definitions(krestix_core PRIVATE KRESTIX_COPY_BLOCK_SIZE=131072)
