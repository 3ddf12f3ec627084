# The core compiled a second time, over the in-memory platform, as the
# library that the unit cases link (included by tests/CMakeLists.txt): every
# source of krestix_core but the platform's own, so that a source the core
# gains is in it too, with this folder's services in their place. krestix
# itself is built as before. Its blocks are small, so that a league of a few
# KiB spans several of them and every comparison meets a block's edge.
get_target_property(krestix_core_sources krestix_core SOURCES)
set(krestix_core_in_memory_sources "")
foreach(source IN LISTS krestix_core_sources)
  if(NOT IS_ABSOLUTE "${source}")
    set(source ${PROJECT_SOURCE_DIR}/${source})
  endif()
  if(NOT source MATCHES "^${PROJECT_SOURCE_DIR}/platform/")
    list(APPEND krestix_core_in_memory_sources ${source})
  endif()
endforeach()
add_library(krestix_core_in_memory STATIC ${krestix_core_in_memory_sources}
  ${PROJECT_SOURCE_DIR}/platform/memory/files.cpp
  ${PROJECT_SOURCE_DIR}/platform/memory/interrupts.cpp
  ${PROJECT_SOURCE_DIR}/platform/memory/video.cpp)
target_include_directories(krestix_core_in_memory PUBLIC ${PROJECT_SOURCE_DIR} ${KRESTIX_GENERATED})
target_compile_definitions(krestix_core_in_memory PUBLIC KRESTIX_COPY_BLOCK_SIZE=4096)
