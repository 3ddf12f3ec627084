# wmain takes the command line as the system holds it, in UTF-16; the resource
# gives the exe its version.
enable_language(RC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/krestix.rc.in ${CMAKE_CURRENT_BINARY_DIR}/generated/krestix.rc @ONLY)
target_sources(krestix PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/krestix.rc)
target_link_options(krestix PRIVATE -municode)
# Blocks as large as a plain copy tool's.
target_compile_definitions(krestix_core PRIVATE KRESTIX_COPY_BLOCK_SIZE=131072)
# The release build names no time in the exe.
if(KRESTIX_REPRODUCIBLE)
  target_link_options(krestix PRIVATE -Wl,--no-insert-timestamp)
endif()

# Installation: everything at the top of the prefix, as a user unpacks the
# zip.
# The zip's documents for Windows users: the manual page as HTML, README and
# LICENSE as .txt files with CR LF line ends.
find_program(KRESTIX_MANDOC mandoc)
if(NOT KRESTIX_MANDOC)
  message(FATAL_ERROR "The Windows documents need mandoc for the manual page: run scripts/setup")
endif()
krestix_user_readme(
  KRESTIX_WINDOWS_README windows
  [=[This folder holds `krestix.exe`, the program, which needs no installing; its
manual page as `krestix.1.html`, which a browser shows; this README; the
news of each version, `NEWS.txt`; and the licence, `LICENSE.txt`. Run
`krestix.exe` from a Command Prompt or PowerShell window on a league's path
and prefix, or drop a league onto it in Explorer: its window then stays open
until a key is pressed.]=]
  [=[krestix.exe C:\Games\Leagues\GLIX\GLIXLGE]=] [=[C:\Games\Leagues\GLIX\GLIXLGE]=] zip)
set(KRESTIX_WINDOWS_DOCUMENTS ${KRESTIX_GENERATED}/windows/krestix.1.html ${KRESTIX_GENERATED}/windows/README.txt
                              ${KRESTIX_GENERATED}/windows/NEWS.txt ${KRESTIX_GENERATED}/windows/LICENSE.txt)
add_custom_command(
  OUTPUT ${KRESTIX_WINDOWS_DOCUMENTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KRESTIX_GENERATED}/windows
  COMMAND ${CMAKE_COMMAND} -DMANDOC=${KRESTIX_MANDOC} -DMANUAL_PAGE=${KRESTIX_GENERATED}/krestix.1
          -DREADME=${KRESTIX_WINDOWS_README} -DNEWS=${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md
          -DLICENSE=${CMAKE_CURRENT_SOURCE_DIR}/LICENSE -DOUTPUT_DIR=${KRESTIX_GENERATED}/windows -P
          ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/documents.cmake
  DEPENDS ${KRESTIX_GENERATED}/krestix.1 ${KRESTIX_WINDOWS_README} NEWS.md LICENSE
          packaging/windows/documents.cmake
  VERBATIM)
add_custom_target(krestix_documents ALL DEPENDS ${KRESTIX_WINDOWS_DOCUMENTS})
install(TARGETS krestix RUNTIME DESTINATION .)
install(FILES ${KRESTIX_WINDOWS_DOCUMENTS} DESTINATION .)
