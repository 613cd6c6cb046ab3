# velmora-sync, the console companion, on the real program inside the tests'
# guard: the table of rows of tests/e2e/velmora_sync_e2e.sh, the scripted server
# and chronyd from its package (VELMORA_CHRONYD; without it that row is skipped).
if(NOT TARGET velmora-sync)
  return()
endif()
if(VELMORA_CHRONYD)
  set(_console_chronyd ${VELMORA_CHRONYD})
else()
  string(REPLACE ";" "," _console_chronyd "none:${VELMORA_CHRONYD_MISSING}")
endif()
# The probe that waits for chronyd (tests/e2e.cmake builds it with the window's tests).
if(NOT TARGET e2e_sntp_probe)
  add_executable(e2e_sntp_probe e2e/sntp_probe.c)
endif()
velmora_add_guarded_test(NAME e2e_velmora_sync LABELS e2e chrony TIMEOUT 120
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/velmora_sync_e2e.sh $<TARGET_FILE:velmora-sync> ${VELMORA_SANDBOX}
          $<TARGET_FILE:velmora_vclock> $<TARGET_FILE:fake_sntp_server> $<TARGET_FILE:e2e_sntp_probe>
          "${_console_chronyd}")

# Without the right, on a system bus of the test's own with the real
# systemd-timedated and polkitd and the package's rule: a member sets, another
# user is refused at once.
find_program(VELMORA_DBUS_DAEMON dbus-daemon)
if(VELMORA_DBUS_DAEMON AND EXISTS /lib/systemd/systemd-timedated AND EXISTS /usr/lib/polkit-1/polkitd)
  velmora_add_guarded_test(NAME e2e_velmora_sync_authorization LABELS e2e daemons TIMEOUT 240
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/velmora_sync_bus_e2e.sh $<TARGET_FILE:velmora-sync> ${VELMORA_SANDBOX}
            $<TARGET_FILE:velmora_vclock> $<TARGET_FILE:fake_sntp_server> $<TARGET_FILE:e2e_sntp_probe>
            ${PROJECT_SOURCE_DIR}/packaging/velmora.rules)
else()
  velmora_unavailable_test(NAME e2e_velmora_sync_authorization
    WHY "systemd-timedated, polkitd or dbus-daemon is missing (scripts/setup.sh --test)" LABELS e2e daemons)
endif()
