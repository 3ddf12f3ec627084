# The include rule of the folders: the headers under platform/ include nothing
# of console/ or patch/, and message/ includes nothing of the project but its
# own header, so that the platform's seam and the message type sit below the
# core that uses them. A platform's .cpp files may include patch/run.h (the
# entry point calls run_krestix) and what the core's build tools need.
#
#   cmake -DSOURCE_DIR=DIR -P include_rule.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "include_rule: give -DSOURCE_DIR=the sources' folder")
endif()

set(broken "")
# Adds to broken each line of the files matching glob that includes a header
# of the project's whose path matches the regular expression forbidden.
function(check_includes glob forbidden)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${glob})
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      if(included MATCHES "${forbidden}")
        list(APPEND broken "${file} includes ${included}")
      endif()
    endforeach()
  endforeach()
  set(broken "${broken}" PARENT_SCOPE)
endfunction()

check_includes("platform/*.h" "^(console|patch)/")
check_includes("message/*" "^(console|patch|platform)/")
if(broken)
  list(JOIN broken "\n  " listing)
  message(FATAL_ERROR "include_rule: the folders include what sits above them:\n  ${listing}")
endif()
message(STATUS "include_rule: the platform's headers and message/ include nothing above them")
