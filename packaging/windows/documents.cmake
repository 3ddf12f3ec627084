# Makes the documents of the Windows zip: the manual page as HTML, which a
# browser shows, and the README, the news and the licence as .txt files with
# CR LF line ends, which every Windows editor opens.
#
#   cmake -DMANDOC=mandoc -DMANUAL_PAGE=krestix.1 -DREADME=README.md
#         -DNEWS=NEWS.md -DLICENSE=LICENSE -DOUTPUT_DIR=folder -P documents.cmake

foreach(required MANDOC MANUAL_PAGE README NEWS LICENSE OUTPUT_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "documents.cmake: ${required} is not given")
  endif()
endforeach()

execute_process(COMMAND "${MANDOC}" -Thtml "${MANUAL_PAGE}" OUTPUT_FILE "${OUTPUT_DIR}/krestix.1.html"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "documents.cmake: mandoc -Thtml ${MANUAL_PAGE} failed: ${status}")
endif()

# Writes the text file source to target with CR LF line ends.
function(write_with_crlf source target)
  file(READ "${source}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${target}" "${text}")
endfunction()

write_with_crlf("${README}" "${OUTPUT_DIR}/README.txt")
write_with_crlf("${NEWS}" "${OUTPUT_DIR}/NEWS.txt")
write_with_crlf("${LICENSE}" "${OUTPUT_DIR}/LICENSE.txt")
