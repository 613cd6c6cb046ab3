# End to end: the real program under a private X server (Xvfb), driven by xdotool,
# label "e2e". The program can set the clock, so it runs only inside the tests'
# guard (user namespace, virtual clock): each test is a velmora_add_guarded_test.
if(NOT TARGET velmora)
  velmora_unavailable_test(NAME e2e WHY "the GTK program is not built (VELMORA_GTK=OFF)" LABELS e2e)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(E2E_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(E2E_X11 REQUIRED IMPORTED_TARGET x11)

# The helper programs: a font's dialog base units, WM_DELETE_WINDOW to a window, one
# SNTP exchange, a window manager's requests, and a preload that asks GLib for the
# session bus; a program that calls the window over the bus as gdbus cannot.
add_executable(e2e_font_units e2e/font_units.c)
target_link_libraries(e2e_font_units PRIVATE PkgConfig::E2E_GTK)
add_executable(e2e_close_window e2e/close_window.c)
target_link_libraries(e2e_close_window PRIVATE PkgConfig::E2E_X11)
add_executable(e2e_sntp_probe e2e/sntp_probe.c)
add_executable(e2e_wm_requests e2e/wm_requests.c)
target_link_libraries(e2e_wm_requests PRIVATE PkgConfig::E2E_X11)
pkg_check_modules(E2E_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_executable(e2e_bus_client e2e/bus_client.c)
target_link_libraries(e2e_bus_client PRIVATE PkgConfig::E2E_GIO)
velmora_add_preload(e2e_bus_lookup e2e/bus_lookup.c)
target_link_libraries(e2e_bus_lookup PRIVATE ${CMAKE_DL_LIBS})

set(_e2e ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set(_velmora $<TARGET_FILE:velmora>)
set(_vclock $<TARGET_FILE:velmora_vclock>)
set(_server $<TARGET_FILE:fake_sntp_server>)
set(_probe $<TARGET_FILE:e2e_sntp_probe>)

# The window: its size in dialog units, centred, the clock drawn; without a display.
velmora_add_guarded_test(NAME e2e_window LABELS e2e
  COMMAND ${_e2e}/window_e2e.sh ${_velmora} $<TARGET_FILE:e2e_font_units> ${VELMORA_SANDBOX})
# Enter, the system menu at the pointer and Alt+Space, the About box, the closes.
velmora_add_guarded_test(NAME e2e_keys_menu_close LABELS e2e
  COMMAND ${_e2e}/menu_e2e.sh ${_velmora} $<TARGET_FILE:e2e_close_window> ${VELMORA_SANDBOX})
# The system menu's keys, its Move, and what the window offers its window manager.
velmora_add_guarded_test(NAME e2e_system_menu LABELS e2e
  COMMAND ${_e2e}/system_menu_e2e.sh ${_velmora} $<TARGET_FILE:e2e_wm_requests> ${VELMORA_SANDBOX})
# The About box in its Chinese dialog face.
velmora_add_guarded_test(NAME e2e_about_box LABELS e2e
  COMMAND ${_e2e}/about_box_e2e.sh ${_velmora} $<TARGET_FILE:e2e_font_units> ${VELMORA_SANDBOX})
# The texts in the theme's colours, light and dark: contrast at least 4.5:1.
velmora_add_guarded_test(NAME e2e_theme LABELS e2e TIMEOUT 150
  COMMAND ${_e2e}/theme_e2e.sh ${_velmora} $<TARGET_FILE:e2e_font_units> ${VELMORA_SANDBOX})
# The same window sizes, clock and About box in every language, right to left too.
velmora_add_guarded_test(NAME e2e_locales LABELS e2e
  COMMAND ${_e2e}/locales_e2e.sh ${_velmora} $<TARGET_FILE:e2e_font_units> ${VELMORA_SANDBOX})
# What the program says when its display or its window goes away.
velmora_add_guarded_test(NAME e2e_display_lost LABELS e2e
  COMMAND ${_e2e}/display_lost_e2e.sh ${_velmora} ${VELMORA_SANDBOX})

# The synchronise command against a fake server and chronyd: it really steps the
# (virtual) clock.
# chronyd comes from its unpacked package (VELMORA_CHRONYD); without it the script
# says why and the chrony case is skipped.
if(VELMORA_CHRONYD)
  set(_chronyd ${VELMORA_CHRONYD})
else()
  string(REPLACE ";" "," _chronyd "none:${VELMORA_CHRONYD_MISSING}")
endif()
velmora_add_guarded_test(NAME e2e_sync LABELS e2e chrony TIMEOUT 120
  COMMAND ${_e2e}/sync_e2e.sh ${_velmora} ${VELMORA_SANDBOX} ${_vclock} ${_server} ${_probe} "${_chronyd}")
# The same on both sides of the 2036 wrap of NTP's seconds, in UTC and in a zone
# whose local midnight falls on the wrap.
foreach(_zone IN ITEMS "utc;UTC" "wrap_midnight;<-062816>6:28:16")
  list(GET _zone 0 _name)
  list(GET _zone 1 _tz)
  velmora_add_guarded_test(NAME e2e_era_${_name} LABELS e2e TIMEOUT 180
    COMMAND ${_e2e}/era_e2e.sh "${_tz}" ${_velmora} ${VELMORA_SANDBOX} ${_vclock} ${_server} ${_probe})
endforeach()
# How far the clock right reaches, whatever the launch.
velmora_add_guarded_test(NAME e2e_clock_right LABELS e2e TIMEOUT 120
  COMMAND ${_e2e}/clock_right_e2e.sh ${_velmora} ${VELMORA_SANDBOX} ${_vclock} ${_server} ${_probe}
          $<TARGET_FILE:e2e_bus_lookup>)

# The window's controls from another program, over a session bus the test starts
# inside the guard's namespace; the same synchronisation, driven from outside.
find_program(VELMORA_DBUS_DAEMON dbus-daemon)
find_program(VELMORA_GDBUS gdbus)
if(VELMORA_DBUS_DAEMON AND VELMORA_GDBUS)
  velmora_add_guarded_test(NAME e2e_bus LABELS e2e TIMEOUT 180
    COMMAND ${_e2e}/bus_e2e.sh ${_velmora} ${VELMORA_SANDBOX} ${_vclock} ${_server} $<TARGET_FILE:e2e_bus_client>)
  # A caller that floods the window: memory, repaints and Escape stay bounded.
  velmora_add_preload(e2e_paint_log e2e/paint_log.c)
  velmora_add_guarded_test(NAME e2e_bus_flood LABELS e2e TIMEOUT 180
    COMMAND ${_e2e}/bus_flood_e2e.sh ${_velmora} ${VELMORA_SANDBOX} ${_vclock} ${_server} $<TARGET_FILE:e2e_bus_client>
            $<TARGET_FILE:e2e_paint_log>)
else()
  velmora_unavailable_test(NAME e2e_bus WHY "dbus-daemon or gdbus is missing (scripts/setup.sh --test)" LABELS e2e)
  velmora_unavailable_test(NAME e2e_bus_flood WHY "dbus-daemon or gdbus is missing (scripts/setup.sh --test)" LABELS e2e)
endif()

# The system's authorization: the real systemd-timedated and polkitd on a system bus
# of the test's own (sandbox.sh --system-bus), a stand-in service manager for the
# case where the machine's time service is in charge.
pkg_check_modules(E2E_GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
add_executable(e2e_systemd_standin e2e/systemd_standin.c)
target_link_libraries(e2e_systemd_standin PRIVATE PkgConfig::E2E_GIO)
add_executable(e2e_fake_timedated e2e/fake_timedated.c)
target_link_libraries(e2e_fake_timedated PRIVATE PkgConfig::E2E_GIO)
target_include_directories(e2e_fake_timedated PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/vclock)
set(_rule ${PROJECT_SOURCE_DIR}/packaging/velmora.rules)
if(VELMORA_DBUS_DAEMON AND VELMORA_GDBUS AND EXISTS /lib/systemd/systemd-timedated AND EXISTS /usr/lib/polkit-1/polkitd)
  velmora_add_guarded_test(NAME e2e_system_bus LABELS e2e daemons TIMEOUT 120
    COMMAND ${_e2e}/system_bus_e2e.sh ${VELMORA_SANDBOX} ${_vclock} $<TARGET_FILE:e2e_systemd_standin> ${_rule})
  # Who may set the clock, on the real program: the group, the refusals, the
  # machine's time service, no timedated, the date check's undo, a slow
  # authorization, a file-right copy with a hostile module, an ambient launch,
  # and a stand-in timedated whose answers are not to be trusted.
  velmora_add_preload(e2e_hostile_module e2e/hostile_module.c)
  velmora_add_guarded_test(NAME e2e_authorization LABELS e2e daemons TIMEOUT 300
    COMMAND ${_e2e}/authorization_e2e.sh ${_velmora} ${VELMORA_SANDBOX} ${_vclock} ${_server} ${_probe}
            $<TARGET_FILE:e2e_systemd_standin> $<TARGET_FILE:e2e_fake_timedated> $<TARGET_FILE:e2e_hostile_module>
            ${_rule})
else()
  velmora_unavailable_test(NAME e2e_system_bus
    WHY "systemd-timedated, polkitd, dbus-daemon or gdbus is missing (scripts/setup.sh --test)" LABELS e2e daemons)
  velmora_unavailable_test(NAME e2e_authorization
    WHY "systemd-timedated, polkitd, dbus-daemon or gdbus is missing (scripts/setup.sh --test)" LABELS e2e daemons)
endif()

# Both windows as a screen reader finds them over at-spi: a session bus and an
# accessibility bus with its registry, all the test's own; the names, roles and
# texts of every control, the system menu in C and zh_CN.
find_program(VELMORA_ATSPI_REGISTRYD at-spi2-registryd PATHS /usr/libexec /usr/lib/at-spi2-core NO_DEFAULT_PATH)
velmora_find_python(VELMORA_ATSPI_PYTHON pyatspi)
# And what Orca, the screen reader, says of them.
find_program(VELMORA_ORCA orca)
if(VELMORA_ORCA)
  set(_orca ${VELMORA_ORCA})
else()
  set(_orca "none:orca is missing (scripts/setup.sh --test)")
endif()
if(VELMORA_DBUS_DAEMON AND VELMORA_GDBUS AND VELMORA_ATSPI_REGISTRYD AND VELMORA_ATSPI_PYTHON)
  velmora_add_guarded_test(NAME e2e_accessibility LABELS e2e TIMEOUT 150
    COMMAND ${_e2e}/accessibility_e2e.sh ${_velmora} ${VELMORA_SANDBOX} ${VELMORA_ATSPI_PYTHON}
            ${VELMORA_ATSPI_REGISTRYD} "${_orca}")
else()
  velmora_unavailable_test(NAME e2e_accessibility
    WHY "at-spi2-registryd, a Python 3 with pyatspi, dbus-daemon or gdbus is missing (scripts/setup.sh --test)"
    LABELS e2e)
endif()
