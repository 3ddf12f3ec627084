# The page: krestix built as a WASI program, krestix.wasm, then bundled with
# the page's script and style into one self-contained krestix.html by
# bundle.mjs, with the npm packages that package.json pins (scripts/setup
# --web installs them), and the logo table that the build writes from the
# program's own (logo_table.json, below).
# WASI gives many file services in the same calls as POSIX, and the page's
# screen is an ECMA-48 terminal: those services are in platform/posix_wasi.
target_sources(krestix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/platform/posix_wasi/files.cpp
  ${PROJECT_SOURCE_DIR}/platform/posix_wasi/ecma48_video.cpp)
set_target_properties(krestix PROPERTIES SUFFIX .wasm)
# The names of functions are of no use in the page; without them it is smaller.
target_link_options(krestix PRIVATE -Wl,--strip-all)

find_program(KRESTIX_NODE node REQUIRED)
# The logo table as JSON, for the page and its tests: written by a program
# built from patch/logo_table.h for WASI, run under Node.
add_executable(logo_table_json ${CMAKE_CURRENT_LIST_DIR}/logo_table_json.cpp)
target_include_directories(logo_table_json PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(logo_table_json PROPERTIES SUFFIX .wasm)
set(KRESTIX_LOGO_TABLE_JSON ${PROJECT_BINARY_DIR}/logo_table.json)
add_custom_command(
  OUTPUT ${KRESTIX_LOGO_TABLE_JSON}
  COMMAND ${KRESTIX_NODE} --no-warnings ${CMAKE_CURRENT_LIST_DIR}/write_logo_table.mjs
          $<TARGET_FILE:logo_table_json> ${KRESTIX_LOGO_TABLE_JSON}
  DEPENDS logo_table_json ${CMAKE_CURRENT_LIST_DIR}/write_logo_table.mjs
  COMMENT "Writing logo_table.json"
  VERBATIM)
set(KRESTIX_WEB_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bundle.mjs
    ${CMAKE_CURRENT_LIST_DIR}/page.html
    ${CMAKE_CURRENT_LIST_DIR}/page.css
    ${CMAKE_CURRENT_LIST_DIR}/page.js
    ${CMAKE_CURRENT_LIST_DIR}/in_place.js
    ${CMAKE_CURRENT_LIST_DIR}/kinds.js
    ${CMAKE_CURRENT_LIST_DIR}/logo_undo.js
    ${CMAKE_CURRENT_LIST_DIR}/names.js
    ${CMAKE_CURRENT_LIST_DIR}/sha256.js
    ${CMAKE_CURRENT_LIST_DIR}/run.js
    ${CMAKE_CURRENT_LIST_DIR}/run_folder.js
    ${CMAKE_CURRENT_LIST_DIR}/screen.js
    ${KRESTIX_LOGO_TABLE_JSON}
    ${PROJECT_SOURCE_DIR}/package-lock.json)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/krestix.html
  COMMAND ${KRESTIX_NODE} ${CMAKE_CURRENT_LIST_DIR}/bundle.mjs $<TARGET_FILE:krestix> ${KRESTIX_LOGO_TABLE_JSON}
          ${PROJECT_BINARY_DIR}/krestix.html ${KRESTIX_VERSION}
  DEPENDS krestix ${KRESTIX_WEB_SOURCES}
  COMMENT "Bundling krestix.html"
  VERBATIM)
add_custom_target(krestix_page ALL DEPENDS ${PROJECT_BINARY_DIR}/krestix.html)
# Large blocks: each write that lengthens an in-memory file copies the whole
# file into a larger one, so the fewer the writes, the faster a large backup.
target_compile_definitions(krestix_core PRIVATE KRESTIX_COPY_BLOCK_SIZE=1048576)
# The web build installs nothing: its release file is the page itself.
