# Runs LINTIAN on the package DEB and fails on any tag it shows, down to the
# pedantic ones, but for one: the override of spelling-error-in-binary may go
# unused, as the words that machine code spells by chance come and go with
# the compiler's code (see packaging/debian/lintian-overrides).
execute_process(
  COMMAND ${LINTIAN} --pedantic --display-info ${DEB}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REGEX REPLACE "[^\n]*: unused-override spelling-error-in-binary [^\n]*\n?"
       "" tags "${out}")
string(REGEX REPLACE "N: [^\n]*\n?" "" tags "${tags}")
if(NOT status EQUAL 0 OR NOT tags STREQUAL "")
  message(FATAL_ERROR "lintian (${status}):\n${out}${err}")
endif()
