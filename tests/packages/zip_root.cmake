# MODE unpack: unpacks ZIP with UNZIP into WORK/unpacked, checks that it
# holds one directory named as the zip with the programs that the Windows
# build BUILD installs, each with its manual page as HTML, the README, the
# changelog and the sample batch files of SOURCE; then copies the test
# helpers of BUILD (the programs it does not install) beside those of the
# zip. MODE remove: removes WORK.
if(MODE STREQUAL "remove")
  file(REMOVE_RECURSE ${WORK})
  return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(COMMAND ${UNZIP} -q ${ZIP} -d ${WORK}/unpacked
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "unzip ${ZIP} failed: ${status}")
endif()
get_filename_component(name ${ZIP} NAME_WLE)
file(GLOB top RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
if(NOT top STREQUAL name)
  message(FATAL_ERROR "the zip holds ${top}, not one directory ${name}")
endif()
set(unpacked ${WORK}/unpacked/${name})

set(expected README.md CHANGELOG.md)
# The sample batch files, wherever the install rules put them.
file(GLOB hooks RELATIVE ${SOURCE}/examples/hooks ${SOURCE}/examples/hooks/*.bat)
foreach(hook ${hooks})
  file(GLOB_RECURSE found ${unpacked}/${hook})
  if(NOT found)
    message(FATAL_ERROR "not in the zip: the sample ${hook}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD}
                        --prefix ${WORK}/installed
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB programs RELATIVE ${WORK}/installed/bin ${WORK}/installed/bin/*.exe)
foreach(program ${programs})
  get_filename_component(page ${program} NAME_WE)
  list(APPEND expected bin/${program} doc/${page}.html)
endforeach()
foreach(file ${expected})
  if(NOT EXISTS ${unpacked}/${file})
    message(FATAL_ERROR "not in the zip: ${file}")
  endif()
endforeach()
foreach(program ${programs})
  get_filename_component(page ${program} NAME_WE)
  string(TOUPPER ${page} title)
  file(STRINGS ${unpacked}/doc/${page}.html head REGEX "<title>${title}\\(1\\)</title>")
  if(NOT head)
    message(FATAL_ERROR "doc/${page}.html is no manual page of ${program}")
  endif()
endforeach()

file(GLOB built RELATIVE ${BUILD}/bin ${BUILD}/bin/*.exe)
list(REMOVE_ITEM built ${programs})
foreach(helper ${built})
  file(COPY ${BUILD}/bin/${helper} DESTINATION ${unpacked}/bin)
endforeach()
