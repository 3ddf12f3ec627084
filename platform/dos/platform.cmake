# The DOS build: the start-up, the DOS calls and the part of the C library
# that the core calls, in a library of their own that the DOS test tools link
# too; the .COM image laid out by com.ld.
add_library(krestix_dos_runtime STATIC
  ${CMAKE_CURRENT_LIST_DIR}/start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos.cpp)
target_include_directories(krestix_dos_runtime PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(krestix_core PUBLIC krestix_dos_runtime)
# DOS names a backup's new files with 8.3 names of its own, in files.cpp.
set(KRESTIX_NEW_FILE_NAMES_SOURCE "")
# The link map gives the image's end and the BSS's (__image_end, __bss_end):
# the DOS tests measure the stack from there.
target_link_options(krestix PRIVATE "-Wl,-Map=$<TARGET_FILE_DIR:krestix>/krestix.map")
# Blocks of 8 KiB: the .COM holds code, data and stack in one 64 KiB segment.
target_compile_definitions(krestix_core PRIVATE KRESTIX_COPY_BLOCK_SIZE=8192)
# DOS's rename never replaces a file: a league made again always takes its
# name by it, and never needs to be made at its own name.
target_compile_definitions(krestix_core PUBLIC KRESTIX_FREE_NAME_MOVES_ALWAYS=1)
# Messages of 512 bytes: the longest, three names of 80 bytes with their
# words, fits, as no DOS command quotes a name; the stack has room for less.
target_compile_definitions(krestix_core PUBLIC KRESTIX_MESSAGE_CAPACITY=512)
# DOS users type options in capitals as often as not, as DOS's own commands
# take them: KRESTIX --CHECK GLIXLGE is --check.
target_compile_definitions(krestix_core PRIVATE KRESTIX_OPTIONS_IN_ANY_CASE=1)
# KRESTIX.COM is the head of unpacker.cpp followed by the image that com.ld
# lays out, packed by pack, which also holds the file to 20 KiB.
add_executable(krestix_unpacker ${CMAKE_CURRENT_LIST_DIR}/unpacker.cpp)
set_target_properties(krestix_unpacker PROPERTIES OUTPUT_NAME unpacker SUFFIX .bin
                                                  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/com.ld)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_dependencies(krestix krestix_unpacker)
# The link, and with it the packing, is made again when the head or the
# packer changes, not only the image.
set_target_properties(krestix PROPERTIES SUFFIX .com
                                         LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/com.ld;${CMAKE_CURRENT_LIST_DIR}/pack;${CMAKE_CURRENT_BINARY_DIR}/unpacker.bin")
add_custom_command(TARGET krestix POST_BUILD
                   COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/pack $<TARGET_FILE:krestix_unpacker>
                           $<TARGET_FILE:krestix>
                   VERBATIM)
# The demo league maker and the patch-pass timer need the build machine's own
# C++ library, which the DOS build goes without. The DOS build installs
# nothing: its release file is the zip that make_zip makes.
set(KRESTIX_DEMO_AND_BENCH OFF)
