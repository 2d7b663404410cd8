# The packages a sysop installs, made by CPack from what the install rules
# install: a Debian package (nocarrier_<version>_<arch>.deb) from a Linux
# build, a zip (nocarrier-<version>-win64.zip) from the Windows build.
set(CPACK_PACKAGE_NAME nocarrier)
set(CPACK_PACKAGE_VENDOR nocarrier)
set(CPACK_PACKAGE_CONTACT
    "nocarrier maintainers <maintainers@users.noreply.c-seed-60d53b48.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "report BBS callers who drop carrier and warn them")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  include(cmake/packaging_windows.cmake)
else()
  include(cmake/packaging_debian.cmake)
endif()
include(CPack)
