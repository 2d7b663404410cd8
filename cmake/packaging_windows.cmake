# The zip for Windows sysops: what the install rules install (the programs
# in bin\, the samples), and the README, the changelog, and the manual
# pages as HTML in doc\ (POSIX hosts install them as manual pages).
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)

install(FILES README.md CHANGELOG.md DESTINATION .)

# The manual page of each program that this build makes.
find_program(NOCARRIER_MANDOC NAMES mandoc REQUIRED)
file(GLOB pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(html_pages "")
foreach(page ${pages})
  get_filename_component(program ${page} NAME_WE)
  if(TARGET ${program})
    set(html ${CMAKE_CURRENT_BINARY_DIR}/doc/${program}.html)
    add_custom_command(OUTPUT ${html}
      COMMAND ${NOCARRIER_MANDOC} -Thtml ${page} > ${html}
      DEPENDS ${page} VERBATIM)
    list(APPEND html_pages ${html})
  endif()
endforeach()
add_custom_target(html_pages ALL DEPENDS ${html_pages})
install(FILES ${html_pages} DESTINATION doc)
