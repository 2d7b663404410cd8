# The Debian package. The programs are linked statically (the release
# presets), so it depends on nothing.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# The extended description, below the summary; CPack indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Callers who hang up without logging off leave a BBS node in a bad state.
talwick runs at every logon: it reports the callers whose last call ended
without a logoff to the sysop, keeps a ledger of their warnings and mails
each of them a warning. talwend runs at a normal logoff. dos-command is
the small command interpreter that talwick runs its commands through.
nocarrier is the sysop's tool: it checks a node directory for what the
next logon needs, shows the warning counts and forgives a caller.

The file formats and failure reports are those of the DOS original, so
existing ledgers and BBS set-ups carry over unchanged.")

# Debian's name of the architecture the programs are built for; a native
# build asks dpkg.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  else()
    message(FATAL_ERROR
      "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
endif()

# The documentation every Debian package carries. The man pages and the
# changelog are compressed as Debian wants them only in the package (see
# debian_files.cmake); an installation from source keeps them as they are.
install(FILES README.md CHANGELOG.md packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(CPACK_PRE_BUILD_SCRIPTS
    ${PROJECT_SOURCE_DIR}/packaging/debian/debian_files.cmake)
set(CPACK_NOCARRIER_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_NOCARRIER_STRIP ${CMAKE_STRIP})
