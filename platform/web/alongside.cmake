# What the default build runs of the page (included by tests/CMakeLists.txt):
# the page made with the web preset and its tests run, where Node, the
# wasm32 WASI libraries and the npm packages are installed.
if(KRESTIX_DISTRIBUTION_BUILD)
  krestix_left_out(web "the page in a browser, which a distribution's package build goes without")
  return()
endif()
if(KRESTIX_WITH_OTHER_PLATFORMS)
  krestix_missing_tools(missing_for_web node)
  if(NOT EXISTS /usr/lib/wasm32-wasi/libc.a)
    list(APPEND missing_for_web "the wasm32 WASI libraries")
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/node_modules/esbuild)
    list(APPEND missing_for_web "the npm packages")
  endif()
  krestix_other_platform(web "${missing_for_web}")
endif()
