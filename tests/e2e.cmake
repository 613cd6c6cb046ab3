# End to end: the real program under a private X server (Xvfb), driven by xdotool.
# Needs the GTK program; the tests carry the label "e2e".
# The program can set the clock, so it runs only inside the tests' guard (user
# namespace, virtual clock).
if(TARGET velmora AND VELMORA_SANDBOX AND TARGET velmora_vclock)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(E2E_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(E2E_X11 REQUIRED IMPORTED_TARGET x11)

  add_executable(e2e_font_units e2e/font_units.c)
  target_link_libraries(e2e_font_units PRIVATE PkgConfig::E2E_GTK)
  add_executable(e2e_close_window e2e/close_window.c)
  target_link_libraries(e2e_close_window PRIVATE PkgConfig::E2E_X11)

  add_test(NAME e2e_window
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_e2e.sh
            $<TARGET_FILE:velmora> $<TARGET_FILE:e2e_font_units> ${VELMORA_SANDBOX})
  add_test(NAME e2e_keys_menu_close
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/menu_e2e.sh
            $<TARGET_FILE:velmora> $<TARGET_FILE:e2e_close_window> ${VELMORA_SANDBOX})
  # GTK and fontconfig keep their caches to the end of the process, so leak
  # checking at exit would only report them.
  set_tests_properties(e2e_window e2e_keys_menu_close PROPERTIES
    LABELS "e2e" TIMEOUT 90
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;VELMORA_VCLOCK_LIB=$<TARGET_FILE:velmora_vclock>")
endif()

# The synchronise command on the real program, against a fake server and chronyd,
# always inside the guard: the command really steps the (virtual) clock.
if(TARGET velmora AND VELMORA_SANDBOX AND TARGET velmora_vclock AND TARGET fake_sntp_server)
  add_executable(e2e_sntp_probe e2e/sntp_probe.c)
  add_test(NAME e2e_sync
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/sync_e2e.sh
            $<TARGET_FILE:velmora> ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>
            $<TARGET_FILE:fake_sntp_server> $<TARGET_FILE:e2e_sntp_probe>)
  set_tests_properties(e2e_sync PROPERTIES LABELS "e2e" TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()

# The synchronise command on both sides of the 2036 wrap of NTP's seconds, in UTC
# and in a zone whose local midnight falls on the wrap.
if(TARGET velmora AND VELMORA_SANDBOX AND TARGET velmora_vclock AND TARGET fake_sntp_server)
  foreach(_zone IN ITEMS "utc;UTC" "wrap_midnight;<-062816>6:28:16")
    list(GET _zone 0 _name)
    list(GET _zone 1 _tz)
    add_test(NAME e2e_era_${_name}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/era_e2e.sh "${_tz}"
              $<TARGET_FILE:velmora> ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>
              $<TARGET_FILE:fake_sntp_server> $<TARGET_FILE:e2e_sntp_probe>)
    set_tests_properties(e2e_era_${_name} PROPERTIES LABELS "e2e" TIMEOUT 180 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endforeach()
endif()

# The window's controls from another program, over a session bus the test starts
# inside the guard's namespace; the same synchronisation, driven from outside.
find_program(VELMORA_DBUS_DAEMON dbus-daemon)
find_program(VELMORA_GDBUS gdbus)
if(TARGET velmora AND VELMORA_SANDBOX AND TARGET velmora_vclock AND TARGET fake_sntp_server
   AND VELMORA_DBUS_DAEMON AND VELMORA_GDBUS)
  add_test(NAME e2e_bus
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/bus_e2e.sh
            $<TARGET_FILE:velmora> ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>
            $<TARGET_FILE:fake_sntp_server>)
  set_tests_properties(e2e_bus PROPERTIES LABELS "e2e" TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
