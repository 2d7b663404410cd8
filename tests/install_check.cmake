# Installs the build into a scratch prefix and checks that a sysop gets the
# four programs and their manual pages.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(program talwick talwend dos-command nocarrier)
  foreach(file bin/${program} share/man/man1/${program}.1)
    if(NOT EXISTS "${PREFIX}/${file}")
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  file(STRINGS "${PREFIX}/share/man/man1/${program}.1" title REGEX "^\\.TH")
  if(NOT title)
    message(FATAL_ERROR "${program}.1 is no manual page")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
