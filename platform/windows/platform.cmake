# wmain takes the command line as the system holds it, in UTF-16; the resource
# gives the exe its version.
enable_language(RC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/krestix.rc.in ${CMAKE_CURRENT_BINARY_DIR}/generated/krestix.rc @ONLY)
target_sources(krestix PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/krestix.rc)
target_link_options(krestix PRIVATE -municode)
# Blocks as large as a plain copy tool's.
target_compile_definitions(krestix_core PRIVATE KRESTIX_COPY_BLOCK_SIZE=131072)
