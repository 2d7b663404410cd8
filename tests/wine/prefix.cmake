# MODE setup: makes a fresh Wine prefix at PREFIX and starts its server;
# MODE cleanup: stops the server and everything Wine runs in that prefix.
set(ENV{WINEPREFIX} ${PREFIX})
# Quiet, but for the errors of Wine's memory set-up, the one way Wine itself
# has been seen to fail a start.
set(ENV{WINEDEBUG} -all,err+virtual)
# No display, and no offer to install the .NET and HTML add-ons.
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
if(MODE STREQUAL "setup")
  # Without its preloader, Wine now and then finds the address it needs for
  # the shared user data taken by the randomised heap, and a program exits 1
  # without output: the tests would fail at random.
  if(NOT PRELOADER OR NOT EXISTS "${PRELOADER}")
    message(FATAL_ERROR "Wine's preloader (wine64-preloader) is missing: "
      "install the Debian package wine64-preloader")
  endif()
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Wine could not make a prefix: ${status}")
  endif()
  # One server, and Wine's own services, for all the tests, started here
  # and without a pipe they could hold open. Left to start and end with the
  # tests, they now and then made a program fail to start, or cmd.exe fail
  # to find slmail.exe, while another test started them.
  execute_process(COMMAND ${WINESERVER} --wait)
  execute_process(COMMAND ${WINESERVER} --persistent
    OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  execute_process(COMMAND ${WINE} wineboot RESULT_VARIABLE status
    OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Wine did not start: ${status}")
  endif()
else()
  # A server that has ended already is no failure.
  execute_process(COMMAND ${WINESERVER} -k)
endif()
