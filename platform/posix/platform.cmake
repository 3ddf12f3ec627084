# The services that POSIX systems share with WASI, and the ECMA-48 terminal's,
# are in platform/posix_wasi, which the web build compiles too.
target_sources(krestix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/platform/posix_wasi/files.cpp
  ${PROJECT_SOURCE_DIR}/platform/posix_wasi/ecma48_video.cpp)
# Blocks as large as a plain copy tool's.
target_compile_definitions(krestix_core PRIVATE KRESTIX_COPY_BLOCK_SIZE=131072)
