# MODE setup: makes a fresh Wine prefix at PREFIX; MODE cleanup: stops the
# Wine server of that prefix.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
# No display, and no offer to install the .NET and HTML add-ons.
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
if(MODE STREQUAL "setup")
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Wine could not make a prefix: ${status}")
  endif()
else()
  # A server that has ended already is no failure.
  execute_process(COMMAND ${WINESERVER} -k)
endif()
