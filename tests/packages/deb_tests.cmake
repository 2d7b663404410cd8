# The end-to-end tests on the programs of a Debian package as a sysop gets
# it: lintian on the package; the package installed with dpkg into a scratch
# root; the tests run on the programs installed there, through qemu-user
# when they are built for another architecture; the package purged again.
set(NOCARRIER_DEB_ARCH "" CACHE STRING
    "Debian architecture of the package in NOCARRIER_DEB_DIR")
set(NOCARRIER_EMULATOR "" CACHE STRING
    "qemu-user program that runs the package's programs on this machine")
find_program(NOCARRIER_DPKG NAMES dpkg REQUIRED)
find_program(NOCARRIER_LINTIAN NAMES lintian REQUIRED)
if(NOCARRIER_EMULATOR)
  find_program(NOCARRIER_EMULATOR_PATH NAMES ${NOCARRIER_EMULATOR} REQUIRED)
endif()

set(deb ${NOCARRIER_DEB_DIR}/nocarrier_${PROJECT_VERSION}_${NOCARRIER_DEB_ARCH}.deb)
set(deb_root ${CMAKE_CURRENT_BINARY_DIR}/packages/root)
# Programs of another architecture are started through launchers, which the
# programs started by them (COMSPEC, its commands) go through as well: there
# is no binfmt_misc here to start them by themselves.
if(NOCARRIER_EMULATOR)
  set(nocarrier_programs ${CMAKE_CURRENT_BINARY_DIR}/packages/launchers)
else()
  set(nocarrier_programs ${deb_root}/usr/bin)
endif()
# The test presets leave out some tests: TalwendBinary looks for a function
# in the programs, which a stripped package has no names of; and under
# qemu-user, InterpreterThatCannotBeStarted: qemu-user runs the C library's
# start of a program, a clone that shares the parent's memory, as a fork,
# so the child's word that the program could not be started never reaches
# talwick, which takes it as started; and RunWithoutAFreeDescriptorLogsItsReport,
# whose limit of four open files leaves the launcher and qemu-user none of
# their own to start the program with.
set(nocarrier_discovery TEST_PREFIX deb. PROPERTIES
    FIXTURES_REQUIRED deb_root LABELS deb)

# Every tag is an error here; the few that the package earns are overridden,
# each with its reason, in packaging/debian/lintian-overrides.
add_test(NAME deb.lintian
  COMMAND ${CMAKE_COMMAND} -DLINTIAN=${NOCARRIER_LINTIAN} -DDEB=${deb}
          -P ${CMAKE_CURRENT_LIST_DIR}/lintian_check.cmake)
set_tests_properties(deb.lintian PROPERTIES LABELS deb)

foreach(mode install purge)
  add_test(NAME deb.${mode}
    COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DDEB=${deb} -DROOT=${deb_root}
            -DARCH=${NOCARRIER_DEB_ARCH} -DDPKG=${NOCARRIER_DPKG}
            -DSOURCE=${PROJECT_SOURCE_DIR}
            -DEMULATOR=${NOCARRIER_EMULATOR_PATH}
            -DLAUNCHERS=${CMAKE_CURRENT_BINARY_DIR}/packages/launchers
            -P ${CMAKE_CURRENT_LIST_DIR}/deb_root.cmake)
endforeach()
set_tests_properties(deb.install PROPERTIES FIXTURES_SETUP deb_root LABELS deb)
set_tests_properties(deb.purge PROPERTIES FIXTURES_CLEANUP deb_root LABELS deb)
