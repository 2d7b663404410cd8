# Run by CPack on the files staged for the Debian package: strips the
# programs further, compresses the man pages, writes the Debian changelog
# from CHANGELOG.md, and adds the explained lintian overrides.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(source ${CPACK_NOCARRIER_SOURCE_DIR})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
set(version ${CPACK_PACKAGE_VERSION})

function(compress file)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${status}")
  endif()
endfunction()

# CPack strips the programs of their symbols; the compiler's notes go too.
file(GLOB programs ${root}/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_NOCARRIER_STRIP} --remove-section=.comment
                          --remove-section=.note ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB pages ${root}/share/man/man*/*)
foreach(page ${pages})
  compress(${page})
endforeach()

# The section of CHANGELOG.md for this version, "## [version] - date", as
# the one entry of a Debian changelog: a package is not made of a version
# that the changelog does not describe.
file(STRINGS ${source}/CHANGELOG.md lines)
set(entry "")
set(date "")
set(inside FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ")
    if(line MATCHES "^## \\[${version}\\] - ([0-9]+-[0-9]+-[0-9]+)$")
      set(date ${CMAKE_MATCH_1})
      set(inside TRUE)
    else()
      set(inside FALSE)
    endif()
  elseif(inside AND line MATCHES "^### (.+)")
    string(APPEND entry "  * ${CMAKE_MATCH_1}:\n")
  elseif(inside AND line MATCHES "^- (.+)")
    string(APPEND entry "    - ${CMAKE_MATCH_1}\n")
  elseif(inside AND line MATCHES "^  +(.+)")
    string(APPEND entry "      ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(NOT date OR NOT entry)
  message(FATAL_ERROR "CHANGELOG.md has no section \"## [${version}] - date\"")
endif()
execute_process(COMMAND date -u -R -d ${date}
  OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${doc}/changelog
  "${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n"
  "${entry}\n -- ${CPACK_PACKAGE_CONTACT}  ${stamp}\n")
compress(${doc}/changelog)

file(COPY ${source}/packaging/debian/lintian-overrides/${CPACK_PACKAGE_NAME}
     DESTINATION ${root}/share/lintian/overrides)
