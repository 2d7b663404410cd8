# MODE install: installs the package DEB with dpkg into a fresh scratch root
# ROOT that holds nothing else, so that a dependency would stop it; checks
# what it installed, with the sample hook scripts of SOURCE (those of WWIV
# too); and makes LAUNCHERS that start its programs through EMULATOR when one
# is given.
# MODE purge: purges the package and checks that its files are gone.
function(dpkg)
  execute_process(COMMAND ${DPKG} --root=${ROOT} ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " words)
    message(FATAL_ERROR "dpkg ${words} failed (${status}):\n${out}")
  endif()
endfunction()

# What dpkg says of the package in the scratch root.
function(package_state result)
  execute_process(COMMAND ${DPKG}-query --root=${ROOT} -W
                          "-f=\${db:Status-Status} \${Version} \${Architecture}"
                          nocarrier
    OUTPUT_VARIABLE state ERROR_QUIET)
  set(${result} "${state}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${ROOT} ${LAUNCHERS})
  file(MAKE_DIRECTORY ${ROOT}/var/lib/dpkg/info ${ROOT}/var/lib/dpkg/updates)
  file(TOUCH ${ROOT}/var/lib/dpkg/status)
  execute_process(COMMAND ${DPKG} --print-architecture
    OUTPUT_VARIABLE native OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT ARCH STREQUAL native)
    dpkg(--add-architecture ${ARCH})
  endif()
  dpkg(--install ${DEB})
  package_state(state)
  get_filename_component(name ${DEB} NAME)
  string(REGEX MATCH "^installed ([^ ]+) ([^ ]+)$" found "${state}")
  set(version "${CMAKE_MATCH_1}")
  if(NOT name STREQUAL "nocarrier_${version}_${CMAKE_MATCH_2}.deb"
     OR NOT CMAKE_MATCH_2 STREQUAL ARCH)
    message(FATAL_ERROR "${name} installed as \"${state}\"")
  endif()

  set(expected README.md CHANGELOG.md copyright changelog.gz)
  list(TRANSFORM expected PREPEND share/doc/nocarrier/)
  file(GLOB hooks RELATIVE ${SOURCE}/examples/hooks ${SOURCE}/examples/hooks/*.sh)
  file(GLOB wwiv_hooks RELATIVE ${SOURCE}/examples ${SOURCE}/examples/wwiv/*.sh)
  list(APPEND hooks ${wwiv_hooks})
  list(TRANSFORM hooks PREPEND share/nocarrier/examples/)
  foreach(file ${expected} ${hooks})
    if(NOT EXISTS ${ROOT}/usr/${file})
      message(FATAL_ERROR "not installed: usr/${file}")
    endif()
  endforeach()
  # The sample hooks start by default what the package installs: the
  # programs where bin= says, the sample slmail where mailer= says.
  foreach(hook ${hooks})
    file(STRINGS ${ROOT}/usr/${hook} settings REGEX "^(bin|mailer)=")
    foreach(setting ${settings})
      string(REGEX MATCH "^(bin|mailer)=([^ ]*)" found "${setting}")
      if(CMAKE_MATCH_1 STREQUAL "bin")
        set(started talwick)
      else()
        set(started slmail)
      endif()
      if(NOT EXISTS ${ROOT}${CMAKE_MATCH_2}/${started})
        message(FATAL_ERROR "usr/${hook} has ${found}, without ${started}")
      endif()
    endforeach()
  endforeach()
  file(GLOB programs ${ROOT}/usr/bin/*)
  if(NOT programs)
    message(FATAL_ERROR "no programs installed in usr/bin")
  endif()
  foreach(program ${programs})
    get_filename_component(name ${program} NAME)
    # The package depends on nothing: its programs need no shared library.
    execute_process(COMMAND file -b ${program} OUTPUT_VARIABLE kind)
    if(NOT kind MATCHES "ELF .*, statically linked")
      message(FATAL_ERROR "usr/bin/${name} is no static program: ${kind}")
    endif()
    execute_process(COMMAND gzip -dc ${ROOT}/usr/share/man/man1/${name}.1.gz
      OUTPUT_VARIABLE page RESULT_VARIABLE status)
    # Its title names the version of the package.
    if(NOT status EQUAL 0
       OR NOT page MATCHES "(^|\n)\\.TH [^\n]* \"nocarrier ${version}\"")
      message(FATAL_ERROR
        "no manual page of nocarrier ${version}: usr/share/man/man1/${name}.1.gz")
    endif()
    # And so does the program itself.
    execute_process(COMMAND ${EMULATOR} ${program} --version
      OUTPUT_VARIABLE said RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT said MATCHES " ${version}\n$")
      message(FATAL_ERROR "usr/bin/${name} --version says: ${said}")
    endif()
    if(EMULATOR)
      file(CONFIGURE OUTPUT ${LAUNCHERS}/${name} @ONLY
        CONTENT "#!/bin/sh\nexec '@EMULATOR@' -0 \"$0\" '@program@' \"$@\"\n")
      file(CHMOD ${LAUNCHERS}/${name} PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
else()
  dpkg(--purge nocarrier)
  package_state(state)
  file(GLOB_RECURSE left LIST_DIRECTORIES false ${ROOT}/usr/*)
  if(state MATCHES "^installed" OR left)
    message(FATAL_ERROR "purged, but dpkg says \"${state}\", and left: ${left}")
  endif()
  file(REMOVE_RECURSE ${ROOT} ${LAUNCHERS})
endif()
