# The DOS build: the start-up, the DOS calls and the part of the C library
# that the core calls, in a library of their own that the DOS test tools link
# too; the .COM image laid out by com.ld.
add_library(krestix_dos_runtime STATIC
  ${CMAKE_CURRENT_LIST_DIR}/start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos.cpp)
target_include_directories(krestix_dos_runtime PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(krestix_core PUBLIC krestix_dos_runtime)
set_target_properties(krestix PROPERTIES SUFFIX .com LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/com.ld)
# Blocks of 8 KiB: the .COM holds code, data and stack in one 64 KiB segment.
target_compile_definitions(krestix_core PRIVATE KRESTIX_COPY_BLOCK_SIZE=8192)
