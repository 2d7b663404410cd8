# The Wine tests on the programs of the Windows zip as a sysop gets it: the
# zip unpacked with unzip and its contents checked, the tests run on the
# programs in it, the unpacked files removed again. The helper programs of
# the tests come from the Windows build, beside the programs of the zip.
# Unpacking and removing belong to the set-up of the tests' Wine prefix.
find_program(NOCARRIER_UNZIP NAMES unzip REQUIRED)
set(zip_name nocarrier-${PROJECT_VERSION}-win64)
set(zip_work ${CMAKE_CURRENT_BINARY_DIR}/zip)
set(windows_programs ${zip_work}/unpacked/${zip_name}/bin)

foreach(mode unpack remove)
  add_test(NAME zip.${mode}
    COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DUNZIP=${NOCARRIER_UNZIP}
            -DZIP=${NOCARRIER_WINDOWS_ZIP_DIR}/${zip_name}.zip
            -DBUILD=${NOCARRIER_WINDOWS_ZIP_DIR} -DWORK=${zip_work}
            -DSOURCE=${PROJECT_SOURCE_DIR}
            -P ${CMAKE_CURRENT_LIST_DIR}/zip_root.cmake)
endforeach()
set_tests_properties(zip.unpack PROPERTIES FIXTURES_SETUP wine_prefix LABELS wine)
set_tests_properties(zip.remove PROPERTIES FIXTURES_CLEANUP wine_prefix LABELS wine)
